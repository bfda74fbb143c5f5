import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Asks before the ticket's type changes: the message names both types and the cards show them.
AppDialog {
    id: dialog
    objectName: "changeTypeDialog"
    property alias controller: controller

    ChangeTypeDialogController {
        id: controller
        onCloseRequested: dialog.close()
    }
    onClosed: controller.sheetClosed()

    header: RowLayout {
        spacing: 8
        Item { implicitWidth: 12 }
        Icon {
            Layout.topMargin: 12
            name: "swap_horiz"
            size: 24
            color: Theme.accentText
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 4
            Layout.rightMargin: 16
            text: qsTr("ticketPanel.changeOrderType")
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.WordWrap
        }
    }

    contentItem: ColumnLayout {
        spacing: 16
        AppText {
            objectName: "changeTypeMessage"
            Layout.fillWidth: true
            text: controller.message
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            TicketTypePreview {
                objectName: "changeTypeFrom"
                preview: controller.fromPreview
                isCurrent: true
            }
            Icon {
                name: "arrow_forward"
                flipInRightToLeft: true
                color: Theme.muted
            }
            TicketTypePreview {
                objectName: "changeTypeTo"
                preview: controller.toPreview
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "changeTypeConfirm"
            text: qsTr("common.confirm")
            onClicked: controller.confirm()
        }
        AppButton {
            objectName: "changeTypeCancel"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.close()
        }
    }
}
