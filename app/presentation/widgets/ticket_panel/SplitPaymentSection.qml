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
    }

    spacing: 8
    LayoutRepeater {
        model: section.step.splitRows
        // The row's own methodIndex and amountText are the model's roles of the same names: a
        // property declared again here would hide them from the row, which would then show its
        // defaults (the first method, no amount) whatever the model holds.
        delegate: RjadokOplaty {
            required property int index
            Layout.fillWidth: true
            rowIndex: index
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
}
