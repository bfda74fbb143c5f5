import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Below the scrolling part of the payment step: subtotal, discount, bonus paid, the amount to
// pay and the complete button ("Complete" alone when the footer is narrow). A ticket paid online
// shows that instead of an amount due, and no complete button.
Rectangle {
    id: footer
    objectName: "paymentFooter"
    property string subtotalText: ""
    property bool discountShown: false
    property string discountPercentText: "0"
    property string discountText: ""
    property bool bonusShown: false
    property string bonusText: ""
    property string toPayText: ""
    property bool canComplete: false
    property bool paidOnline: false
    property bool compact: false
    readonly property bool narrow: width < 350
    signal pay()

    implicitHeight: column.implicitHeight + (compact ? 16 : 24)
    color: Theme.surface

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: Theme.fieldBorder
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: footer.compact ? 8 : 12 }
        spacing: footer.compact ? 2 : 6

        ModernSummaryRow {
            objectName: "paymentSubtotal"
            Layout.fillWidth: true
            compact: footer.compact
            label: qsTr("ticketPanel.subtotal")
            value: footer.subtotalText
        }
        ModernSummaryRow {
            objectName: "paymentDiscount"
            Layout.fillWidth: true
            visible: footer.discountShown
            compact: footer.compact
            label: qsTr("ticketPanel.discount") + " (" + footer.discountPercentText + "%)"
            value: footer.discountText
            valueColor: Theme.positive
        }
        ModernSummaryRow {
            objectName: "paymentBonus"
            Layout.fillWidth: true
            visible: footer.bonusShown
            compact: footer.compact
            label: qsTr("receipt.bonusPaid")
            value: footer.bonusText
            valueColor: Theme.warning
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.fieldBorder
        }
        ModernSummaryRow {
            objectName: "paymentToPay"
            Layout.fillWidth: true
            visible: !footer.paidOnline
            compact: footer.compact
            large: true
            label: qsTr("ticketPanel.totalToPay")
            value: footer.toPayText
        }
        AppText {
            objectName: "paymentPaidOnline"
            Layout.fillWidth: true
            visible: footer.paidOnline
            text: qsTr("qr.paidOnline")
            elide: Text.ElideRight
            color: Theme.positive
            font.pixelSize: 18
            font.bold: true
        }
        AppButton {
            objectName: "paymentComplete"
            Layout.fillWidth: true
            visible: !footer.paidOnline
            Layout.preferredHeight: footer.compact ? 44 : 52
            iconName: "check"
            text: footer.narrow ? qsTr("ticketPanel.complete") : qsTr("ticketPanel.completePurchase")
            enabled: footer.canComplete
            onClicked: footer.pay()
        }
    }
}
