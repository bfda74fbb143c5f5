import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The split dialog: per line, how much moves to a new ticket; the totals of what stays and what
// moves. Closes by itself after a successful split; the close button stays usable meanwhile.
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

        ScrollArea {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(lines.implicitHeight, 420)
            contentHeight: lines.implicitHeight

            ColumnLayout {
                id: lines
                width: list.width
                spacing: 6
                LayoutRepeater {
                    model: controller.guests
                    delegate: ColumnLayout {
                        id: guestBlock
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 6
                        Rectangle {
                            visible: guestBlock.index > 0
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: Theme.fieldBorder
                        }
                        AppText {
                            visible: text.length > 0
                            text: guestBlock.modelData.label
                            font.bold: true
                            muted: true
                        }
                        LayoutRepeater {
                            model: guestBlock.modelData.rows
                            delegate: Rectangle {
                                id: row
                                required property var modelData
                                objectName: "splitRow_" + modelData.uuid
                                Layout.fillWidth: true
                                implicitHeight: rowLayout.implicitHeight + 16
                                radius: Theme.cardRadius
                                color: modelData.chosen ? Theme.background : Theme.surface
                                border.width: 1
                                border.color: modelData.chosen ? Theme.accent : Theme.fieldBorder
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
                                            text: row.modelData.title
                                            textFormat: Text.PlainText
                                            font.bold: true
                                            elide: Text.ElideRight
                                        }
                                        AppText {
                                            Layout.fillWidth: true
                                            text: row.modelData.detail
                                            muted: true
                                            font.pixelSize: 13
                                        }
                                        LayoutRepeater {
                                            model: row.modelData.modifiers
                                            delegate: AppText {
                                                required property string modelData
                                                objectName: "splitModifier"
                                                Layout.fillWidth: true
                                                // The sign leads in the reading direction, whatever script the name is in.
                                                text: I18n.directionMark + modelData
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
                                                objectName: "splitMinus_" + row.modelData.uuid
                                                enabled: row.modelData.canDecrease
                                                iconName: "remove"
                                                Accessible.name: qsTr("common.decreaseQuantity") + ": " + row.modelData.title
                                                onClicked: controller.decrease(row.modelData.uuid)
                                            }
                                            AppText {
                                                objectName: "splitValue_" + row.modelData.uuid
                                                Layout.minimumWidth: 28
                                                horizontalAlignment: Text.AlignHCenter
                                                text: row.modelData.value
                                                font.pixelSize: 18
                                                font.bold: true
                                            }
                                            IconButton {
                                                objectName: "splitPlus_" + row.modelData.uuid
                                                enabled: row.modelData.canIncrease
                                                iconName: "add"
                                                Accessible.name: qsTr("common.increaseQuantity") + ": " + row.modelData.title
                                                onClicked: controller.increase(row.modelData.uuid)
                                            }
                                        }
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
