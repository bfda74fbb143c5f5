import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The X or Z report of the current shift: the figures, printing, and the Z send on a fiscal
// register.
AppDialog {
    id: dialog
    objectName: "zReportDialog"

    property alias controller: controller
    readonly property var c: controller.content

    width: Math.min(560, (parent ? parent.width : 560) - 32)
    height: (parent ? parent.height : 720) * 0.85

    ZReportController {
        id: controller
        onFinished: dialog.close()
    }

    header: RowLayout {
        spacing: 10
        Item { implicitWidth: 10 }
        Icon {
            name: controller.zReport ? "assignment_turned_in" : "assessment"
            size: 24
            color: Theme.accentText
            Layout.topMargin: 16
        }
        AppText {
            objectName: "zReportTitle"
            Layout.fillWidth: true
            Layout.topMargin: 16
            text: controller.zReport ? qsTr("reports.zReport.title") : qsTr("reports.xReport")
            font.pixelSize: 20
            font.bold: true
        }
        Item {
            Layout.topMargin: 12
            implicitWidth: 40
            implicitHeight: 40
            visible: controller.hasSummary
            HeaderButton {
                objectName: "zReportPrint"
                anchors.centerIn: parent
                visible: !controller.printing
                iconName: "print"
                text: qsTr("reports.printReport")
                showLabel: false
                onClicked: controller.print()
            }
            BusyIndicator {
                anchors.fill: parent
                visible: controller.printing
                running: visible
            }
        }
        HeaderButton {
            objectName: "zReportClose"
            Layout.topMargin: 12
            Layout.rightMargin: 10
            iconName: "close"
            text: qsTr("common.close")
            showLabel: false
            onClicked: controller.dismiss()
        }
    }

    contentItem: StackLayout {
        currentIndex: controller.view
        LoadingView { objectName: "zReportLoading" }
        ColumnLayout {
            objectName: "zReportError"
            spacing: 12
            Item { Layout.fillHeight: true }
            Icon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 40; color: Theme.error }
            AppText { Layout.alignment: Qt.AlignHCenter; text: qsTr("reports.loadError") }
            AppButton {
                objectName: "zReportRetry"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("common.retry")
                onClicked: controller.retry()
            }
            Item { Layout.fillHeight: true }
        }
        ColumnLayout {
            objectName: "zReportEmpty"
            spacing: 12
            Item { Layout.fillHeight: true }
            Icon { Layout.alignment: Qt.AlignHCenter; name: "receipt_long"; size: 40; color: Theme.muted }
            AppText {
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: controller.summaryMissing ? qsTr("reports.shiftSummaryMissing") : qsTr("reports.noData")
            }
            Item { Layout.fillHeight: true }
        }
        ScrollArea {
            id: figures
            objectName: "zReportContent"
            focus: true
            contentHeight: body.implicitHeight
            ColumnLayout {
                id: body
                x: figures.gutterStart
                width: figures.width - figures.gutter
                spacing: 12
                AppCard {
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        ZReportRow { Layout.fillWidth: true; label: qsTr("reports.shiftId"); value: dialog.c.shiftId || "" }
                        ZReportRow { Layout.fillWidth: true; label: qsTr("reports.startTime"); value: dialog.c.startTime || "" }
                        ZReportRow {
                            Layout.fillWidth: true
                            visible: (dialog.c.endTime || "").length > 0
                            label: qsTr("reports.endTime")
                            value: dialog.c.endTime || ""
                        }
                    }
                }
                AppText { text: qsTr("reports.summary"); font.bold: true; color: Theme.accentText }
                RowLayout {
                    Layout.fillWidth: true
                    ZReportSummaryCard { title: qsTr("reports.totalSales"); value: dialog.c.totalSales || ""; iconName: "payments"; tint: Theme.positive }
                    ZReportSummaryCard { title: qsTr("reports.ticketsCount"); value: dialog.c.ticketsCount || ""; iconName: "receipt"; tint: Theme.info }
                }
                RowLayout {
                    Layout.fillWidth: true
                    ZReportSummaryCard { title: qsTr("reports.cashSales"); value: dialog.c.cashSales || ""; iconName: "money"; tint: Theme.positive }
                    ZReportSummaryCard { title: qsTr("reports.cardSales"); value: dialog.c.cardSales || ""; iconName: "credit_card"; tint: Theme.info }
                }
                RowLayout {
                    objectName: "zReportRefunds"
                    Layout.fillWidth: true
                    visible: dialog.c.refunds === true
                    ZReportSummaryCard { title: qsTr("reports.refundCash"); value: dialog.c.refundCash || ""; iconName: "undo"; tint: Theme.warning }
                    ZReportSummaryCard { title: qsTr("reports.refundCard"); value: dialog.c.refundCard || ""; iconName: "undo"; tint: Theme.warning }
                }
                ZReportSummaryCard {
                    visible: dialog.c.refunds === true
                    title: qsTr("reports.turnover"); value: dialog.c.turnover || ""; iconName: "sync_alt"; tint: Theme.accentText
                }
                AppCard {
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        ZReportRow { Layout.fillWidth: true; label: qsTr("reports.totalTax"); value: dialog.c.totalTax || "" }
                        ZReportRow { Layout.fillWidth: true; label: qsTr("reports.totalDiscount"); value: dialog.c.totalDiscount || "" }
                    }
                }
                AppText { text: qsTr("reports.paymentBreakdown"); font.bold: true; color: Theme.accentText }
                AppCard {
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        ZReportRow { Layout.fillWidth: true; label: qsTr("reports.cashPayments"); value: dialog.c.cashPayments || "" }
                        ZReportRow { Layout.fillWidth: true; label: qsTr("reports.cardPayments"); value: dialog.c.cardPayments || "" }
                        ZReportRow { Layout.fillWidth: true; label: qsTr("reports.qrPayments"); value: dialog.c.qrPayments || "" }
                        ZReportRow { Layout.fillWidth: true; label: qsTr("reports.institutionPay"); value: dialog.c.institutionPay || "" }
                        ZReportRow {
                            objectName: "zReportOtherPayments"
                            visible: (dialog.c.otherPayments || "").length > 0
                            Layout.fillWidth: true
                            label: dialog.c.otherPaymentsLabel || ""
                            value: dialog.c.otherPayments || ""
                        }
                    }
                }
                AppText { text: qsTr("reports.cashMovement"); font.bold: true; color: Theme.accentText }
                AppCard {
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        LayoutRepeater {
                            model: dialog.c.cashMovement || []
                            delegate: ZReportRow {
                                required property var modelData
                                Layout.fillWidth: true
                                label: modelData.label
                                value: modelData.value
                            }
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: balance.implicitHeight + 24
                    radius: Theme.controlRadius
                    color: "transparent"
                    border.color: Theme.accent
                    border.width: 2
                    ZReportRow {
                        id: balance
                        objectName: "zReportCashBalance"
                        anchors.fill: parent
                        anchors.margins: 12
                        highlighted: true
                        label: qsTr("reports.cashBalance")
                        value: dialog.c.cashBalance || ""
                    }
                }
                // The cash counted at the close and its difference from the balance.
                AppCard {
                    objectName: "zReportCashCounted"
                    visible: (dialog.c.cashCounted || []).length > 0
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        LayoutRepeater {
                            model: dialog.c.cashCounted || []
                            delegate: ZReportRow {
                                required property var modelData
                                required property int index
                                objectName: "zReportCounted" + index
                                Layout.fillWidth: true
                                highlighted: index === 0
                                label: modelData.label
                                value: modelData.value
                            }
                        }
                    }
                }
            }
        }
    }

    footer: Item {
        implicitHeight: controller.sendBar ? sendButton.implicitHeight + 32 : 0
        visible: controller.sendBar
        AppButton {
            id: sendButton
            objectName: "zReportSend"
            anchors.fill: parent
            anchors.margins: 16
            enabled: !controller.sending
            iconName: "send"
            text: controller.sending ? qsTr("reports.sending") : qsTr("reports.sendToFiscal")
            onClicked: controller.send()
        }
    }

    // Open tickets keep the Z report back.
    AppDialog {
        objectName: "zReportOpenTickets"
        parent: dialog.parent
        visible: controller.question === ZReportController.OpenTickets
        title: qsTr("reports.openTicketsTitle")
        onClosed: controller.answer(false)
        // The text takes the dialog's width; it does not widen the dialog.
        contentItem: Item {
            implicitHeight: ticketsMessage.implicitHeight
            AppText {
                id: ticketsMessage
                width: parent.width
                text: I18n.fill(qsTr("reports.openTicketsMessage"), {count: controller.openTickets})
                wrapMode: Text.WordWrap
            }
        }
        footer: DialogButtons {
            AppButton {
                objectName: "zReportUnderstood"
                text: qsTr("common.understood")
                onClicked: controller.answer(false)
            }
        }
    }

    AppDialog {
        objectName: "zReportConfirm"
        parent: dialog.parent
        visible: controller.question === ZReportController.Confirm
        onClosed: controller.answer(false)
        header: null
        // The texts take the dialog's width; they do not widen the dialog.
        contentItem: Item {
            implicitHeight: confirmColumn.implicitHeight
            Column {
                id: confirmColumn
                width: parent.width
                spacing: 8
                AppText {
                    width: parent.width
                    text: qsTr("reports.confirmZReport")
                    font.pixelSize: 20
                    font.bold: true
                    wrapMode: Text.WordWrap
                }
                AppText {
                    width: parent.width
                    text: qsTr("reports.confirmZReportMessage")
                    wrapMode: Text.WordWrap
                }
            }
        }
        // One row: a wrapping button row loops on its height here.
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "zReportConfirmCancel"
                Layout.bottomMargin: 16
                variant: "text"
                text: qsTr("common.cancel")
                onClicked: controller.answer(false)
            }
            AppButton {
                objectName: "zReportConfirmSend"
                Layout.rightMargin: 16
                Layout.bottomMargin: 16
                text: qsTr("reports.sendReport")
                onClicked: controller.answer(true)
            }
        }
    }
}
