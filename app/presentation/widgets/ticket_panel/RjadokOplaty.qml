import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One row of a mixed payment: the method, its amount, and a remove button while there are more
// than two rows.
RowLayout {
    id: row
    required property int index
    required property int methodIndex
    required property string amountText
    property var payment

    spacing: 8
    AppComboBox {
        objectName: "splitMethod" + row.index
        Layout.preferredWidth: Math.max(110, row.width * 0.45)
        Layout.fillWidth: true
        model: row.payment.splitMethods
        textRole: "name"
        currentIndex: row.methodIndex
        onActivated: (i) => row.payment.setSplitRowCode(row.index, row.payment.splitMethods[i].code)
    }
    PaymentMoneyField {
        objectName: "splitAmount" + row.index
        Layout.fillWidth: true
        Layout.preferredWidth: row.width * 0.4
        text: row.amountText
        placeholderText: "0.00"
        currency: row.payment.currencySymbol
        filterSource: row.payment
        onEdited: (t) => row.payment.setSplitRowText(row.index, t)
    }
    IconButton {
        objectName: "splitRemove" + row.index
        visible: row.payment.rowsRemovable
        iconName: "remove_circle_outline"
        iconColor: Theme.error
        Accessible.name: qsTr("common.remove")
        onClicked: row.payment.removeSplitRow(row.index)
    }
}
