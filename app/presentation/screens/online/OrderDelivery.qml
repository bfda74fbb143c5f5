import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The courier of a delivery order: who carries it, and the steps assigned, on the way,
// delivered.
ColumnLayout {
    id: block
    objectName: "dostavkaZakaza"
    property var order: ({})
    property alias controller: controller
    spacing: 8

    OrderDeliveryController { id: controller }
    // Taken again when the order, its courier, its delivery state or its status change.
    readonly property var taken: [order.uuid || "", order.courierId, order.deliveryStatus || "", order.status || ""]
    onTakenChanged: controller.take(taken[0], taken[1] === undefined ? null : taken[1], taken[2], taken[3])
    Component.onCompleted: controller.take(taken[0], taken[1] === undefined ? null : taken[1], taken[2], taken[3])

    AppText { text: qsTr("qr.delivery.courier"); muted: true }
    Connections {
        target: controller
        function onCourierChanged() { picker.currentIndex = controller.chosenIndex }
    }
    AppComboBox {
        id: picker
        objectName: "dostavkaKurer"
        Layout.fillWidth: true
        model: controller.choices
        textRole: "name"
        currentIndex: controller.chosenIndex
        enabled: controller.pickerEnabled
        onActivated: (index) => controller.choose(index)
    }
    AppText {
        objectName: "dostavkaStatus"
        visible: controller.statusText.length > 0
        text: controller.statusText
        font.bold: true
    }
    // The one step the delivery state awaits.
    RowLayout {
        visible: controller.canLeave || controller.canDeliver
        Layout.fillWidth: true
        spacing: 8
        AppButton {
            objectName: "dostavkaLeft"
            visible: controller.canLeave
            enabled: !controller.busy
            Layout.fillWidth: true
            variant: "outlined"
            text: qsTr("qr.delivery.left")
            onClicked: controller.left()
        }
        AppButton {
            objectName: "dostavkaDelivered"
            visible: controller.canDeliver
            enabled: !controller.busy
            Layout.fillWidth: true
            tone: "positive"
            text: qsTr("qr.delivery.delivered")
            onClicked: controller.delivered()
        }
    }
    AppText {
        objectName: "dostavkaError"
        visible: controller.failed
        Layout.fillWidth: true
        text: qsTr("qr.delivery.error")
        color: Theme.error
        wrapMode: Text.Wrap
    }
}
