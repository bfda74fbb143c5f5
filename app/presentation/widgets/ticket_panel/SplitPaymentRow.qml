import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One row of a mixed payment: the method, its amount, and a remove button while there are more
// than two rows.
RowLayout {
    id: row
    property int rowIndex: 0
    // The row's method and amount, bound to the split rows' model by the section.
    property int methodIndex: 0
    property string amountText: ""
    property PaymentStepModel payment: null
    // What a row shows before it has a step.
    readonly property QtObject step: payment ? payment : blank
    QtObject {
        id: blank
        property var splitMethods: []
        property string currencySymbol: ""
        property bool rowsRemovable: false
    }

    spacing: 8
    AppComboBox {
        objectName: "splitMethod" + row.rowIndex
        Layout.preferredWidth: Math.max(110, row.width * 0.45)
        Layout.fillWidth: true
        model: row.step.splitMethods
        textRole: "name"
        currentIndex: row.methodIndex
        onActivated: (i) => row.payment.setSplitRowCode(row.rowIndex, row.step.splitMethods[i].code)
    }
    PaymentMoneyField {
        objectName: "splitAmount" + row.rowIndex
        Layout.fillWidth: true
        Layout.preferredWidth: row.width * 0.4
        text: row.amountText
        placeholderText: "0.00"
        currency: row.step.currencySymbol
        filterSource: row.payment
        onEdited: (t) => row.payment.setSplitRowText(row.rowIndex, t)
    }
    IconButton {
        objectName: "splitRemove" + row.rowIndex
        visible: row.step.rowsRemovable
        iconName: "remove_circle_outline"
        iconColor: Theme.error
        Accessible.name: qsTr("common.remove")
        onClicked: row.payment.removeSplitRow(row.rowIndex)
    }
}
