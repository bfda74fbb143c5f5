import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One QR or site order in full with the buttons its status allows; the courier block for a
// delivery order. `order` is a map of QrTabController.orderMap.
Item {
    id: panel
    objectName: "qrOrderDetailPanel"
    property var order: ({})
    property bool busy: false
    signal acceptRequested()
    signal takeInHereRequested()
    signal rejectRequested()
    signal viewTicketRequested()
    signal acceptDeferredRequested(string key)
    signal rejectDeferredRequested(string key)

    readonly property string actions: order.actions || "none"

    component InfoRow: Item {
        id: row
        property string label
        property string value
        Layout.fillWidth: true
        implicitHeight: Math.max(rowLabel.implicitHeight, rowValue.implicitHeight)
        AppText { id: rowLabel; anchors.left: parent.left; text: row.label; muted: true }
        AppText {
            id: rowValue
            anchors.left: rowLabel.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            text: row.value
            textFormat: Text.PlainText
            font.bold: true
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
        }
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
            objectName: "qrPanelScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            lines: panel.order.items || []
            linesName: "qrPanelItems"
            linesTitle: qsTr("qr.fields.orderItems")
            totalLabel: qsTr("qr.fields.total")
            totalText: panel.order.total || ""
            above: Component {
                ColumnLayout {
                    spacing: 12
                    // Header: type, the table or "-", status, paid mark, total.
                    Section {
                        objectName: "qrPanelHeader"
                        iconName: panel.order.typeIcon || "receipt"
                        title: panel.order.typeText || ""
                        RowLayout {
                            Layout.fillWidth: true
                            AppText {
                                objectName: "qrPanelTitle"
                                Layout.fillWidth: true
                                text: panel.order.title || ""
                                textFormat: Text.PlainText
                                font.pixelSize: 22
                                font.bold: true
                                wrapMode: Text.Wrap
                            }
                            ToneChip { tone: panel.order.statusTone || "muted"; text: panel.order.statusText || "" }
                        }
                        PaidOnlineBadge { visible: !!panel.order.paid }
                        // Accepted at another till, or maybe here: what it means and what to do.
                        RowLayout {
                            objectName: "qrPanelNotice"
                            visible: (panel.order.notice || "") !== ""
                            Layout.fillWidth: true
                            spacing: 8
                            Icon { Layout.alignment: Qt.AlignTop; name: "info"; size: 20; color: Theme.warning }
                            AppText {
                                Layout.fillWidth: true
                                text: panel.order.notice || ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                            }
                        }
                        AppText { text: panel.order.total || ""; font.pixelSize: 24; font.bold: true }
                    }

                    Section {
                        objectName: "qrPanelTable"
                        visible: !!panel.order.hasTable
                        iconName: "table_restaurant"
                        title: qsTr("qr.fields.tableOrderInfo")
                        InfoRow { label: qsTr("qr.fields.table"); value: panel.order.tableText || "" }
                        InfoRow { label: qsTr("qr.fields.orderType"); value: panel.order.typeText || "" }
                        InfoRow { label: qsTr("qr.fields.time"); value: panel.order.detailTime || "" }
                    }

                    Section {
                        objectName: "qrPanelCustomer"
                        visible: !!panel.order.hasCustomer
                        iconName: "person"
                        title: qsTr("qr.fields.customerInfo")
                        InfoRow { visible: (panel.order.name || "").length > 0; label: qsTr("qr.fields.customerName"); value: panel.order.name || "" }
                        InfoRow { visible: (panel.order.phone || "").length > 0; label: qsTr("qr.fields.customerPhone"); value: panel.order.phone || "" }
                        InfoRow { visible: (panel.order.address || "").length > 0; label: qsTr("qr.fields.customerAddress"); value: panel.order.address || "" }
                    }

                    Section {
                        objectName: "qrPanelCourier"
                        visible: !!panel.order.delivery
                        iconName: "delivery_dining"
                        title: qsTr("qr.delivery.title")
                        Loader {
                            Layout.fillWidth: true
                            active: !!panel.order.delivery
                            sourceComponent: OrderDelivery { order: panel.order }
                        }
                    }

                    // Items the guest added that the cashier put off.
                    Section {
                        objectName: "qrPanelDeferred"
                        visible: (panel.order.deferred || []).length > 0
                        iconName: "notification_add"
                        title: qsTr("qr.itemsAdded.deferredTitle")
                        // Only the additions in sight are made; many scroll within the section.
                        ScrollList {
                            objectName: "qrPanelDeferredList"
                            Layout.fillWidth: true
                            Layout.preferredHeight: Math.min(contentHeight, Math.max(200, panel.height * 0.4))
                            spacing: 8
                            model: RowListModel { rows: panel.order.deferred || [] }
                            delegate: ColumnLayout {
                                id: deferred
                                required property var row
                                readonly property var modelData: row
                                objectName: "qrDeferred_" + row.key
                                width: ListView.view ? ListView.view.width - ListView.view.gutter : 0
                                x: ListView.view ? ListView.view.gutterStart : 0
                                spacing: 6
                                RowLayout {
                                    Layout.fillWidth: true
                                    AppText { Layout.fillWidth: true; text: deferred.modelData.summary; textFormat: Text.PlainText; wrapMode: Text.Wrap }
                                    AppText { text: deferred.modelData.sum; color: Theme.positive; font.bold: true }
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 8
                                    AppButton {
                                        objectName: "deferredReject"
                                        Layout.fillWidth: true
                                        variant: "outlined"
                                        tone: "danger"
                                        iconName: "close"
                                        enabled: !panel.busy
                                        text: qsTr("qr.actions.reject")
                                        onClicked: panel.rejectDeferredRequested(deferred.modelData.key)
                                    }
                                    AppButton {
                                        objectName: "deferredAccept"
                                        Layout.fillWidth: true
                                        tone: "positive"
                                        iconName: "check"
                                        enabled: !panel.busy
                                        text: qsTr("qr.itemsAdded.accept")
                                        onClicked: panel.acceptDeferredRequested(deferred.modelData.key)
                                    }
                                }
                            }
                        }
                    }
                }
            }
            below: Component {
                ColumnLayout {
                    spacing: 12
                    Section {
                        objectName: "qrPanelNote"
                        visible: (panel.order.note || "").length > 0
                        iconName: "sticky_note_2"
                        title: qsTr("qr.fields.customerNote")
                        AppText {
                            Layout.fillWidth: true
                            text: panel.order.note || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.italic: true
                        }
                    }
                }
            }
        }

        // The action bar, by status.
        RowLayout {
            id: bar
            objectName: "qrPanelActions"
            visible: panel.actions !== "none"
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            readonly property int acceptShare: width >= 420 ? 2 : 1
            AppButton {
                objectName: "qrPanelReject"
                visible: panel.actions === "pair"
                enabled: !panel.busy
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                variant: "outlined"
                tone: "danger"
                iconName: "close"
                text: qsTr("qr.actions.reject")
                onClicked: panel.rejectRequested()
            }
            AppButton {
                objectName: "qrPanelAccept"
                visible: panel.actions === "pair" || panel.actions === "accept"
                enabled: !panel.busy
                Layout.fillWidth: true
                Layout.preferredWidth: panel.actions === "pair" ? bar.acceptShare : 1
                tone: "positive"
                iconName: panel.actions === "pair" ? "check" : "receipt"
                text: panel.busy ? qsTr("qr.actions.processing") : qsTr("qr.actions.accept")
                onClicked: panel.acceptRequested()
            }
            AppButton {
                objectName: "qrPanelTakeInHere"
                visible: panel.actions === "takeInHere"
                enabled: !panel.busy
                Layout.fillWidth: true
                tone: "warning"
                iconName: "receipt"
                text: panel.busy ? qsTr("qr.actions.processing") : qsTr("qr.actions.takeInHere")
                onClicked: panel.takeInHereRequested()
            }
            AppButton {
                objectName: "qrPanelViewTicket"
                visible: panel.actions === "viewTicket"
                Layout.fillWidth: true
                iconName: "receipt"
                text: qsTr("qr.actions.viewTicket")
                onClicked: panel.viewTicketRequested()
            }
        }
    }
}
