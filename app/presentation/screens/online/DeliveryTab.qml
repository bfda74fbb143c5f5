import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Quenla

// The delivery platforms' orders: waiting, active and past, the back office's counters, and
// an order's detail beside the list from 900 px of window, in a sheet below.
Item {
    id: tab
    objectName: "deliveryTab"
    property alias controller: controller
    readonly property real windowWidth: Window.window ? Window.window.width : width
    readonly property bool wide: windowWidth >= 900

    DeliveryTabController { id: controller }
    Component.onCompleted: Qt.callLater(controller.start)

    // A tap on a card: the selection beside the list, or the sheet below 900 px.
    function openOrder(id, tapped) {
        if (tab.wide) {
            controller.select(id)
        } else {
            sheet.order = controller.currentOf(id, tapped || {})
            sheet.open()
        }
    }
    // The reason dialog for an order: "reject" or "cancel".
    function askReason(kind, id) {
        reasonDialog.kind = kind
        reasonDialog.orderId = id
        reasonBox.currentIndex = kind === "reject" ? controller.defaultRejectReason() : controller.defaultCancelReason()
        comment.text = ""
        reasonDialog.open()
    }
    function run(action, id) {
        if (action === "accept") controller.accept(id)
        else if (action === "prepare") controller.startPreparing(id)
        else if (action === "ready") controller.markReady(id)
        else askReason(action, id)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "deliveryFilterBar"
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 6
            Flow {
                Layout.fillWidth: true
                spacing: 6
            Repeater {
                model: controller.chips
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    objectName: "deliveryChip_" + modelData.value
                    readonly property bool chosen: controller.filter === modelData.value
                    readonly property color tone: modelData.tone === "warning" ? Theme.warning
                                                : modelData.tone === "info" ? Theme.info : Theme.muted
                    implicitWidth: chipRow.implicitWidth + 20
                    implicitHeight: 44
                    radius: 22
                    color: chosen ? Qt.rgba(tone.r, tone.g, tone.b, 0.12) : Theme.surface
                    border.color: chosen ? tone : Theme.fieldBorder
                    RowLayout {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 6
                        AppText { text: qsTr(chip.modelData.key); font.bold: chip.chosen }
                        Rectangle {
                            objectName: "deliveryChipCount"
                            visible: chip.modelData.count > 0
                            implicitWidth: Math.max(20, chipCount.implicitWidth + 8)
                            implicitHeight: 20
                            radius: 10
                            color: Theme.background
                            AppText { id: chipCount; anchors.centerIn: parent; text: chip.modelData.count; font.pixelSize: 12; font.bold: true }
                        }
                    }
                    TapHandler { onTapped: controller.chooseFilter(chip.modelData.value) }
                }
            }
            }
            StatusBadge {
                objectName: "deliveryPreparingBadge"
                visible: controller.preparing > 0
                icon: "restaurant"
                text: controller.preparing
                ink: Theme.info
                ToolTip.visible: preparingHover.hovered
                ToolTip.text: qsTr("delivery.preparing") + ": " + controller.preparing
                HoverHandler { id: preparingHover }
            }
            StatusBadge {
                objectName: "deliveryReadyBadge"
                visible: controller.ready > 0
                icon: "check"
                text: controller.ready
                ink: Theme.positive
                ToolTip.visible: readyHover.hovered
                ToolTip.text: qsTr("delivery.ready") + ": " + controller.ready
                HoverHandler { id: readyHover }
            }
            IconButton {
                objectName: "deliveryRefresh"
                iconName: "refresh"
                busy: controller.loading
                enabled: !controller.loading
                ToolTip.visible: hovered
                ToolTip.text: qsTr("common.refresh")
                onClicked: controller.refresh()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "deliveryLoading"
                anchors.centerIn: parent
                visible: controller.view === DeliveryTabController.Loading
                running: visible
            }

            ColumnLayout {
                objectName: "deliveryError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 420)
                visible: controller.view === DeliveryTabController.Error
                spacing: 8
                Icon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 48; color: Theme.error }
                AppText {
                    Layout.fillWidth: true
                    text: controller.errorText
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                AppButton {
                    objectName: "deliveryRetry"
                    Layout.alignment: Qt.AlignHCenter
                    iconName: "refresh"
                    text: qsTr("common.retry")
                    onClicked: controller.refresh()
                }
            }

            RowLayout {
                objectName: tab.wide ? "deliveryWide" : "deliveryNarrow"
                anchors.fill: parent
                visible: controller.view === DeliveryTabController.Content
                spacing: 0

                Item {
                    Layout.preferredWidth: tab.wide ? 400 : -1
                    Layout.fillWidth: !tab.wide
                    Layout.fillHeight: true
                    ListView {
                        id: list
                        objectName: "deliveryList"
                        anchors.fill: parent
                        visible: count > 0
                        clip: true
                        spacing: 8
                        leftMargin: 8
                        rightMargin: 8
                        topMargin: 4
                        bottomMargin: 8
                        model: controller.orders
                        delegate: DeliveryOrderCard {
                            required property var modelData
                            width: list.width - 16
                            order: modelData
                            selected: tab.wide && modelData.selected
                            onTapped: tab.openOrder(modelData.id, modelData)
                        }
                    }
                    ColumnLayout {
                        objectName: "deliveryEmpty"
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 32, 380)
                        visible: list.count === 0
                        spacing: 8
                        Icon { Layout.alignment: Qt.AlignHCenter; name: "delivery_dining"; size: 56; color: Theme.muted }
                        AppText {
                            Layout.fillWidth: true
                            text: qsTr(controller.emptyTitleKey)
                            font.pixelSize: 18
                            font.bold: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: qsTr("delivery.ordersWillAppear")
                            muted: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                        }
                    }
                }
                Rectangle { visible: tab.wide; Layout.fillHeight: true; width: 1; color: Theme.fieldBorder }
                Item {
                    visible: tab.wide
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    DeliveryOrderDetailPanel {
                        objectName: "deliverySidePanel"
                        anchors.fill: parent
                        visible: controller.selected.id !== undefined
                        order: controller.selected
                        busy: controller.busy
                        onAcceptRequested: tab.run("accept", order.id)
                        onRejectRequested: tab.run("reject", order.id)
                        onPrepareRequested: tab.run("prepare", order.id)
                        onReadyRequested: tab.run("ready", order.id)
                        onCancelRequested: tab.run("cancel", order.id)
                    }
                    ColumnLayout {
                        objectName: "deliveryNoSelection"
                        anchors.centerIn: parent
                        visible: controller.selected.id === undefined
                        Icon { Layout.alignment: Qt.AlignHCenter; name: "touch_app"; size: 48; color: Theme.muted }
                        AppText { text: qsTr("delivery.selectOrderToView"); muted: true }
                    }
                }
            }
        }
    }

    // The narrow layout's sheet: the order's current version while it is in a list, else as
    // opened; any action closes it first.
    BottomSheet {
        id: sheet
        objectName: "deliverySheet"
        property var order: ({})
        height: (parent ? parent.height : 0) * 0.85
        padding: 0
        topPadding: 20
        function act(action) {
            const id = sheet.order.id
            sheet.close()
            tab.run(action, id)
        }
        contentItem: DeliveryOrderDetailPanel {
            order: sheet.order
            busy: controller.busy
            onAcceptRequested: sheet.act("accept")
            onRejectRequested: sheet.act("reject")
            onPrepareRequested: sheet.act("prepare")
            onReadyRequested: sheet.act("ready")
            onCancelRequested: sheet.act("cancel")
        }
        Connections {
            target: controller
            // Re-read the order on every change of the lists.
            function onChanged() { sheet.order = controller.currentOf(sheet.order.id || "", sheet.order) }
        }
    }

    AppDialog {
        id: reasonDialog
        objectName: "deliveryReasonDialog"
        property string kind: "reject"
        property string orderId
        title: kind === "reject" ? qsTr("delivery.rejectOrder") : qsTr("delivery.cancelOrder")
        contentItem: ColumnLayout {
            spacing: 8
            AppText {
                Layout.fillWidth: true
                text: reasonDialog.kind === "reject" ? qsTr("delivery.selectRejectReason") : qsTr("delivery.selectCancelReason")
                wrapMode: Text.Wrap
                muted: true
            }
            AppText { text: qsTr("delivery.reason") }
            AppComboBox {
                id: reasonBox
                objectName: "deliveryReason"
                Layout.fillWidth: true
                model: controller.reasons
                textRole: "text"
            }
            AppText { text: qsTr("delivery.comment") }
            AppTextArea {
                id: comment
                objectName: "deliveryComment"
                Layout.fillWidth: true
                placeholderText: qsTr("delivery.commentHint")
                textFormat: TextEdit.PlainText
            }
        }
        footer: DialogButtons {
            AppButton {
                objectName: "deliveryReasonConfirm"
                tone: "danger"
                text: reasonDialog.kind === "reject" ? qsTr("delivery.reject") : qsTr("delivery.cancelAction")
                onClicked: {
                    reasonDialog.close()
                    if (reasonDialog.kind === "reject") controller.reject(reasonDialog.orderId, reasonBox.currentIndex, comment.text)
                    else controller.cancel(reasonDialog.orderId, reasonBox.currentIndex, comment.text)
                }
            }
            AppButton {
                variant: "text"
                text: qsTr("common.cancel")
                onClicked: reasonDialog.close()
            }
        }
    }
}
