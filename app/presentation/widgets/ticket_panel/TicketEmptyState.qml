import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// No ticket is open: one button per ticket type the institution allows. The view makes no
// ticket: it hands the type (and for dine-in the table) to the two actions of its host. By
// height: below 300 only the title and a compact row of buttons; below 400 the badge, the hints
// and the compact row; from 400 everything, with full-size buttons.
Item {
    id: view
    objectName: "ticketEmptyState"
    property alias controller: controller
    readonly property bool low: height < 300
    readonly property bool tall: height >= 400
    signal create(int type)
    signal createWithTable(int type, int tableId, string tableLabel)

    TicketEmptyStateController {
        id: controller
        host: view
        onCreateRequested: type => view.create(type)
        onCreateWithTableRequested: (type, tableId, tableLabel) => view.createWithTable(type, tableId, tableLabel)
    }

    function toneColor(tone) {
        return tone === "positive" ? Theme.positive : tone === "info" ? Theme.info : Theme.accentText
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(column.implicitHeight, view.height - (view.tall ? 40 : 24))
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: parent.width - 24
            x: 12
            y: Math.max(0, (parent.height - implicitHeight) / 2)
            spacing: view.low ? 8 : 12

            Rectangle {
                objectName: "emptyStateBadge"
                visible: !view.low
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: view.tall ? 90 : 72
                implicitHeight: implicitWidth
                radius: implicitWidth / 2
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
                Icon {
                    anchors.centerIn: parent
                    name: "shopping_cart"
                    size: view.tall ? 60 : 48
                    color: Theme.accentText
                }
            }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("ticketPanel.noActiveTicket")
                wrapMode: Text.Wrap
                font.pixelSize: view.tall ? 20 : 17
                font.bold: true
            }
            AppText {
                objectName: "emptyStateHint"
                visible: !view.low
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("ticketPanel.selectTypeToCreate")
                wrapMode: Text.Wrap
                muted: true
                font.pixelSize: 13
            }
            AppText {
                objectName: "emptyStateCaption"
                visible: !view.low && controller.buttons.length > 0
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("ticketPanel.ticketType")
                font.pixelSize: 12
                font.bold: true
                muted: true
            }

            // Compact: an equal share of the row each.
            RowLayout {
                visible: !view.tall && controller.buttons.length > 0
                Layout.fillWidth: true
                spacing: 8
                LayoutRepeater {
                    model: view.tall ? [] : controller.buttons
                    delegate: AbstractButton {
                        id: small
                        required property var modelData
                        objectName: "emptyStateType_" + modelData.type
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: 64
                        Accessible.name: qsTr(modelData.labelKey)
                        onClicked: controller.choose(modelData.type)
                        readonly property color tone: view.toneColor(modelData.tone)
                        background: Rectangle {
                            radius: Theme.controlRadius
                            color: Qt.rgba(small.tone.r, small.tone.g, small.tone.b, small.down ? 0.2 : 0.08)
                            border.width: 1
                            border.color: small.tone
                        }
                        contentItem: ColumnLayout {
                            spacing: 2
                            Rectangle {
                                Layout.alignment: Qt.AlignHCenter
                                implicitWidth: 32
                                implicitHeight: 32
                                radius: 16
                                color: Theme.surface
                                border.width: 1
                                border.color: small.tone
                                Icon { anchors.centerIn: parent; name: small.modelData.icon; size: 18; color: small.tone }
                            }
                            AppText {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                text: qsTr(small.modelData.labelKey)
                                font.pixelSize: 9
                                font.bold: true
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: small.tone
                            }
                        }
                    }
                }
            }

            // Full size: 85 wide, centred, wrapping.
            Flow {
                visible: view.tall && controller.buttons.length > 0
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: column.width
                Layout.preferredWidth: Math.min(column.width, controller.buttons.length * 95 - 10)
                spacing: 10
                Repeater {
                    model: view.tall ? controller.buttons : []
                    delegate: AbstractButton {
                        id: big
                        required property var modelData
                        objectName: "emptyStateType_" + modelData.type
                        width: 85
                        height: 92
                        Accessible.name: qsTr(modelData.labelKey)
                        onClicked: controller.choose(modelData.type)
                        readonly property color tone: view.toneColor(modelData.tone)
                        background: Rectangle {
                            radius: Theme.cardRadius
                            color: Qt.rgba(big.tone.r, big.tone.g, big.tone.b, big.down ? 0.2 : 0.08)
                            border.width: 1
                            border.color: big.tone
                        }
                        contentItem: ColumnLayout {
                            spacing: 4
                            Rectangle {
                                Layout.alignment: Qt.AlignHCenter
                                implicitWidth: 44
                                implicitHeight: 44
                                radius: 22
                                color: Theme.surface
                                border.width: 1
                                border.color: big.tone
                                Icon { anchors.centerIn: parent; name: big.modelData.icon; size: 24; color: big.tone }
                            }
                            AppText {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                text: qsTr(big.modelData.labelKey)
                                font.pixelSize: 11
                                font.bold: true
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: big.tone
                            }
                        }
                    }
                }
            }

            RowLayout {
                objectName: "emptyStateNote"
                visible: !view.low
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: column.width
                spacing: 4
                Icon { name: "info_outline"; size: 16; color: Theme.muted }
                AppText {
                    Layout.fillWidth: true
                    text: qsTr("ticketPanel.orSelectFromTables")
                    wrapMode: Text.Wrap
                    muted: true
                    font.pixelSize: 12
                }
            }
        }
    }
}
