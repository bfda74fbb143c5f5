import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The mixed payment: one row per part, a button that adds one, and the status line (change,
// remaining amount or excess).
ColumnLayout {
    id: section
    property PaymentStepModel payment: null
    readonly property QtObject step: payment ? payment : blank
    QtObject {
        id: blank
        property var splitRows: null
        property int splitStatus: 1
        property string splitStatusAmount: ""
        property bool splitSettled: false
        property bool splitNeedsTwoAmounts: false
    }

    spacing: 8
    LayoutRepeater {
        model: section.step.splitRows
        // The row's methodIndex and amountText are bound to the model's roles here: a property of
        // the same name declared again on the delegate would hide the row's own, which would then
        // show its defaults (the first method, no amount) whatever the model holds.
        delegate: SplitPaymentRow {
            required property int index
            required property var model
            Layout.fillWidth: true
            rowIndex: index
            methodIndex: model.methodIndex
            amountText: model.amountText
            payment: section.payment
        }
    }
    AppButton {
        objectName: "splitAdd"
        variant: "text"
        iconName: "add"
        text: qsTr("ticketPanel.splitAddMethod")
        onClicked: section.payment.addSplitRow()
    }
    AppText {
        objectName: "splitStatus"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignRight
        font.pixelSize: 15
        font.bold: true
        wrapMode: Text.WordWrap
        text: (section.step.splitStatus === 0 ? qsTr("ticketPanel.splitChange")
               : section.step.splitStatus === 1 ? qsTr("ticketPanel.splitRemaining")
               : qsTr("ticketPanel.splitExcess")) + ": " + section.step.splitStatusAmount
        color: section.step.splitStatus === 0 || section.step.splitSettled ? Theme.positive
               : section.step.splitStatus === 1 ? Theme.muted : Theme.error
    }
    AppText {
        objectName: "splitHint"
        visible: section.step.splitNeedsTwoAmounts
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignRight
        font.pixelSize: 13
        wrapMode: Text.WordWrap
        color: Theme.muted
        text: qsTr("ticketPanel.splitNeedsTwoAmounts")
    }
}
