import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Asks before an empty guest is removed; yes only from the red delete button.
AppDialog {
    id: dialog
    objectName: "guestRemovalDialog"
    property alias controller: controller
    title: qsTr("ticketPanel.deleteGuest")

    GuestRemovalConfirmController {
        id: controller
        onFinished: dialog.close()
    }

    contentItem: AppText {
        text: qsTr("ticketPanel.deleteGuestConfirm")
        wrapMode: Text.WordWrap
    }

    footer: DialogButtons {
        AppButton {
            objectName: "guestRemovalYes"
            text: qsTr("common.delete")
            iconName: "delete"
            tone: "danger"
            onClicked: controller.answer(true)
        }
        AppButton {
            objectName: "guestRemovalNo"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: controller.answer(false)
        }
    }
}
