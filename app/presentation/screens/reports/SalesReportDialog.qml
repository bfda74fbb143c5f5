import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The sales of a range of days for this cash register, as a sheet over the lower part of the
// window; today shows the current shift only. Prints the report it shows.
BottomSheet {
    id: sheet
    scrollArea: scroller
    objectName: "salesReportDialog"

    property alias controller: controller

    height: (parent ? parent.height : 720) * 0.85
    padding: 0
    topPadding: 24

    SalesReportController {
        id: controller
        onFinished: sheet.close()
    }

    readonly property var tones: ({positive: Theme.positive, info: Theme.info, purple: Theme.accentText,
                                   warning: Theme.warning, muted: Theme.muted})

    contentItem: ColumnLayout {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            spacing: 10
            Icon { name: "bar_chart"; size: 26; color: Theme.accentText }
            AppText {
                Layout.fillWidth: true
                text: qsTr("reports.salesReport")
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
            }
            IconButton {
                objectName: "salesReportPrint"
                visible: controller.hasReport
                enabled: !controller.isPrinting
                busy: controller.isPrinting
                iconName: "print"
                iconSize: 24
                Accessible.name: qsTr("reports.printReport")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("reports.printReport")
                onClicked: controller.print()
            }
            IconButton {
                objectName: "salesReportClose"
                iconName: "close"
                iconSize: 24
                Accessible.name: qsTr("common.close")
                onClicked: controller.close()
            }
        }

        // The range; a tap picks another.
        AbstractButton {
            objectName: "salesReportRange"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            padding: 10
            implicitHeight: Math.max(Theme.touchTarget, implicitContentHeight + topPadding + bottomPadding)
            onClicked: picker.openAt(controller.startDay, controller.endDay)
            background: Rectangle {
                radius: Theme.controlRadius
                color: parent.down ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.08) : "transparent"
            }
            contentItem: RowLayout {
                spacing: 10
                Icon { name: "calendar_today"; size: 20; color: Theme.accentText }
                AppText {
                    objectName: "salesReportRangeText"
                    Layout.fillWidth: true
                    text: controller.rangeText
                    font.bold: true
                }
                Icon { name: "expand_more"; size: 22; color: Theme.muted }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: controller.view

            ColumnLayout {
                objectName: "salesReportLoading"
                spacing: 10
                Item { Layout.fillHeight: true }
                BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
                AppText { Layout.alignment: Qt.AlignHCenter; text: qsTr("common.loading"); muted: true }
                Item { Layout.fillHeight: true }
            }

            ColumnLayout {
                objectName: "salesReportError"
                spacing: 12
                Item { Layout.fillHeight: true }
                Icon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 48; color: Theme.error }
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("reports.loadError")
                    wrapMode: Text.WordWrap
                }
                AppButton {
                    objectName: "salesReportRetry"
                    Layout.alignment: Qt.AlignHCenter
                    iconName: "refresh"
                    text: qsTr("common.retry")
                    onClicked: controller.load()
                }
                Item { Layout.fillHeight: true }
            }

            ColumnLayout {
                objectName: "salesReportEmpty"
                spacing: 10
                Item { Layout.fillHeight: true }
                Icon { Layout.alignment: Qt.AlignHCenter; name: "bar_chart"; size: 48; color: Theme.muted }
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("reports.noData")
                    font.bold: true
                    wrapMode: Text.WordWrap
                }
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("reports.noDataHint")
                    muted: true
                    wrapMode: Text.WordWrap
                }
                AppButton {
                    Layout.alignment: Qt.AlignHCenter
                    variant: "outlined"
                    iconName: "calendar_today"
                    text: qsTr("reports.changeDateRange")
                    onClicked: picker.openAt(controller.startDay, controller.endDay)
                }
                Item { Layout.fillHeight: true }
            }

            // The figures above the shifts are the list's header: only the shift cards in sight
            // are made, however many days the range holds.
            ScrollList {
                id: scroller
                objectName: "salesReportContent"
                focus: true
                spacing: 12
                model: RowListModel { rows: controller.shiftCards }
                // A new load shows the report from its start again.
                readonly property bool loading: controller.view === SalesReportController.loading
                onLoadingChanged: if (loading) moved = false

                header: ColumnLayout {
                    width: scroller.width
                    spacing: 0
                    Item { Layout.preferredHeight: 8 }

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20
                        spacing: 12

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            SummaryCard {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                iconName: "payments"
                                title: qsTr("reports.totalSales")
                                value: controller.totalSales
                                tone: Theme.positive
                            }
                            SummaryCard {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                iconName: "receipt"
                                title: qsTr("reports.ticketsCount")
                                value: controller.ticketsCount
                                tone: Theme.info
                            }
                        }

                        SectionHeader { Layout.fillWidth: true; iconName: "percent"; text: qsTr("reports.discountsAndTaxes") }
                        ReportBox {
                            Layout.fillWidth: true
                            Repeater {
                                model: controller.discountRows
                                ReportRow {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    label: qsTr(modelData.key)
                                    value: modelData.value
                                    highlighted: modelData.highlighted
                                }
                            }
                        }

                        SectionHeader { Layout.fillWidth: true; iconName: "account_balance_wallet"; text: qsTr("reports.paymentTypes") }
                        ReportBox {
                            Layout.fillWidth: true
                            Repeater {
                                model: controller.paymentRows
                                PaymentTypeRow {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    iconName: modelData.icon
                                    label: modelData.label || qsTr(modelData.key)
                                    amount: modelData.value
                                    tone: sheet.tones[modelData.tone]
                                }
                            }
                        }

                        SectionHeader { Layout.fillWidth: true; iconName: "savings"; text: qsTr("reports.cashShiftSummary") }
                        ReportBox {
                            Layout.fillWidth: true
                            Repeater {
                                model: controller.cashRows
                                ReportRow {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    label: qsTr(modelData.key)
                                    value: modelData.value
                                    highlighted: modelData.highlighted
                                }
                            }
                        }

                        SectionHeader {
                            Layout.fillWidth: true
                            visible: scroller.count > 0
                            iconName: "history"
                            text: qsTr("reports.shiftBreakdown")
                        }
                    }
                    Item { Layout.preferredHeight: scroller.count > 0 ? scroller.spacing : 0 }
                }

                delegate: ShiftReportCard {
                    required property var row
                    x: 20
                    width: scroller.width - 40
                    shift: row
                }

                footer: Item { width: scroller.width; height: 24 }
            }
        }
    }

    DateRangePicker {
        id: picker
        parent: sheet.parent
        earliest: controller.earliestDay
        latest: controller.latestDay
        onPicked: (first, last) => controller.selectDays(first, last)
    }
}
