import QtQuick
import QtQuick.Controls
import Quenla

// Asks for the PIN of a staff member with the open-shift right before a privileged action.
// A tap outside does not close it; it closes with the controller's verdict or on cancel.
AppDialog {
    id: dialog
    objectName: "pinConfirmationDialog"

    property string purpose: ""
    property alias controller: controller

    title: qsTr("pinPidtverdzhennya.zagolovok")
    closePolicy: Popup.CloseOnEscape
    width: Math.min(380, (parent ? parent.width : 380) - 32)

    PinConfirmationController {
        id: controller
        onFinished: dialog.close()
    }
    onClosed: controller.cancel()

    contentItem: Column {
        spacing: 16

        AppText {
            width: parent.width
            text: dialog.purpose
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.pixelSize: 15
            muted: true
        }

        PinDisplay {
            width: parent.width
            count: controller.digitCount
            error: controller.errorText.length > 0
        }

        Item {
            width: parent.width
            height: 40
            Label {
                objectName: "pinConfirmationError"
                anchors.fill: parent
                text: controller.errorText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 14
                color: Theme.error
            }
        }

        PinKeypad {
            anchors.horizontalCenter: parent.horizontalCenter
            availableWidth: parent.width
            disabled: controller.busy || controller.waiting
            onDigitPressed: (digit) => controller.digit(digit)
            onErasePressed: controller.erase()
        }
    }

    footer: Item {
        implicitHeight: cancel.implicitHeight + 24
        AppButton {
            id: cancel
            objectName: "pinConfirmationCancel"
            anchors.centerIn: parent
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: controller.cancel()
        }
    }
}
