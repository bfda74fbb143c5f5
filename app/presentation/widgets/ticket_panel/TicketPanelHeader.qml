import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The ticket panel's header: the close button of the drawer, the step's icon, the ticket's number
// with its table, the step's title, the two-step indicator and the menu of ticket actions. The
// compact form (a narrow panel) drops the title of the step and shrinks the indicator.
Rectangle {
    id: header
    objectName: "ticketPanelHeader"
    property TicketPanelController controller
    property bool compact: false
    property bool closable: false
    signal closeRequested()
    // What the controller says; nothing while it is absent.
    readonly property bool hasTicket: controller ? controller.hasTicket : false
    readonly property string number: controller ? controller.number : ""
    readonly property string tableChip: controller ? controller.tableChip : ""
    readonly property string subtitleKey: controller ? controller.subtitleKey : ""
    readonly property string stepIcon: controller ? controller.stepIcon : "receipt_long"
    readonly property int indicatorLevel: controller ? controller.indicatorLevel : 0

    implicitHeight: row.implicitHeight + (compact ? 8 : 16)
    color: Theme.surface

    component StepDot: Rectangle {
        property int number: 1
        property bool lit: false
        width: header.compact ? 18 : 22
        height: width
        radius: width / 2
        color: lit ? Theme.accent : Theme.surface
        border.width: lit ? 0 : 1
        border.color: Theme.fieldBorder
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: parent.number
            font.pixelSize: header.compact ? 10 : 11
            font.bold: true
            color: parent.lit ? Theme.onAccent : Theme.onSurface
        }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: header.compact ? 4 : 8
        anchors.rightMargin: header.compact ? 4 : 8
        spacing: header.compact ? 4 : 8

        IconButton {
            objectName: "ticketPanelClose"
            visible: header.closable
            iconName: "close"
            iconColor: Theme.onSurface
            Accessible.name: qsTr("common.close")
            ToolTip.visible: hovered
            ToolTip.text: qsTr("common.close")
            onClicked: header.closeRequested()
        }

        Rectangle {
            Layout.preferredWidth: header.compact ? 32 : 40
            Layout.preferredHeight: Layout.preferredWidth
            radius: 10
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
            Icon {
                objectName: "ticketPanelStepIcon"
                anchors.centerIn: parent
                name: header.stepIcon
                size: header.compact ? 18 : 22
                color: Theme.accentText
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 40
            spacing: 2
            AppText {
                objectName: "ticketPanelTitle"
                Layout.fillWidth: true
                Layout.minimumWidth: 24
                text: header.hasTicket
                      ? I18n.fill(qsTr("ticketPanel.ticketNumber"), {number: header.number})
                      : qsTr("ticketPanel.newTicket")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: header.compact ? 15 : 17
                font.bold: true
            }
            // The table and, when there is room, the step's title.
            RowLayout {
                visible: header.tableChip.length > 0 || (!header.compact && header.subtitleKey.length > 0)
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    id: table
                    objectName: "ticketPanelTable"
                    visible: header.tableChip.length > 0
                    Layout.maximumWidth: header.compact ? 110 : 140
                    implicitWidth: chipRow.implicitWidth + 12
                    implicitHeight: 20
                    radius: 10
                    color: Qt.rgba(Theme.info.r, Theme.info.g, Theme.info.b, 0.15)
                    RowLayout {
                        id: chipRow
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        spacing: 2
                        Icon {
                            name: "table_restaurant"
                            size: 13
                            color: Theme.onSurface
                        }
                        AppText {
                            objectName: "ticketPanelTableText"
                            Layout.fillWidth: true
                            text: header.tableChip
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                        }
                    }
                }
                AppText {
                    id: subtitle
                    objectName: "ticketPanelSubtitle"
                    visible: !header.compact && header.subtitleKey.length > 0
                    Layout.fillWidth: true
                    text: header.subtitleKey.length > 0 ? qsTr(header.subtitleKey) : ""
                    muted: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                }
            }
        }

        // Step 1, a line, step 2.
        Row {
            objectName: "ticketPanelSteps"
            readonly property real dot: header.compact ? 18 : 22
            visible: header.indicatorLevel > 0
            spacing: 2
            StepDot {
                number: 1
                lit: header.indicatorLevel >= 1
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: header.compact ? 8 : 12
                height: 2
                radius: 1
                color: header.indicatorLevel >= 2 ? Theme.accent : Theme.fieldBorder
            }
            StepDot {
                number: 2
                lit: header.indicatorLevel >= 2
            }
        }

        IconButton {
            id: menuButton
            objectName: "ticketPanelMenuButton"
            visible: header.hasTicket
            iconName: "more_vert"
            iconColor: Theme.onSurface
            Accessible.name: qsTr("common.moreOptions")
            ToolTip.visible: hovered
            ToolTip.text: qsTr("common.moreOptions")
            onClicked: {
                menu.entries = header.controller.buildMenu()
                menu.open()
            }
        }
    }

    Popup {
        id: menu
        objectName: "ticketPanelMenu"
        property var entries: []
        x: I18n.rightToLeft ? 0 : header.width - width
        y: header.height
        padding: 4
        width: Math.min(260, header.width - 8)
        background: Rectangle {
            color: Theme.surface
            radius: 8
            border.color: Theme.fieldBorder
        }
        contentItem: ColumnLayout {
            spacing: 0
            LayoutRepeater {
                model: menu.entries
                delegate: ColumnLayout {
                    id: entry
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 0
                    Rectangle {
                        visible: entry.modelData.dividerBefore
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Theme.fieldBorder
                    }
                    ItemDelegate {
                        objectName: "panelMenu_" + entry.modelData.value
                        Layout.fillWidth: true
                        text: qsTr(entry.modelData.textKey)
                        onClicked: {
                            menu.close()
                            header.controller.handleMenuAction(entry.modelData.value)
                        }
                        background: Rectangle {
                            color: parent.down || parent.hovered ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                                                                 : "transparent"
                        }
                        contentItem: AppText {
                            text: parent.text
                            color: entry.modelData.destructive ? Theme.error : Theme.onSurface
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }
}
