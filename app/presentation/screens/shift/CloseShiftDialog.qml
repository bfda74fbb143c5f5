import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Closes the till's cash-register shift once nothing blocks it: the shift, the blocking checks,
// the cash counted, a comment and the reports to print. A tap outside does not close it.
AppDialog {
    id: dialog
    objectName: "closeShiftDialog"

    property alias controller: controller

    closePolicy: Popup.CloseOnEscape
    width: Math.min(540, (parent ? parent.width : 540) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 720) - 32)

    CloseShiftController {
        id: controller
        onFinished: dialog.close()
    }

    readonly property bool full: controller.allowed
    readonly property color green: "#2E7D32"
    readonly property color orange: "#EF6C00"
    readonly property color blue: "#1E88E5"

    header: RowLayout {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 10
        Item { width: 10 }
        Label {
            text: dialog.full ? "\u25A0" : "\u26D4"
            font.pixelSize: 20
            color: Theme.error
            Layout.topMargin: 18
        }
        Label {
            objectName: "closeShiftTitle"
            text: dialog.full ? qsTr("shift.closeShift") : qsTr("shift.notAllowedTitle")
            font.pixelSize: 20
            font.bold: true
            color: Theme.onSurface
            elide: Text.ElideRight
            Layout.topMargin: 18
        }
        Rectangle {
            objectName: "closeShiftFiscalLabel"
            visible: dialog.full && controller.fiscal
            radius: 10
            color: dialog.green
            implicitWidth: fiscalLabel.implicitWidth + 16
            implicitHeight: 22
            Layout.topMargin: 18
            Label {
                id: fiscalLabel
                anchors.centerIn: parent
                text: "\u2261 " + qsTr("shift.fiscal.label")
                font.pixelSize: 12
                color: "white"
            }
        }
        Item { Layout.fillWidth: true }
    }

    contentItem: Flickable {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: body
            width: parent.width
            spacing: 12

            Label {
                visible: !dialog.full
                width: parent.width
                text: qsTr("permissions.noOpenShift")
                wrapMode: Text.WordWrap
                color: Theme.onSurface
            }

            // The shift.
            Rectangle {
                visible: dialog.full
                width: parent.width
                implicitHeight: shiftBox.implicitHeight + 20
                radius: Theme.controlRadius
                color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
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
                        Label { text: qsTr("common.loading"); color: Theme.onSurface }
                    }
                    Label {
                        visible: !controller.refreshing && !controller.hasShift
                        text: qsTr("shift.noShiftInfo")
                        color: Theme.onSurface
                    }
                    Label {
                        objectName: "closeShiftId"
                        visible: !controller.refreshing && controller.hasShift
                        text: I18n.fill(qsTr("shift.shiftId"), { id: controller.shiftId })
                        font.bold: true
                        color: Theme.onSurface
                    }
                    Label {
                        visible: !controller.refreshing && controller.hasShift
                        text: I18n.fill(qsTr("shift.openedAt"), { time: controller.openedAt })
                        color: Theme.onSurface
                        opacity: 0.8
                    }
                    Label {
                        objectName: "closeShiftZLine"
                        visible: !controller.refreshing && controller.hasShift && controller.fiscal
                        text: controller.zReportFiled ? "\u2714 " + qsTr("reports.zReport.sent")
                                                      : "\u2716 " + qsTr("reports.zReport.notSent")
                        color: controller.zReportFiled ? dialog.green : dialog.orange
                    }
                }
            }

            ShiftNoticeCard {
                objectName: "checkingTicketsCard"
                visible: dialog.full && controller.ticketsLoading
                width: parent.width
                tint: dialog.blue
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
                    text: (controller.syncing ? "\u231B " : "\u21BB ") + qsTr("sync.panel.syncNow")
                    onClicked: controller.sendPendingNow()
                }
            }
            ShiftNoticeCard {
                objectName: "zReportCard"
                visible: dialog.full && controller.fiscal && !controller.zReportFiled
                width: parent.width
                tint: dialog.orange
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

            Label {
                visible: dialog.full
                width: parent.width
                text: controller.fiscal ? qsTr("shift.fiscal.closeInstructions") : qsTr("shift.closeShiftInstructions")
                wrapMode: Text.WordWrap
                font.pixelSize: 14
                color: Theme.onSurface
                opacity: 0.8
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
                Label { text: "\u270E " + qsTr("shift.comment"); font.pixelSize: 14; color: Theme.onSurface; opacity: 0.8 }
                TextArea {
                    objectName: "closeShiftComment"
                    width: parent.width
                    placeholderText: qsTr("shift.commentOptional")
                    wrapMode: TextEdit.Wrap
                    color: Theme.onSurface
                    enabled: !controller.blocked
                    onTextChanged: {
                        if (text.length > 200) text = text.substring(0, 200)
                        else if (lineCount > 2) text = controller.comment
                        else controller.comment = text
                    }
                    background: Rectangle {
                        implicitHeight: 56
                        radius: Theme.controlRadius
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.fieldBorder
                    }
                }
            }

            CheckDelegate {
                objectName: "logoutAfterClose"
                visible: dialog.full
                width: parent.width
                enabled: !controller.blocked
                checked: controller.logoutAfterClose
                onToggled: controller.logoutAfterClose = checked
                contentItem: Column {
                    Label { text: qsTr("shift.logoutAfterClose"); color: Theme.onSurface }
                    Label { text: qsTr("shift.logoutAfterCloseDesc"); font.pixelSize: 12; color: Theme.onSurface; opacity: 0.65 }
                }
            }
            CheckDelegate {
                objectName: "printZReport"
                visible: dialog.full
                width: parent.width
                enabled: !controller.blocked
                text: qsTr("shift.printZReport")
                checked: controller.printZReport
                onToggled: controller.printZReport = checked
            }
            CheckDelegate {
                objectName: "printSalesReport"
                visible: dialog.full
                width: parent.width
                enabled: !controller.blocked
                text: qsTr("shift.printSalesReport")
                checked: controller.printSalesReport
                onToggled: controller.printSalesReport = checked
            }
        }
    }

    footer: RowLayout {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 8
        Item { Layout.fillWidth: true }
        AppButton {
            objectName: dialog.full ? "closeShiftCancel" : "closeShiftNotAllowedClose"
            variant: "text"
            text: dialog.full ? qsTr("common.cancel") : qsTr("common.close")
            enabled: !controller.closing
            onClicked: controller.cancel()
            Layout.bottomMargin: 16
        }
        AppButton {
            id: closeButton
            objectName: "closeShiftSubmit"
            visible: dialog.full
            enabled: !controller.closing && !controller.blocked
            text: controller.closing ? qsTr("common.closing") : "\u25A0 " + qsTr("shift.closeShift")
            onClicked: controller.submit()
            Layout.bottomMargin: 16
            Layout.rightMargin: 16
            background: Rectangle {
                implicitWidth: 96
                implicitHeight: 44
                radius: Theme.controlRadius
                color: controller.blocked ? "#9E9E9E" : Theme.error
                opacity: closeButton.down ? 0.8 : 1
            }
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
        contentItem: Label {
            text: qsTr("shift.fiscal.zReportWhereTo")
            wrapMode: Text.WordWrap
            color: Theme.onSurface
        }
        footer: RowLayout {
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "zReportCancel"
                variant: "text"
                text: qsTr("common.cancel")
                onClicked: controller.answerZReport(false)
                Layout.bottomMargin: 16
            }
            AppButton {
                objectName: "zReportGoToReports"
                text: qsTr("shift.fiscal.goToReports")
                onClicked: controller.answerZReport(true)
                Layout.bottomMargin: 16
                Layout.rightMargin: 16
            }
        }
    }
}
