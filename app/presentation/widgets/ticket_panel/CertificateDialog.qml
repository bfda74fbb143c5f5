import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Pays part of a ticket with a gift certificate: the code is checked with the back office, then
// the amount is held on the certificate for the ticket.
AppDialog {
    id: dialog
    objectName: "certificateDialog"
    property alias controller: controller
    readonly property real screenWidth: parent ? parent.width : 420

    width: Math.min(420, screenWidth - 16)
    closePolicy: controller.busy ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)

    CertificateDialogController {
        id: controller
        onFinished: dialog.close()
    }
    onClosed: controller.dialogClosed()
    onOpened: codeField.forceActiveFocus()

    header: RowLayout {
        spacing: 8
        Icon {
            Layout.leftMargin: 20
            Layout.topMargin: 16
            name: "card_giftcard"
            size: 24
            color: Theme.accentText
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.rightMargin: 20
            text: qsTr("certificate.title")
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.WordWrap
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        AppText {
            objectName: "certificateToPay"
            Layout.fillWidth: true
            text: I18n.fill(qsTr("certificate.toPay"), {summa: controller.amountText})
            wrapMode: Text.WordWrap
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: qsTr("certificate.code")
            font.bold: true
            wrapMode: Text.WordWrap
        }
        AppTextField {
            id: codeField
            objectName: "certificateCode"
            Layout.fillWidth: true
            enabled: !controller.busy
            text: controller.code
            inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
            onTextEdited: controller.codeEdited(text)
            onAccepted: controller.check()
        }
        AppText {
            objectName: "certificateBalance"
            Layout.fillWidth: true
            visible: controller.showBalance
            text: I18n.fill(qsTr("certificate.balance"), {ostatok: controller.balanceText})
            font.bold: true
            wrapMode: Text.WordWrap
        }
        AppText {
            objectName: "certificateMessage"
            Layout.fillWidth: true
            visible: controller.messageKey.length > 0
            text: controller.messageText
            textFormat: Text.PlainText
            color: Theme.error
            wrapMode: Text.Wrap
        }
        // A hold that may have been made: read it back, or mark it settled, as the payment step offers.
        Flow {
            Layout.fillWidth: true
            visible: controller.holdUnknown
            spacing: 8
            AppButton {
                objectName: "certificateCheck"
                variant: "text"
                enabled: !controller.busy
                text: qsTr("certificate.check")
                onClicked: controller.check()
            }
            AppButton {
                objectName: "certificateSettle"
                variant: "text"
                enabled: !controller.busy
                text: qsTr("ticketPanel.markSettled")
                onClicked: controller.markSettled()
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "certificateMain"
            enabled: controller.mainEnabled
            text: controller.canRedeem || controller.holdUnknown
                  ? I18n.fill(qsTr("certificate.redeem"), {summa: controller.amountText})
                  : qsTr("certificate.check")
            onClicked: controller.main()
            BusyIndicator {
                objectName: "certificateBusy"
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                width: 20
                height: 20
                visible: controller.busy
                running: visible
            }
        }
        AppButton {
            objectName: "certificateCancel"
            variant: "text"
            enabled: !controller.busy
            text: qsTr("common.cancel")
            onClicked: controller.cancel()
        }
    }
}
