import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Closes the till's cash-register shift once nothing blocks it: the shift, the blocking checks,
// the cash counted, a comment and the reports to print. A tap outside does not close it, nor
// Escape while the shift is being closed.
AppDialog {
    id: dialog
    objectName: "closeShiftDialog"

    property alias controller: controller

    closePolicy: controller.closing ? Popup.NoAutoClose : Popup.CloseOnEscape
    width: Math.min(540, (parent ? parent.width : 540) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 720) - 32)

    CloseShiftController {
        id: controller
        onFinished: dialog.close()
    }

    readonly property bool full: controller.allowed

    header: RowLayout {
        spacing: 10
        Item { implicitWidth: 10 }
        Icon {
            name: dialog.full ? "stop_circle" : "block"
            size: 24
            color: Theme.error
            Layout.topMargin: 18
        }
        AppText {
            objectName: "closeShiftTitle"
            Layout.fillWidth: true
            Layout.topMargin: 18
            text: dialog.full ? qsTr("shift.closeShift") : qsTr("shift.notAllowedTitle")
            font.pixelSize: 20
            font.bold: true
            elide: Text.ElideRight
        }
        StatusBadge {
            objectName: "closeShiftFiscalLabel"
            visible: dialog.full && controller.fiscal
            icon: "receipt_long"
            text: qsTr("shift.fiscal.label")
            ink: Theme.positive
            Layout.topMargin: 18
            Layout.rightMargin: 20
        }
    }

    contentItem: ScrollArea {
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight

        Column {
            id: body
            width: parent.width
            spacing: 12

            AppText {
                visible: !dialog.full
                width: parent.width
                text: qsTr("permissions.noOpenShift")
                wrapMode: Text.WordWrap
            }

            // The shift.
            Rectangle {
                visible: dialog.full
                width: parent.width
                implicitHeight: shiftBox.implicitHeight + 20
                radius: Theme.controlRadius
                color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.05)
                Column {
                    id: shiftBox
                    x: 12
                    y: 10
                    width: parent.width - 24
                    spacing: 4
                    Row {
                        visible: controller.refreshing
                        spacing: 8
                        BusyIndicator { width: 20; height: 20; running: controller.refreshing }
                        AppText { text: qsTr("common.loading") }
                    }
                    AppText {
                        width: parent.width
                        visible: !controller.refreshing && !controller.hasShift
                        text: qsTr("shift.noShiftInfo")
                    }
                    AppText {
                        objectName: "closeShiftId"
                        width: parent.width
                        visible: !controller.refreshing && controller.hasShift
                        text: I18n.fill(qsTr("shift.shiftId"), { id: controller.shiftId })
                        font.bold: true
                    }
                    AppText {
                        width: parent.width
                        visible: !controller.refreshing && controller.hasShift
                        text: I18n.fill(qsTr("shift.openedAt"), { time: controller.openedAt })
                        muted: true
                    }
                    Row {
                        objectName: "closeShiftZLine"
                        width: parent.width
                        spacing: 4
                        visible: !controller.refreshing && controller.hasShift && controller.fiscal
                        Icon {
                            name: controller.zReportFiled ? "check_circle" : "cancel"
                            size: 18
                            color: zLine.color
                        }
                        AppText {
                            id: zLine
                            width: parent.width - 22
                            text: controller.zReportFiled ? qsTr("reports.zReport.sent") : qsTr("reports.zReport.notSent")
                            color: controller.zReportFiled ? Theme.positive : Theme.warning
                        }
                    }
                }
            }

            ShiftNoticeCard {
                objectName: "checkingTicketsCard"
                visible: dialog.full && controller.ticketsLoading
                width: parent.width
                tint: Theme.info
                busy: true
                title: qsTr("shift.checkingOpenTickets")
                text: qsTr("shift.pleaseWait")
            }
            ShiftNoticeCard {
                objectName: "openTicketsCard"
                visible: dialog.full && !controller.ticketsLoading && controller.openTickets > 0
                width: parent.width
                title: I18n.fill(qsTr("shift.hasOpenTickets"), { count: controller.openTickets })
                text: qsTr("shift.closeOpenTicketsHint")
                // Each open ticket by its number; a tap opens it in the ticket panel. A grid of a
                // few lines that scrolls on: only the buttons in sight are made.
                GridView {
                    id: openTickets
                    objectName: "openTicketList"
                    readonly property real widest: probe.implicitWidth + 8
                    // More than three lines scroll, with a bar beside them.
                    readonly property bool scrolls: Math.ceil(count / Math.max(1, Math.floor(width / widest))) > 3
                    readonly property int lines: Math.ceil(count / Math.max(1, Math.floor(width / cellWidth)))
                    width: parent.width
                    height: Math.min(lines * cellHeight - 8, 3.5 * cellHeight)
                    // Every number takes the room of the widest, clear of the bar while there is one.
                    cellWidth: Math.min(width - (scrolls ? openTicketsBar.width + 4 : 0), widest)
                    cellHeight: probe.implicitHeight + 8
                    clip: true
                    interactive: scrolls
                    boundsBehavior: Flickable.StopAtBounds
                    model: RowListModel { rows: controller.openTicketList; keyName: "id" }
                    ScrollBar.vertical: ScrollBar {
                        id: openTicketsBar
                        policy: openTickets.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                    }
                    delegate: AppButton {
                        required property var row
                        objectName: "openTicketButton"
                        width: Math.min(implicitWidth, openTickets.cellWidth - 8)
                        variant: "outlined"
                        iconName: "receipt_long"
                        textFormat: Text.PlainText
                        text: I18n.fill(qsTr("ticketPanel.ticketNumber"), { number: row.number })
                        onClicked: controller.openTicket(row.id)
                    }
                    AppButton {
                        id: probe
                        visible: false
                        variant: "outlined"
                        iconName: "receipt_long"
                        textFormat: Text.PlainText
                        // Wide letters: no number of that length is wider.
                        text: I18n.fill(qsTr("ticketPanel.ticketNumber"), { number: "W".repeat(controller.longestTicketNumber) })
                    }
                }
            }
            ShiftNoticeCard {
                objectName: "pendingTicketsCard"
                visible: dialog.full && controller.pendingCount > 0
                width: parent.width
                title: I18n.fill(qsTr("shift.hasPendingTickets"), { count: controller.pendingCount })
                text: qsTr("shift.pendingTicketsHint")
                AppButton {
                    objectName: "syncNowButton"
                    variant: "outlined"
                    enabled: controller.canSyncNow
                    iconName: controller.syncing ? "hourglass_top" : "sync"
                    text: qsTr("sync.panel.syncNow")
                    onClicked: controller.sendPendingNow()
                }
            }
            // Sales that cannot go wait for a choice here; the shift closes once none waits.
            SalesThatCannotGo {
                objectName: "closeShiftCannotGo"
                width: parent.width
                visible: dialog.full && count > 0
            }
            ShiftNoticeCard {
                objectName: "zReportCard"
                visible: dialog.full && controller.fiscal && !controller.zReportFiled
                width: parent.width
                tint: Theme.warning
                title: qsTr("shift.fiscal.sendZReportFirst")
                text: qsTr("shift.fiscal.closeInstructions")
            }
            ShiftNoticeCard {
                objectName: "cashierKeyCard"
                visible: dialog.full && controller.fiscal && !controller.cashierKeyForAll
                width: parent.width
                title: I18n.fill(qsTr("shift.fiscal.noCashierKeyForClose"), { name: controller.staffName })
                text: I18n.fill(qsTr("shift.fiscal.noCashierKeyWarning"),
                                { action: qsTr("shift.fiscal.closeShiftAction"), name: controller.staffName })
            }

            AppText {
                visible: dialog.full
                width: parent.width
                text: controller.fiscal ? qsTr("shift.fiscal.closeInstructions") : qsTr("shift.closeShiftInstructions")
                wrapMode: Text.WordWrap
                muted: true
            }

            ShiftAmountField {
                objectName: "endSum"
                visible: dialog.full
                width: parent.width
                filterSource: controller
                label: qsTr("shift.endingCash")
                helper: qsTr("shift.endingCashHelper")
                currency: controller.currencySymbol
                errorKey: controller.endSumError
                dimmed: controller.blocked
                enabled: !controller.blocked
                onEdited: (value) => controller.endSum = value
            }

            Column {
                visible: dialog.full
                width: parent.width
                spacing: 4
                Row {
                    width: parent.width
                    spacing: 4
                    Icon { name: "edit_note"; size: 18; color: Theme.muted }
                    AppText { width: parent.width - 22; text: qsTr("shift.comment") }
                }
                AppTextArea {
                    objectName: "closeShiftComment"
                    width: parent.width
                    placeholderText: qsTr("shift.commentOptional")
                    enabled: !controller.blocked
                    onTextChanged: {
                        if (text.length > 200) text = text.substring(0, 200)
                        else if (lineCount > 2) text = controller.comment
                        else controller.comment = text
                    }
                }
            }

            AppCheckRow {
                objectName: "logoutAfterClose"
                visible: dialog.full
                width: parent.width
                enabled: !controller.blocked
                text: qsTr("shift.logoutAfterClose")
                description: qsTr("shift.logoutAfterCloseDesc")
                checked: controller.logoutAfterClose
                onToggled: controller.logoutAfterClose = checked
            }
            AppCheckRow {
                objectName: "printZReport"
                visible: dialog.full
                width: parent.width
                enabled: !controller.blocked
                text: qsTr("shift.printZReport")
                checked: controller.printZReport
                onToggled: controller.printZReport = checked
            }
            AppCheckRow {
                objectName: "printSalesReport"
                visible: dialog.full
                width: parent.width
                enabled: !controller.blocked
                text: qsTr("shift.printSalesReport")
                checked: controller.printSalesReport
                onToggled: controller.printSalesReport = checked
            }
            RowLayout {
                objectName: "closeShiftPrinterWait"
                visible: controller.printerWait.length > 0
                width: parent.width
                spacing: 8
                BusyIndicator { Layout.preferredWidth: 20; Layout.preferredHeight: 20; running: parent.visible }
                AppText {
                    Layout.fillWidth: true
                    text: controller.printerWait
                    wrapMode: Text.WordWrap
                    muted: true
                }
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            id: closeButton
            objectName: "closeShiftSubmit"
            visible: dialog.full
            enabled: !controller.closing && !controller.blocked
            tone: "danger"
            iconName: controller.closing ? "" : "stop_circle"
            text: controller.closing ? qsTr("common.closing") : qsTr("shift.closeShift")
            onClicked: controller.submit()
            BusyIndicator {
                visible: controller.closing
                running: controller.closing
                width: 20
                height: 20
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        AppButton {
            objectName: dialog.full ? "closeShiftCancel" : "closeShiftNotAllowedClose"
            variant: "text"
            text: dialog.full ? qsTr("common.cancel") : qsTr("common.close")
            enabled: !controller.closing
            onClicked: controller.cancel()
        }
    }

    // "Send the Z report first": cancel, or go to the reports.
    AppDialog {
        id: zQuestion
        objectName: "zReportQuestion"
        parent: dialog.parent
        visible: controller.zQuestionOpen
        closePolicy: Popup.NoAutoClose
        title: qsTr("shift.fiscal.sendZReportFirst")
        onClosed: controller.answerZReport(false)
        contentItem: AppText {
            text: qsTr("shift.fiscal.zReportWhereTo")
            wrapMode: Text.WordWrap
        }
        footer: DialogButtons {
            AppButton {
                objectName: "zReportGoToReports"
                text: qsTr("shift.fiscal.goToReports")
                onClicked: controller.answerZReport(true)
            }
            AppButton {
                objectName: "zReportCancel"
                variant: "text"
                text: qsTr("common.cancel")
                onClicked: controller.answerZReport(false)
            }
        }
    }
}
