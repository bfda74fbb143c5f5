import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Quenla

// The QR-menu or web-site orders (`source` "qr" or "site"): chips with counts, the list 20
// at a time, and the order beside it from 900 px of window, in a sheet below.
Item {
    id: tab
    objectName: "qrTab"
    property string source: "qr"
    property alias controller: controller
    readonly property real windowWidth: Window.window ? Window.window.width : width
    readonly property bool wide: windowWidth >= 900

    QrTabController {
        id: controller
        source: tab.source
        host: tab
        onCloseSheet: sheet.close()
        onTableTicketQuestion: (uuid, ticketUuid, ticketNumber, table, narrow) =>
            tab.askTableTicket(uuid, ticketUuid, ticketNumber, table, narrow)
    }
    Component.onCompleted: Qt.callLater(controller.start)

    // A tap on a card: the selection, and below 900 px the order in the sheet as it is now.
    function openOrder(uuid) {
        controller.select(uuid)
        if (!tab.wide) {
            sheet.order = controller.orderMapOf(uuid)
            sheet.open()
        }
    }

    // Opens the reject dialog for an order.
    function askReject(uuid) {
        rejectDialog.uuid = uuid
        reason.text = ""
        rejectDialog.open()
    }

    // The order's table has an open ticket: the order goes into it or opens a second one.
    function askTableTicket(uuid, ticketUuid, ticketNumber, table, narrow) {
        tableTicketDialog.uuid = uuid
        tableTicketDialog.ticketUuid = ticketUuid
        tableTicketDialog.ticketNumber = ticketNumber
        tableTicketDialog.table = table
        tableTicketDialog.narrow = narrow
        tableTicketDialog.open()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Filter bar: four chips, the pending badge and the refresh button.
        RowLayout {
            objectName: "qrFilterBar"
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
                        required property int index
                        objectName: "qrChip_" + modelData.value
                        readonly property bool chosen: controller.filter === modelData.value
                        readonly property color tone: modelData.tone === "warning" ? Theme.warning
                                                    : modelData.tone === "positive" ? Theme.positive
                                                    : modelData.tone === "error" ? Theme.error : Theme.muted
                        implicitWidth: chipRow.implicitWidth + 20
                        implicitHeight: 44
                        radius: 22
                        color: chosen ? Qt.rgba(tone.r, tone.g, tone.b, 0.12) : Theme.surface
                        border.color: chosen ? tone : Theme.fieldBorder
                        Behavior on color { ColorAnimation { duration: 200 } }
                        RowLayout {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 6
                            AppText { text: qsTr(chip.modelData.key); font.bold: chip.chosen }
                            Rectangle {
                                objectName: "qrChipCount"
                                visible: chip.modelData.count > 0
                                implicitWidth: Math.max(20, countText.implicitWidth + 8)
                                implicitHeight: 20
                                radius: 10
                                color: Theme.background
                                AppText { id: countText; anchors.centerIn: parent; text: chip.modelData.count; font.pixelSize: 12; font.bold: true }
                            }
                        }
                        TapHandler { onTapped: controller.chooseFilter(chip.modelData.value) }
                    }
                }
            }
            StatusBadge {
                objectName: "qrPendingBadge"
                visible: controller.pendingCount > 0
                icon: "pending_actions"
                text: controller.pendingCount
                ink: Theme.warning
                ToolTip.visible: badgeHover.hovered
                ToolTip.text: qsTr("qr.filter.pending") + ": " + controller.pendingCount
                Accessible.name: qsTr("qr.filter.pending") + ": " + controller.pendingCount
                HoverHandler { id: badgeHover }
            }
            IconButton {
                objectName: "qrRefresh"
                iconName: "refresh"
                busy: controller.loading
                enabled: !controller.loading
                ToolTip.visible: hovered
                ToolTip.text: qsTr("qr.actions.refresh")
                onClicked: controller.reload()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "qrLoading"
                anchors.centerIn: parent
                visible: controller.view === QrTabController.Loading
                running: visible
            }

            ColumnLayout {
                objectName: "qrError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 420)
                visible: controller.view === QrTabController.Error
                spacing: 8
                Icon { Layout.alignment: Qt.AlignHCenter; name: "cloud_off"; size: 48; color: Theme.muted }
                AppText {
                    Layout.fillWidth: true
                    text: qsTr("qr.loadFailed")
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                AppText {
                    Layout.fillWidth: true
                    text: controller.errorText
                    textFormat: Text.PlainText
                    muted: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                AppButton {
                    objectName: "qrRetry"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("common.retry")
                    onClicked: controller.retry()
                }
            }

            ColumnLayout {
                objectName: "qrEmpty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 420)
                visible: controller.view === QrTabController.Empty
                spacing: 8
                Icon { objectName: "qrEmptyIcon"; Layout.alignment: Qt.AlignHCenter; name: controller.emptyIcon; size: 56; color: Theme.muted }
                AppText {
                    objectName: "qrEmptyTitle"
                    Layout.fillWidth: true
                    text: qsTr(controller.emptyTitleKey)
                    font.pixelSize: 18
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                AppText {
                    Layout.fillWidth: true
                    text: qsTr(controller.emptySubtitleKey)
                    muted: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            RowLayout {
                objectName: tab.wide ? "qrWide" : "qrNarrow"
                anchors.fill: parent
                visible: controller.view === QrTabController.List
                spacing: 0

                ListView {
                    id: list
                    objectName: "qrList"
                    Layout.preferredWidth: tab.wide ? 400 : -1
                    Layout.fillWidth: !tab.wide
                    Layout.fillHeight: true
                    clip: true
                    spacing: 8
                    leftMargin: 8
                    rightMargin: 8
                    topMargin: 4
                    bottomMargin: 8
                    model: controller.orders
                    boundsBehavior: Flickable.DragAndOvershootBounds
                    onDragEnded: if (contentY < -64) controller.reload()
                    delegate: QrOrderCard {
                        required property var modelData
                        width: list.width - 16
                        order: modelData
                        selected: tab.wide && modelData.selected
                        onTapped: tab.openOrder(modelData.uuid)
                    }
                    footer: Item {
                        width: list.width - 16
                        height: controller.remaining > 0 ? 56 : 0
                        AppButton {
                            objectName: "qrLoadMore"
                            visible: controller.remaining > 0
                            anchors.centerIn: parent
                            variant: "text"
                            text: I18n.fill(qsTr("qr.actions.loadMore"), {remaining: controller.remaining})
                            onClicked: controller.loadMore()
                        }
                    }
                }
                Rectangle { visible: tab.wide; Layout.fillHeight: true; width: 1; color: Theme.fieldBorder }
                Item {
                    visible: tab.wide
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    QrOrderDetailPanel {
                        objectName: "qrSidePanel"
                        anchors.fill: parent
                        visible: controller.selected.uuid !== undefined
                        order: controller.selected
                        busy: controller.busy
                        onAcceptRequested: controller.accept(order.uuid, false)
                        onTakeInHereRequested: controller.takeInHere(order.uuid, false)
                        onRejectRequested: tab.askReject(order.uuid)
                        onViewTicketRequested: controller.openTicket(order.uuid)
                        onAcceptDeferredRequested: key => controller.acceptDeferred(order.uuid, key)
                        onRejectDeferredRequested: key => controller.rejectDeferred(order.uuid, key)
                    }
                    ColumnLayout {
                        objectName: "qrNoSelection"
                        anchors.centerIn: parent
                        visible: controller.selected.uuid === undefined
                        Icon { Layout.alignment: Qt.AlignHCenter; name: "touch_app"; size: 48; color: Theme.muted }
                        AppText { text: qsTr("qr.empty.noSelection"); muted: true }
                    }
                }
            }
        }
    }

    // The narrow layout's sheet: the order as tapped; only the busy flag follows.
    BottomSheet {
        id: sheet
        objectName: "qrSheet"
        property var order: ({})
        height: (parent ? parent.height : 0) * 0.85
        padding: 0
        topPadding: 20
        contentItem: QrOrderDetailPanel {
            order: sheet.order
            busy: controller.busy
            onAcceptRequested: controller.accept(sheet.order.uuid, true)
            onTakeInHereRequested: controller.takeInHere(sheet.order.uuid, true)
            onRejectRequested: tab.askReject(sheet.order.uuid)
            onAcceptDeferredRequested: key => {
                const uuid = sheet.order.uuid
                sheet.close()
                controller.acceptDeferred(uuid, key)
            }
            onRejectDeferredRequested: key => {
                const uuid = sheet.order.uuid
                sheet.close()
                controller.rejectDeferred(uuid, key)
            }
            onViewTicketRequested: {
                sheet.close()
                controller.openTicket(sheet.order.uuid)
            }
        }
    }

    AppDialog {
        id: tableTicketDialog
        objectName: "qrTableTicketDialog"
        property string uuid
        property string ticketUuid
        property string ticketNumber
        property string table
        property bool narrow: false
        title: qsTr("qr.tableTicket.title")
        // The two answers one under the other, full width: their texts are long.
        contentItem: ColumnLayout {
            spacing: 8
            AppText {
                objectName: "qrTableTicketText"
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                text: I18n.fill(qsTr("qr.tableTicket.message"), {table: tableTicketDialog.table, number: tableTicketDialog.ticketNumber})
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            AppButton {
                objectName: "qrTableTicketJoin"
                Layout.fillWidth: true
                text: qsTr("qr.tableTicket.addToTicket")
                onClicked: {
                    tableTicketDialog.close()
                    controller.acceptIntoTicket(tableTicketDialog.uuid, tableTicketDialog.ticketUuid, tableTicketDialog.narrow)
                }
            }
            AppButton {
                objectName: "qrTableTicketSecond"
                Layout.fillWidth: true
                variant: "outlined"
                text: qsTr("qr.tableTicket.secondTicket")
                onClicked: {
                    tableTicketDialog.close()
                    controller.acceptAsSecondTicket(tableTicketDialog.uuid, tableTicketDialog.narrow)
                }
            }
        }
        footer: DialogButtons {
            AppButton {
                variant: "text"
                text: qsTr("qr.actions.cancel")
                onClicked: tableTicketDialog.close()
            }
        }
    }

    AppDialog {
        id: rejectDialog
        objectName: "qrRejectDialog"
        property string uuid
        title: qsTr("qr.reject.title")
        contentItem: AppTextArea {
            id: reason
            objectName: "qrRejectReason"
            placeholderText: qsTr("qr.reject.hint")
            textFormat: TextEdit.PlainText
            implicitHeight: Math.min(contentHeight, 3 * font.pixelSize * 1.4) + topPadding + bottomPadding
        }
        footer: DialogButtons {
            AppButton {
                objectName: "qrRejectConfirm"
                tone: "danger"
                text: qsTr("qr.actions.reject")
                onClicked: {
                    rejectDialog.close()
                    controller.reject(rejectDialog.uuid, reason.text)
                }
            }
            AppButton {
                variant: "text"
                text: qsTr("qr.actions.cancel")
                onClicked: rejectDialog.close()
            }
        }
    }
}
