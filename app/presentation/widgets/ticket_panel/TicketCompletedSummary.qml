import QtQuick
import QtQuick.Layouts
import Quenla

// The totals of a closed ticket: subtotal, the discount (only above 0 %), the total as paid or
// cancelled, and the part paid with points. `summary` comes from the completed view's controller.
ColumnLayout {
    id: block
    objectName: "completedSummary"
    property var summary: ({})
    property bool compact: false

    spacing: compact ? 2 : 6

    AppText {
        text: qsTr("ticketPanel.summary")
        font.pixelSize: block.compact ? 14 : 16
        font.bold: true
        color: Theme.accentText
    }
    ModernSummaryRow {
        objectName: "completedSubtotal"
        Layout.fillWidth: true
        compact: block.compact
        label: qsTr("ticketPanel.subtotal")
        value: block.summary.subtotalText || ""
    }
    ModernSummaryRow {
        objectName: "completedDiscount"
        Layout.fillWidth: true
        visible: block.summary.discountShown === true
        compact: block.compact
        label: I18n.fill(qsTr("ticketPanel.discountPercent"), {percent: block.summary.percentText || "0"})
        value: block.summary.discountText || ""
        valueColor: Theme.error
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.fieldBorder
    }
    ModernSummaryRow {
        objectName: "completedTotal"
        Layout.fillWidth: true
        compact: block.compact
        large: true
        label: qsTr(block.summary.totalKey || "ticketPanel.paid")
        value: block.summary.totalText || ""
        valueColor: block.summary.totalTone === "error" ? Theme.error
                  : block.summary.totalTone === "warning" ? Theme.warning : Theme.positive
    }
    ModernSummaryRow {
        objectName: "completedBonus"
        Layout.fillWidth: true
        visible: block.summary.bonusShown === true
        compact: block.compact
        label: qsTr("receipt.bonusPaid")
        value: block.summary.bonusText || ""
        valueColor: Theme.warning
    }
}
