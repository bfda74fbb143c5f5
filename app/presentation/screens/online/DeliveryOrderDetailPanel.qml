import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One delivery order in full with the answers its status allows. `order` is a map of
// DeliveryTabController.orderMap.
Item {
    id: panel
    objectName: "deliveryOrderDetailPanel"
    property var order: ({})
    property bool busy: false
    signal acceptRequested()
    signal rejectRequested()
    signal prepareRequested()
    signal readyRequested()
    signal cancelRequested()

    readonly property string actions: order.actions || "none"

    component InfoRow: RowLayout {
        id: row
        property string label
        property string value
        Layout.fillWidth: true
        spacing: 8
        AppText { Layout.preferredWidth: 120; text: row.label; muted: true; wrapMode: Text.Wrap }
        AppText { Layout.fillWidth: true; text: row.value; textFormat: Text.PlainText; font.bold: true; wrapMode: Text.Wrap }
    }

    component Section: Rectangle {
        id: section
        property string iconName
        property string title
        default property alias rows: inner.data
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 24
        radius: Theme.cardRadius
        color: Theme.surface
        border.color: Theme.fieldBorder
        ColumnLayout {
            id: inner
            x: 12
            y: 12
            width: section.width - 24
            spacing: 8
            SectionHeader { Layout.fillWidth: true; iconName: section.iconName; text: section.title }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The sections and the lines as one list: only the lines in sight are made.
        OrderItemsView {
            id: scroller
            objectName: "deliveryPanelScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            lines: panel.order.products || []
            linesName: "deliveryPanelItems"
            linesTitle: qsTr("delivery.orderItems")
            totalLabel: qsTr("common.total")
            totalText: panel.order.total || ""
            above: Component {
                ColumnLayout {
                    spacing: 12
                    Rectangle {
                        objectName: "deliveryPanelHeader"
                        Layout.fillWidth: true
                        implicitHeight: header.implicitHeight + 24
                        radius: Theme.cardRadius
                        color: Theme.surface
                        border.color: Theme.fieldBorder
                        ColumnLayout {
                            id: header
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 8
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                PlatformBadge { platform: panel.order.platform || ""; fill: panel.order.platformColor || "transparent"; ink: panel.order.platformInk || Theme.onSurface }
                                AppText { Layout.fillWidth: true; text: panel.order.code || ""; textFormat: Text.PlainText; font.pixelSize: 22; font.bold: true; elide: Text.ElideRight }
                                ToneChip { objectName: "deliveryPanelStatus"; tone: panel.order.statusTone || "muted"; text: panel.order.statusText || "" }
                            }
                            AppText { text: panel.order.total || ""; font.pixelSize: 24; font.bold: true }
                        }
                    }

                    Section {
                        objectName: "deliveryPanelCustomer"
                        visible: (panel.order.customerName || "").length > 0 || (panel.order.customerPhone || "").length > 0
                        iconName: "person"
                        title: qsTr("delivery.customer")
                        InfoRow { visible: (panel.order.customerName || "").length > 0; label: qsTr("delivery.customerName"); value: panel.order.customerName || "" }
                        InfoRow { visible: (panel.order.customerPhone || "").length > 0; label: qsTr("delivery.customerPhone"); value: panel.order.customerPhone || "" }
                    }

                    Section {
                        objectName: "deliveryPanelCourier"
                        visible: (panel.order.courierName || "").length > 0
                        iconName: "delivery_dining"
                        title: qsTr("delivery.courier")
                        InfoRow { label: qsTr("delivery.courierName"); value: panel.order.courierName || "" }
                        InfoRow { visible: (panel.order.courierPhone || "").length > 0; label: qsTr("delivery.courierPhone"); value: panel.order.courierPhone || "" }
                    }
                }
            }
            below: Component {
                ColumnLayout {
                    spacing: 12
                    Section {
                        objectName: "deliveryPanelTiming"
                        iconName: "schedule"
                        title: qsTr("delivery.timing")
                        InfoRow { label: qsTr("delivery.orderTime"); value: panel.order.orderTime || "" }
                        InfoRow { visible: (panel.order.pickup || "").length > 0; label: qsTr("delivery.estimatedPickup"); value: panel.order.pickup || "" }
                    }
                }
            }
        }

        RowLayout {
            id: bar
            objectName: "deliveryPanelActions"
            visible: panel.actions !== "none"
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            AppButton {
                objectName: "deliveryPanelLeft"
                visible: panel.actions === "answer" || panel.actions === "prepare" || panel.actions === "ready"
                enabled: !panel.busy
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                variant: "outlined"
                tone: "danger"
                text: panel.actions === "answer" ? qsTr("delivery.reject") : qsTr("delivery.cancelAction")
                onClicked: panel.actions === "answer" ? panel.rejectRequested() : panel.cancelRequested()
            }
            AppButton {
                objectName: "deliveryPanelRight"
                visible: panel.actions === "answer" || panel.actions === "prepare" || panel.actions === "ready"
                enabled: !panel.busy
                Layout.fillWidth: true
                Layout.preferredWidth: 2
                tone: panel.actions === "prepare" ? "accent" : "positive"
                iconName: panel.busy ? "" : panel.actions === "answer" ? "check" : panel.actions === "prepare" ? "restaurant" : "done_all"
                text: panel.actions === "answer" ? qsTr("delivery.accept")
                    : panel.actions === "prepare" ? qsTr("delivery.startPreparing") : qsTr("delivery.markReady")
                onClicked: panel.actions === "answer" ? panel.acceptRequested()
                         : panel.actions === "prepare" ? panel.prepareRequested() : panel.readyRequested()
                BusyIndicator {
                    visible: panel.busy
                    running: visible
                    anchors.verticalCenter: parent.verticalCenter
                    x: 8
                    width: 20
                    height: 20
                }
            }
            StatusBadge {
                objectName: "deliveryWaitingForPickup"
                visible: panel.actions === "waiting"
                Layout.fillWidth: true
                implicitHeight: 44
                icon: "check_circle"
                text: qsTr("delivery.waitingForPickup")
                ink: Theme.positive
            }
        }
    }
}
