import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Tab 7: the shift card, then operations, session, settings and account, and the version at
// the foot. The dashboard, delivery and site entries only below 600 px of window width, where
// the phone layout's bar has no place for them.
Item {
    id: tab
    objectName: "moreTab"

    readonly property bool narrow: (Window.window ? Window.window.width : width) < 600

    MoreTabController {
        id: more
        host: tab
    }

    component Section: SectionHeader {
        Layout.fillWidth: true
        Layout.topMargin: 8
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: Math.max(16, (scroller.width - width) / 2)
            y: 16
            width: Math.min(720, scroller.width - 32)
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                TintBadge { iconName: "apps"; tone: Theme.accentText }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    AppText { Layout.fillWidth: true; text: qsTr("more.title"); font.pixelSize: 22; font.bold: true; elide: Text.ElideRight }
                    AppText { Layout.fillWidth: true; text: qsTr("more.subtitle"); muted: true; wrapMode: Text.Wrap }
                }
            }

            ShiftCard {
                Layout.fillWidth: true
                Layout.topMargin: 8
                model: more
            }

            Section { iconName: "work"; text: qsTr("more.operations") }
            MenuEntry {
                objectName: "moreDashboard"
                visible: tab.narrow
                iconName: "dashboard"
                title: qsTr("home.dashboard")
                subtitle: qsTr("more.dashboardDesc")
                onClicked: more.selectTab(0)
            }
            MenuEntry {
                objectName: "moreDelivery"
                visible: tab.narrow
                iconName: "delivery_dining"
                title: qsTr("delivery.title")
                subtitle: qsTr("more.deliveryDesc")
                badge: more.deliveryCount
                onClicked: more.selectTab(5)
            }
            MenuEntry {
                objectName: "moreSite"
                visible: tab.narrow
                iconName: "language"
                title: qsTr("home.site")
                subtitle: qsTr("more.siteDesc")
                badge: more.siteCount
                onClicked: more.selectTab(8)
            }
            MenuEntry {
                objectName: "moreBookings"
                iconName: "event"
                title: qsTr("bookings.title")
                subtitle: qsTr("bookings.manageReservations")
                onClicked: more.bookings()
            }
            MenuEntry {
                objectName: "moreReports"
                iconName: "bar_chart"
                title: qsTr("reports.title")
                subtitle: qsTr("reports.viewReports")
                onClicked: more.reports()
            }
            MenuEntry {
                objectName: "morePrinters"
                iconName: "print"
                tone: more.printerConnected ? Theme.positive : Theme.warning
                title: qsTr("printer.printerSettings")
                Accessible.name: qsTr("printer.printerSettings")
                status: RowLayout {
                    spacing: 6
                    Rectangle {
                        visible: more.printerConnected
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: Theme.positive
                    }
                    AppText {
                        objectName: "morePrinterStatus"
                        Layout.fillWidth: true
                        text: !more.printerConnected ? qsTr("printer.noPrinterConnected")
                              : more.printerName !== "" ? more.printerName : qsTr("printer.connected")
                        textFormat: Text.PlainText
                        muted: !more.printerConnected
                        font.pixelSize: 13
                        // A long status takes a second line on a phone.
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                onClicked: more.printers()
                AppButton {
                    objectName: "moreTestPrint"
                    visible: more.printerConnected
                    variant: "outlined"
                    iconName: "print"
                    text: tab.width < 420 ? "" : qsTr("printer.testPrint")
                    Accessible.name: qsTr("printer.testPrint")
                    font.pixelSize: 13
                    leftPadding: 10
                    rightPadding: 10
                    onClicked: more.testPrint()
                }
            }
            MenuEntry {
                objectName: "moreTerminal"
                iconName: "credit_card"
                tone: more.terminalConnected ? Theme.positive : Theme.warning
                title: qsTr("posTerminal.title")
                status: RowLayout {
                    spacing: 6
                    Rectangle {
                        visible: more.terminalConnected
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: Theme.positive
                    }
                    AppText {
                        objectName: "moreTerminalStatus"
                        Layout.fillWidth: true
                        text: !more.terminalConnected ? qsTr("posTerminal.noPosTerminalConnected")
                              : more.terminalName !== "" ? more.terminalName : qsTr("posTerminal.connected")
                        textFormat: Text.PlainText
                        muted: !more.terminalConnected
                        font.pixelSize: 13
                        // A long status takes a second line on a phone.
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                onClicked: more.terminals()
            }
            MenuEntry {
                objectName: "moreOffline"
                iconName: "cloud_download"
                tone: Theme.info
                title: qsTr("sync.offlineSync")
                subtitle: more.preparing ? I18n.fill(qsTr("sync.syncing"), {progress: more.percent})
                          : more.prepared ? qsTr("sync.lastSyncComplete") : qsTr("sync.prepareOffline")
                busy: more.preparing
                done: more.prepared && !more.preparing
                enabled: !more.preparing
                onClicked: more.prepareOffline()
            }

            Section { iconName: "schedule"; text: qsTr("more.session") }
            MenuEntry {
                objectName: more.shiftOpen ? "moreCloseShift" : "moreOpenShift"
                iconName: more.shiftOpen ? "stop_circle" : "play_circle"
                tone: more.shiftOpen ? Theme.error : Theme.positive
                title: more.shiftOpen ? qsTr("shift.closeShift") : qsTr("shift.openShift")
                subtitle: more.shiftOpen ? qsTr("shift.closeShiftDesc") : qsTr("shift.openShiftDesc")
                enabled: !more.closing
                onClicked: more.shiftOpen ? more.closeShift() : more.openShift()
            }
            MenuEntry {
                objectName: "moreStaffShifts"
                iconName: "groups"
                tone: Theme.positive
                title: qsTr("staffShifts.title")
                subtitle: qsTr("staffShifts.menuSubtitle")
                onClicked: more.staffShifts()
            }
            MenuEntry {
                objectName: "moreCashOperations"
                iconName: "account_balance_wallet"
                tone: Theme.info
                title: qsTr("transactions.title")
                subtitle: qsTr("transactions.menuSubtitle")
                onClicked: more.cashOperations()
            }

            Section { iconName: "settings"; text: qsTr("settings.title") }
            MenuEntry {
                objectName: "moreSettings"
                iconName: "settings"
                tone: Theme.muted
                title: qsTr("more.appSettings")
                subtitle: qsTr("more.appSettingsDesc")
                onClicked: more.settings()
            }
            MenuEntry {
                objectName: "moreLanguage"
                iconName: "translate"
                tone: Theme.info
                title: qsTr("settings.language")
                subtitle: qsTr("more.languageDesc")
                onClicked: more.language()
            }
            MenuEntry {
                objectName: "moreHelp"
                iconName: "support_agent"
                tone: Theme.tertiary
                title: qsTr("more.helpSupport")
                subtitle: qsTr("more.helpSupportDesc")
                onClicked: more.help()
            }

            Section { iconName: "person"; text: qsTr("more.account") }
            MenuEntry {
                objectName: "moreLogout"
                iconName: "logout"
                tone: Theme.error
                destructive: true
                title: qsTr("auth.logout")
                subtitle: qsTr("more.logoutDesc")
                onClicked: more.logout()
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 16
                implicitHeight: versionText.implicitHeight + 16
                radius: Theme.controlRadius
                color: Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.12)
                AppText {
                    id: versionText
                    objectName: "moreVersion"
                    anchors.centerIn: parent
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter
                    text: I18n.fill(qsTr("app.version"), {version: more.version})
                    muted: true
                    elide: Text.ElideRight
                }
            }
        }
    }

    // The test print's progress; only its end closes it.
    Popup {
        objectName: "moreTestPrintProgress"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: more.testPrintText !== ""
        padding: 24
        background: Rectangle { radius: Theme.cardRadius; color: Theme.surface }
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        contentItem: RowLayout {
            spacing: 16
            BusyIndicator { running: true; palette.dark: Theme.accent }
            AppText {
                objectName: "moreTestPrintText"
                Layout.maximumWidth: 260
                text: more.testPrintText
                wrapMode: Text.Wrap
            }
        }
    }
}
