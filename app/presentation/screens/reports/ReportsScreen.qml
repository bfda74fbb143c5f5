import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The reports of the till on one full-window page: the shift banner, the sales, Z and X
// reports, the card terminal's reports while one is connected, and the quick figures.
AppDialog {
    id: page
    objectName: "reportsScreen"

    property alias controller: controller

    closePolicy: Popup.CloseOnEscape
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    topPadding: 0
    background: Rectangle { color: Theme.background }

    ReportsScreenController {
        id: controller
        onFinished: page.close()
    }

    header: Rectangle {
        implicitHeight: 60
        color: Theme.surface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            spacing: 10
            IconButton {
                objectName: "reportsClose"
                iconName: "close"
                iconSize: 24
                Accessible.name: qsTr("common.close")
                onClicked: controller.close()
            }
            Icon { name: "assessment"; size: 26; color: Theme.accentText }
            AppText {
                Layout.fillWidth: true
                text: qsTr("reports.title")
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
            }
        }
    }

    contentItem: Flickable {
        id: scroller
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: Math.max(24, (scroller.width - width) / 2)
            y: 24
            width: Math.min(960, scroller.width - 48)
            spacing: 14

            // The shift banner: green with the open shift, else a hint to open one.
            Rectangle {
                objectName: controller.shiftOpen ? "reportsShiftBanner" : "reportsNoShiftBanner"
                Layout.fillWidth: true
                implicitHeight: banner.implicitHeight + 28
                radius: Theme.cardRadius
                readonly property color tone: controller.shiftOpen ? Theme.positive : Theme.accent
                color: Qt.rgba(tone.r, tone.g, tone.b, Theme.dark ? 0.22 : 0.12)
                border.color: tone
                border.width: 1
                RowLayout {
                    id: banner
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 14
                    Icon {
                        name: controller.shiftOpen ? "check_circle" : "warning"
                        size: 32
                        color: parent.parent.tone
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText {
                            Layout.fillWidth: true
                            text: controller.shiftOpen ? qsTr("shift.shiftOpen") : qsTr("shift.noOpenShift")
                            font.pixelSize: 17
                            font.bold: true
                            wrapMode: Text.WordWrap
                        }
                        // The shift whose X and Z the cards open: the open one or the one closed last.
                        AppText {
                            objectName: "reportsShiftHint"
                            Layout.fillWidth: true
                            text: controller.shiftOpen ? I18n.fill(qsTr("shift.shiftId"), {id: controller.shiftId})
                                  : controller.hasShift ? I18n.fill(qsTr("reports.closedShiftHint"), {id: controller.shiftId})
                                  : qsTr("reports.openShiftHint")
                            wrapMode: Text.WordWrap
                        }
                        AppText {
                            objectName: "reportsStartedAt"
                            Layout.fillWidth: true
                            visible: controller.shiftOpen && controller.startedAt.length > 0
                            text: controller.startedAt
                            muted: true
                        }
                    }
                }
            }

            SectionHeader {
                Layout.fillWidth: true
                Layout.topMargin: 8
                iconName: "description"
                text: qsTr("reports.availableReports")
            }
            ReportCard {
                objectName: "reportsSalesCard"
                Layout.fillWidth: true
                iconName: "bar_chart"
                tone: Theme.positive
                text: qsTr("reports.salesReport")
                description: qsTr("reports.salesReportDesc")
                onClicked: controller.openSalesReport()
            }
            ReportCard {
                objectName: "reportsZCard"
                Layout.fillWidth: true
                enabled: controller.hasShift
                iconName: "receipt_long"
                tone: Theme.error
                text: qsTr("reports.zReport.title")
                description: qsTr(controller.zDescriptionKey)
                onClicked: controller.openZReport()
            }
            ReportCard {
                objectName: "reportsXCard"
                Layout.fillWidth: true
                enabled: controller.hasShift
                iconName: "receipt"
                tone: Theme.info
                text: qsTr("reports.xReport")
                description: qsTr("reports.xReportDesc")
                onClicked: controller.openXReport()
            }

            ColumnLayout {
                objectName: "reportsTerminalSection"
                Layout.fillWidth: true
                visible: controller.terminalConnected
                spacing: 14
                SectionHeader {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    iconName: "point_of_sale"
                    text: qsTr("reports.posTerminalReports")
                }
                ReportCard {
                    objectName: "reportsPosXCard"
                    Layout.fillWidth: true
                    iconName: "account_balance_wallet"
                    tone: Theme.info
                    text: qsTr("reports.posXBalance")
                    description: qsTr("reports.posXBalanceDesc")
                    onClicked: controller.terminalXReport()
                }
                ReportCard {
                    objectName: "reportsPosTotalCard"
                    Layout.fillWidth: true
                    iconName: "summarize"
                    tone: Theme.warning
                    text: qsTr("reports.posTotalReport")
                    description: qsTr("reports.posTotalReportDesc")
                    onClicked: controller.terminalTotalReport()
                }
            }

            SectionHeader {
                Layout.fillWidth: true
                Layout.topMargin: 8
                iconName: "insights"
                text: qsTr("reports.quickStats")
            }
            // As many columns of tiles at most 280 wide as fit.
            GridLayout {
                objectName: "reportsQuickStats"
                Layout.fillWidth: true
                visible: controller.shiftOpen
                columns: Math.max(1, Math.min(4, Math.floor((body.width + 12) / (280 + 12))))
                columnSpacing: 12
                rowSpacing: 12
                StatCard {
                    objectName: "reportsDuration"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 280
                    iconName: "timer"
                    label: qsTr("reports.tryvalist")
                    value: controller.durationText
                    tone: controller.durationLong ? Theme.error : Theme.info
                }
                StatCard {
                    objectName: "reportsStartTime"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 280
                    iconName: "schedule"
                    label: qsTr("reports.startTime")
                    value: controller.startTimeText
                    tone: Theme.positive
                }
                StatCard {
                    objectName: "reportsZStatus"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 280
                    iconName: "fact_check"
                    label: qsTr("reports.zReportStatus")
                    value: controller.zReportFiled ? qsTr("reports.filed") : qsTr("reports.pending")
                    tone: controller.zReportFiled ? Theme.positive : Theme.warning
                }
                StatCard {
                    objectName: "reportsStatus"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 280
                    iconName: "info"
                    label: qsTr("reports.status")
                    value: qsTr(controller.statusKey)
                    tone: Theme.accentText
                }
            }
            ColumnLayout {
                objectName: "reportsNoStats"
                Layout.fillWidth: true
                visible: !controller.shiftOpen
                spacing: 8
                Icon { Layout.alignment: Qt.AlignHCenter; name: "info"; size: 36; color: Theme.muted }
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("reports.openShiftForStats")
                    muted: true
                    wrapMode: Text.WordWrap
                }
            }
        }
    }

    // The question before the terminal's total report; tapping away answers no.
    AppDialog {
        id: confirm
        objectName: "reportsTotalConfirm"
        parent: page.parent
        property bool answered: false
        visible: controller.confirmOpen
        title: qsTr("reports.posTotalReport")
        onAboutToShow: answered = false
        onClosed: if (!answered) { answered = true; controller.answerTotalReport(false) }
        function reply(yes) {
            answered = true
            controller.answerTotalReport(yes)
        }
        contentItem: AppText {
            text: qsTr("reports.posTotalReportConfirm")
            wrapMode: Text.WordWrap
        }
        footer: DialogButtons {
            AppButton {
                objectName: "reportsTotalConfirmYes"
                text: qsTr("common.confirm")
                onClicked: confirm.reply(true)
            }
            AppButton {
                objectName: "reportsTotalConfirmNo"
                variant: "text"
                text: qsTr("common.cancel")
                onClicked: confirm.reply(false)
            }
        }
    }
}
