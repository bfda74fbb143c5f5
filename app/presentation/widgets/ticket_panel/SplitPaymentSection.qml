import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The mixed payment: one row per part, a button that adds one, and the status line (change,
// remaining amount or excess).
ColumnLayout {
    id: section
    property var payment

    spacing: 8
    Repeater {
        model: section.payment.splitRows
        delegate: RjadokOplaty {
            Layout.fillWidth: true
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
        text: (section.payment.splitStatus === 0 ? qsTr("ticketPanel.splitChange")
               : section.payment.splitStatus === 1 ? qsTr("ticketPanel.splitRemaining")
               : qsTr("ticketPanel.splitExcess")) + ": " + section.payment.splitStatusAmount
        color: section.payment.splitStatus === 0 || section.payment.splitSettled ? Theme.positive
               : section.payment.splitStatus === 1 ? Theme.muted : Theme.error
    }
}
