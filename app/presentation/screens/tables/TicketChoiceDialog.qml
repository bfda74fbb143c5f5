import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Which of a bar's open tickets to open.
AppDialog {
    id: dialog
    objectName: "ticketChoiceDialog"
    property alias controller: controller

    TicketChoiceDialogController {
        id: controller
        onCloseRequested: dialog.close()
    }
    onClosed: controller.sheetClosed()

    header: RowLayout {
        spacing: 8
        Item { implicitWidth: 12 }
        Icon { name: "receipt"; color: Theme.accentText }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 4
            text: qsTr("tables.selectTicket")
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.Wrap
        }
    }

    contentItem: ColumnLayout {
        spacing: 8
        LayoutRepeater {
            model: controller.tickets
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "ticketChoice_" + index
                Layout.fillWidth: true
                implicitHeight: 56
                onClicked: controller.choose(index)
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: row.down ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : "transparent"
                    border.width: 1
                    border.color: Theme.fieldBorder
                }
                contentItem: RowLayout {
                    spacing: 10
                    StatusBadge { text: row.modelData.number; ink: Theme.accentText }
                    AppText {
                        Layout.fillWidth: true
                        text: row.modelData.items
                        muted: true
                        elide: Text.ElideRight
                    }
                    AppText { text: row.modelData.total; font.bold: true }
                    Icon { name: "chevron_right"; flipInRightToLeft: true; color: Theme.muted }
                }
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "ticketChoiceCancel"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.close()
        }
    }
}
