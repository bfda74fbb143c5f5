import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Records one more tip on a closed ticket, in cash or by card.
AppDialog {
    id: dialog
    objectName: "tipsDialog"
    property alias controller: controller
    readonly property real screenWidth: parent ? parent.width : 420

    width: Math.min(420, screenWidth - 16)
    closePolicy: controller.busy ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)

    TipDialogController {
        id: controller
        onFinished: dialog.close()
    }
    onClosed: controller.dialogClosed()
    onOpened: amountField.forceActiveFocus()

    header: ColumnLayout {
        spacing: 2
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            text: qsTr("tips.title")
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.WordWrap
        }
        AppText {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            text: qsTr("tips.hint")
            muted: true
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        AppText {
            Layout.fillWidth: true
            text: qsTr("tips.amount")
            font.bold: true
            wrapMode: Text.WordWrap
        }
        AppTextField {
            id: amountField
            objectName: "tipsAmount"
            Layout.fillWidth: true
            enabled: !controller.busy
            text: controller.amountText
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onTextEdited: controller.amountEdited(text)
            onAccepted: controller.save()
        }
        ChoiceRow {
            objectName: "tipsCash"
            Layout.fillWidth: true
            enabled: !controller.busy
            text: qsTr("ticketPanel.cash")
            chosen: controller.method === "cash"
            trailingIcon: "payments"
            trailingColor: Theme.muted
            onClicked: controller.chooseMethod("cash")
        }
        ChoiceRow {
            objectName: "tipsCard"
            Layout.fillWidth: true
            enabled: !controller.busy
            text: qsTr("ticketPanel.card")
            chosen: controller.method === "card"
            trailingIcon: "credit_card"
            trailingColor: Theme.muted
            onClicked: controller.chooseMethod("card")
        }
        AppText {
            objectName: "tipsError"
            Layout.fillWidth: true
            visible: controller.error || controller.outcomeUnknown
            text: controller.message
            color: Theme.error
            wrapMode: Text.Wrap
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "tipsSave"
            enabled: controller.canSave
            text: qsTr("common.save")
            onClicked: controller.save()
        }
        AppButton {
            objectName: "tipsCancel"
            variant: "text"
            enabled: !controller.busy
            text: qsTr("common.cancel")
            onClicked: controller.cancel()
        }
    }
}
