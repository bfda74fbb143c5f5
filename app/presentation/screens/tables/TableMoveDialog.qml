import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Where the ticket of a table goes: the room's free tables, one row each.
AppDialog {
    id: dialog
    objectName: "tableMoveDialog"
    property alias controller: controller
    width: Math.min(340, (parent ? parent.width : 340) - 32)

    TableMoveDialogController {
        id: controller
        onCloseRequested: dialog.close()
    }
    onClosed: controller.sheetClosed()

    header: RowLayout {
        spacing: 8
        Item { implicitWidth: 12 }
        Icon { name: "swap_horiz"; color: Theme.accentText }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 4
            text: qsTr("tables.moveTableTitle")
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.Wrap
        }
    }

    contentItem: ColumnLayout {
        spacing: 8
        AppText {
            Layout.fillWidth: true
            text: I18n.fill(qsTr("tables.moveTableDescription"), {from: controller.fromName})
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        AppText {
            Layout.fillWidth: true
            text: qsTr("tables.selectDestination")
            muted: true
            wrapMode: Text.Wrap
        }
        ListView {
            id: targets
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 250)
            clip: true
            spacing: 4
            boundsBehavior: Flickable.StopAtBounds
            model: controller.targets
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "moveTarget_" + index
                width: targets.width
                implicitHeight: 56
                onClicked: controller.choose(index)
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: row.down ? Qt.rgba(Theme.tableFree.r, Theme.tableFree.g, Theme.tableFree.b, 0.12) : "transparent"
                    border.width: 1
                    border.color: Theme.fieldBorder
                }
                contentItem: RowLayout {
                    spacing: 10
                    Rectangle {
                        implicitWidth: 40
                        implicitHeight: 40
                        radius: row.modelData.round ? 20 : 8
                        color: Qt.rgba(Theme.tableFree.r, Theme.tableFree.g, Theme.tableFree.b, 0.12)
                        Text {
                            anchors.centerIn: parent
                            width: parent.width - 4
                            horizontalAlignment: Text.AlignHCenter
                            text: row.modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.tableFree
                            font.bold: true
                            font.pixelSize: 14
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        AppText {
                            Layout.fillWidth: true
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.bold: true
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: row.modelData.guests
                            muted: true
                            font.pixelSize: 12
                        }
                    }
                    Icon { name: "arrow_forward"; flipInRightToLeft: true; color: Theme.muted }
                }
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "tableMoveCancel"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.close()
        }
    }
}
