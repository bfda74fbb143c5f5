import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Hands the ticket to another staff member: the list from the back office without the one who
// serves it now; the hand-over is sent after the dialog has closed.
AppDialog {
    id: dialog
    objectName: "transferStaffDialog"
    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720

    width: Math.min(440, (parent ? parent.width : 440) - 32)
    height: Math.min(implicitHeight, screenHeight - 32)
    padding: 16
    topPadding: 8

    TransferStaffDialogController {
        id: controller
        onCloseRequested: dialog.close()
    }
    onClosed: controller.sheetClosed()

    header: RowLayout {
        spacing: 12
        Item { Layout.preferredWidth: 4 }
        Icon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 18; name: "person"; size: 26; color: Theme.accentText }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.rightMargin: 16
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.transferStaff")
                font.pixelSize: 20
                font.bold: true
                wrapMode: Text.WordWrap
            }
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.selectStaffHint")
                muted: true
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
        }
    }

    contentItem: StackLayout {
        currentIndex: controller.view
        implicitHeight: children[currentIndex] ? children[currentIndex].implicitHeight : 0

        Item {
            implicitHeight: 96
            BusyIndicator {
                objectName: "staffLoading"
                anchors.centerIn: parent
                running: controller.view === TransferStaffDialogController.Loading
            }
        }
        ColumnLayout {
            spacing: 8
            Icon { Layout.alignment: Qt.AlignHCenter; Layout.topMargin: 12; name: "people"; size: 40; color: Theme.muted }
            AppText {
                objectName: "staffMessage"
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                horizontalAlignment: Text.AlignHCenter
                text: controller.message
                textFormat: Text.PlainText
                muted: true
                wrapMode: Text.WordWrap
            }
        }
        ListView {
            id: list
            objectName: "staffList"
            implicitHeight: Math.min(contentHeight, 300)
            clip: true
            spacing: 6
            boundsBehavior: Flickable.StopAtBounds
            model: controller.members
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: tile
                required property var modelData
                objectName: "staffTile_" + modelData.id
                width: list.width
                padding: 8
                Accessible.name: modelData.name
                onClicked: controller.choose(modelData.id)
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: tile.modelData.chosen ? Theme.background : Theme.surface
                    border.width: 1
                    border.color: tile.modelData.chosen ? Theme.accent : Theme.fieldBorder
                }
                contentItem: RowLayout {
                    spacing: 12
                    Rectangle {
                        implicitWidth: 36
                        implicitHeight: 36
                        radius: 18
                        color: tile.modelData.chosen ? Theme.accent : Theme.background
                        border.width: tile.modelData.chosen ? 0 : 1
                        border.color: Theme.fieldBorder
                        Icon {
                            anchors.centerIn: parent
                            visible: tile.modelData.chosen
                            name: "check"
                            color: Theme.onAccent
                        }
                        AppText {
                            anchors.centerIn: parent
                            visible: !tile.modelData.chosen
                            text: tile.modelData.badge
                            textFormat: Text.PlainText
                            font.bold: true
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        AppText {
                            Layout.fillWidth: true
                            text: tile.modelData.name
                            textFormat: Text.PlainText
                            font.bold: true
                            elide: Text.ElideRight
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: tile.modelData.detail
                            muted: true
                            font.pixelSize: 12
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "staffTransfer"
            iconName: "swap_horiz"
            text: qsTr("ticketPanel.transfer")
            enabled: controller.canTransfer
            onClicked: controller.transfer()
        }
        AppButton {
            objectName: "staffCancel"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.close()
        }
    }
}
