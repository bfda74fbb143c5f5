import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The split dialog: per line (a list that makes only the lines in sight), how much moves to a new
// ticket; the totals of what stays and what moves. Closes by itself after a successful split; the close button stays usable meanwhile.
AppDialog {
    id: dialog
    objectName: "splitTicketModal"
    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720

    width: Math.min(500, (parent ? parent.width : 500) - 32)
    height: Math.min(implicitHeight, screenHeight * 0.8)
    padding: 16
    topPadding: 8

    SplitTicketModalController {
        id: controller
        onFinished: dialog.close()
    }
    onClosed: controller.dialogClosed()

    header: RowLayout {
        spacing: 12
        Item { Layout.preferredWidth: 4 }
        Icon { name: "call_split"; size: 28; color: Theme.accentText }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.splitTicket")
                font.pixelSize: 20
                font.bold: true
                wrapMode: Text.WordWrap
            }
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.splitTicketHint")
                muted: true
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
        }
        IconButton {
            objectName: "splitClose"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 8
            iconName: "close"
            iconSize: 24
            Accessible.name: qsTr("common.close")
            onClicked: dialog.close()
        }
        Item { Layout.preferredWidth: 4 }
    }

    contentItem: ColumnLayout {
        spacing: 8

        ScrollList {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(contentHeight, 420)
            spacing: 6
            model: controller.rows
            // A guest's label, or one line: only the rows in sight are made.
            delegate: Loader {
                id: cell
                required property var row
                width: ListView.view ? ListView.view.width - ListView.view.gutter : 0
                x: ListView.view ? ListView.view.gutterStart : 0
                sourceComponent: row.kind === "guest" ? guestLabel : lineRow
                Component {
                    id: guestLabel
                    ColumnLayout {
                        spacing: 6
                        Rectangle {
                            visible: !cell.row.first
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: Theme.fieldBorder
                        }
                        AppText {
                            text: cell.row.label
                            font.bold: true
                            muted: true
                        }
                    }
                }
                Component {
                    id: lineRow
                    Rectangle {
                        id: row
                        readonly property var row: cell.row
                        objectName: "splitRow_" + row.row.uuid
                        implicitHeight: rowLayout.implicitHeight + 16
                        radius: Theme.cardRadius
                        color: row.row.chosen ? Theme.background : Theme.surface
                        border.width: 1
                        border.color: row.row.chosen ? Theme.accent : Theme.fieldBorder
                        RowLayout {
                            id: rowLayout
                            anchors.fill: parent
                            anchors.margins: 8
                            spacing: 8
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                AppText {
                                    Layout.fillWidth: true
                                    text: row.row.title
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    elide: Text.ElideRight
                                }
                                AppText {
                                    Layout.fillWidth: true
                                    text: row.row.detail
                                    muted: true
                                    font.pixelSize: 13
                                }
                                // Only the modifiers in sight are made: past a few lines they
                                // scroll within the line.
                                ScrollList {
                                    id: modifierList
                                    objectName: "splitModifierList"
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: Math.min(contentHeight, 88)
                                    visible: count > 0
                                    interactive: contentHeight - height >= 1
                                    spacing: 2
                                    model: RowListModel { rows: row.row.modifiers; keyName: "uuid" }
                                    delegate: AppText {
                                        id: modifierText
                                        required property var row
                                        objectName: "splitModifier"
                                        width: modifierList.width - (modifierList.interactive ? modifierList.gutter : 0)
                                        x: modifierList.interactive ? modifierList.gutterStart : 0
                                        // The sign leads in the reading direction, whatever script the name is in.
                                        text: I18n.directionMark + modifierText.row.text
                                        textFormat: Text.PlainText
                                        muted: true
                                        font.pixelSize: 12
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                            ColumnLayout {
                                spacing: 2
                                AppText {
                                    Layout.alignment: Qt.AlignHCenter
                                    text: qsTr("ticketPanel.splitQuantity")
                                    muted: true
                                    font.pixelSize: 11
                                }
                                RowLayout {
                                    spacing: 4
                                    IconButton {
                                        objectName: "splitMinus_" + row.row.uuid
                                        enabled: row.row.canDecrease
                                        iconName: "remove"
                                        Accessible.name: qsTr("common.decreaseQuantity") + ": " + row.row.title
                                        onClicked: controller.decrease(row.row.uuid)
                                    }
                                    AppText {
                                        objectName: "splitValue_" + row.row.uuid
                                        Layout.minimumWidth: 28
                                        horizontalAlignment: Text.AlignHCenter
                                        text: row.row.value
                                        font.pixelSize: 18
                                        font.bold: true
                                    }
                                    IconButton {
                                        objectName: "splitPlus_" + row.row.uuid
                                        enabled: row.row.canIncrease
                                        iconName: "add"
                                        Accessible.name: qsTr("common.increaseQuantity") + ": " + row.row.title
                                        onClicked: controller.increase(row.row.uuid)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.fieldBorder
        }
        RowLayout {
            Layout.fillWidth: true
            AppText { Layout.fillWidth: true; text: qsTr("ticketPanel.originalTicket"); muted: true }
            AppText { objectName: "splitRemaining"; text: controller.remainingText; font.bold: true }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Icon { name: "call_split"; size: 18; color: Theme.accentText }
            AppText { Layout.fillWidth: true; text: qsTr("ticketPanel.newTicket"); muted: true }
            AppText { objectName: "splitMoving"; text: controller.splitText; font.bold: true }
        }
    }

    footer: RowLayout {
        spacing: 12
        Item { Layout.fillWidth: true }
        AppButton {
            objectName: "splitCancel"
            Layout.bottomMargin: 16
            variant: "outlined"
            text: qsTr("common.cancel")
            enabled: !controller.processing
            onClicked: dialog.close()
        }
        AppButton {
            objectName: "splitConfirm"
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            iconName: controller.processing ? "" : "call_split"
            text: qsTr("ticketPanel.splitTicketAction")
            enabled: controller.canSplit
            onClicked: controller.split()
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                width: 20
                height: 20
                visible: controller.processing
                running: visible
            }
        }
    }
}
