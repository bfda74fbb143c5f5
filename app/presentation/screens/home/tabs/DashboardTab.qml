import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Tab 0: the greeting, the shift, three statistics, the quick actions and whether everything
// has reached the back office. Pulling the page down refreshes the session and the count.
Item {
    id: tab
    objectName: "dashboardTab"

    DashboardController {
        id: dash
        host: tab
    }

    // A dot and a text on a pale pill.
    component Chip: Rectangle {
        property alias text: chipText.text
        property color dot: Theme.positive
        property bool showDot: false
        implicitWidth: chipRow.implicitWidth + 20
        implicitHeight: 28
        radius: 14
        color: Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.14)
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            Rectangle {
                visible: parent.parent.showDot
                width: 8
                height: 8
                radius: 4
                color: parent.parent.dot
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText { id: chipText; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    component StatCard: Rectangle {
        id: stat
        property string iconName
        property string label
        property string value
        property color tone: Theme.positive
        property bool attention: false
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: statColumn.implicitHeight + 24
        radius: Theme.cardRadius
        color: Theme.surface
        border.width: 1
        border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.35)
        ColumnLayout {
            id: statColumn
            x: 8
            y: 12
            width: stat.width - 16
            spacing: 4
            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 28
                implicitHeight: 28
                Icon { anchors.centerIn: parent; name: stat.iconName; size: 26; color: stat.tone }
                Rectangle {
                    objectName: stat.objectName + "Dot"
                    visible: stat.attention
                    width: 9
                    height: 9
                    radius: 5
                    color: stat.tone
                    x: parent.width - 5
                    y: -2
                }
            }
            AppText {
                objectName: stat.objectName + "Value"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: stat.value
                color: stat.tone
                font.bold: true
                font.pixelSize: 15
                elide: Text.ElideRight
            }
            AppText {
                visible: stat.width > 80
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: stat.label
                muted: true
                font.pixelSize: 11
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    component QuickAction: AbstractButton {
        id: action
        property string iconName
        property color tone: Theme.accentText
        property bool busy: false
        property real busyValue: 0
        property bool done: false
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: 104
        Accessible.name: text
        hoverEnabled: true
        background: Rectangle {
            radius: Theme.cardRadius
            color: action.down || action.hovered ? Qt.rgba(action.tone.r, action.tone.g, action.tone.b, 0.14) : Theme.surface
            border.width: 1
            border.color: action.done ? Theme.positive : Qt.rgba(action.tone.r, action.tone.g, action.tone.b, 0.3)
        }
        contentItem: ColumnLayout {
            spacing: 6
            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 44
                implicitHeight: 44
                TintBadge {
                    anchors.fill: parent
                    visible: !action.busy
                    iconName: action.done ? "check_circle" : action.iconName
                    tone: action.done ? Theme.positive : action.tone
                }
                BusyIndicator {
                    objectName: action.objectName + "Spinner"
                    anchors.fill: parent
                    visible: action.busy
                    running: action.busy
                }
            }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: action.text
                font.pixelSize: 13
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        clip: true
        contentWidth: width
        // Always a little taller than the view, so that a pull works.
        contentHeight: Math.max(height + 1, body.implicitHeight + 32)
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar {}
        onDragEnded: if (contentY < -64) dash.refresh()

        BusyIndicator {
            objectName: "dashboardRefreshing"
            visible: dash.refreshing
            running: dash.refreshing
            anchors.horizontalCenter: parent.horizontalCenter
            y: 4
            z: 2
        }

        ColumnLayout {
            id: body
            x: Math.max(16, (scroller.width - width) / 2)
            y: 16
            width: Math.min(960, scroller.width - 32)
            spacing: 12

            // The header: the date and the shift, the logo, the greeting and the clock.
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Chip { objectName: "dashboardDate"; text: dash.dateText }
                Chip {
                    objectName: "dashboardShiftChip"
                    showDot: true
                    dot: dash.shiftOpen ? Theme.positive : Theme.muted
                    text: dash.shiftOpen ? I18n.fill(qsTr("home.shiftOpen"), {id: dash.shiftId}) : qsTr("home.shiftClosed")
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                QuenlaLogo { size: 44; Layout.preferredWidth: 44; Layout.preferredHeight: 44 }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    AppText {
                        objectName: "dashboardGreeting"
                        Layout.fillWidth: true
                        text: qsTr(dash.greetingKey)
                        muted: true
                        elide: Text.ElideRight
                    }
                    AppText {
                        objectName: "dashboardName"
                        Layout.fillWidth: true
                        text: dash.firstName
                        textFormat: Text.PlainText
                        font.pixelSize: 22
                        font.bold: true
                        elide: Text.ElideRight
                    }
                }
                AppText {
                    objectName: "dashboardTime"
                    text: dash.timeText
                    font.pixelSize: 22
                    font.bold: true
                }
            }

            ShiftCard {
                Layout.fillWidth: true
                model: dash
                withActions: true
            }

            SectionHeader { Layout.fillWidth: true; Layout.topMargin: 4; iconName: "insights"; text: qsTr("home.quickStats") }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                StatCard {
                    objectName: "dashboardConnection"
                    iconName: "cloud_done"
                    label: qsTr("dashboard.connectionStatus")
                    value: dash.online ? qsTr("home.online") : qsTr("home.offline")
                    tone: dash.online ? Theme.positive : Theme.warning
                }
                StatCard {
                    objectName: "dashboardSync"
                    iconName: "sync"
                    label: qsTr("dashboard.syncStatus")
                    value: dash.syncing ? qsTr("home.syncActive") : qsTr("home.syncIdle")
                    tone: dash.syncing ? Theme.info : Theme.muted
                }
                StatCard {
                    objectName: "dashboardPending"
                    iconName: "receipt_long"
                    label: qsTr("home.pendingSync")
                    value: dash.pendingCount
                    tone: dash.pendingCount >= 1 ? Theme.warning : Theme.muted
                    attention: dash.pendingCount >= 1
                }
            }

            SectionHeader { Layout.fillWidth: true; Layout.topMargin: 4; iconName: "bolt"; text: qsTr("home.quickActions") }
            GridLayout {
                objectName: "dashboardActions"
                Layout.fillWidth: true
                columns: dash.columnsFor(width)
                columnSpacing: 8
                rowSpacing: 8
                QuickAction {
                    objectName: "quickNewTicket"
                    iconName: "add_shopping_cart"
                    tone: Theme.accentText
                    text: qsTr("tickets.newTicket")
                    onClicked: dash.newTicket()
                }
                QuickAction {
                    objectName: "quickNewBooking"
                    iconName: "event"
                    tone: Theme.tertiary
                    text: qsTr("bookings.newBooking")
                    onClicked: dash.newBooking()
                }
                QuickAction {
                    objectName: "quickReports"
                    iconName: "bar_chart"
                    tone: Theme.accentText
                    text: qsTr("reports.title")
                    onClicked: dash.reports()
                }
                QuickAction {
                    objectName: "quickStaffShifts"
                    iconName: "groups"
                    tone: Theme.positive
                    text: qsTr("staffShifts.title")
                    onClicked: dash.staffShifts()
                }
                QuickAction {
                    objectName: "quickCashOperations"
                    iconName: "account_balance_wallet"
                    tone: Theme.info
                    text: qsTr("transactions.title")
                    onClicked: dash.cashOperations()
                }
                QuickAction {
                    objectName: "quickPrinters"
                    iconName: "print"
                    tone: Theme.tertiary
                    text: qsTr("printer.printers")
                    onClicked: dash.printers()
                }
                QuickAction {
                    objectName: "quickOffline"
                    iconName: "cloud_download"
                    tone: Theme.info
                    busy: dash.preparing
                    done: dash.prepared && !dash.preparing
                    enabled: !dash.preparing
                    text: dash.preparing ? dash.percent + "%" : qsTr("sync.offlineSync")
                    onClicked: dash.prepareOffline()
                }
                QuickAction {
                    objectName: "quickSettings"
                    iconName: "settings"
                    tone: Theme.muted
                    text: qsTr("settings.title")
                    onClicked: dash.settings()
                }
            }

            // Whether everything has reached the back office.
            Rectangle {
                objectName: "dashboardSyncCard"
                Layout.fillWidth: true
                Layout.topMargin: 4
                implicitHeight: syncRow.implicitHeight + 28
                radius: Theme.cardRadius
                color: Theme.surface
                readonly property color tone: dash.online ? Theme.positive : Theme.warning
                border.width: 1
                border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.4)
                RowLayout {
                    id: syncRow
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 12
                    TintBadge { iconName: dash.online ? "cloud_done" : "cloud_off"; tone: parent.parent.tone }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText {
                            objectName: "dashboardSyncTitle"
                            Layout.fillWidth: true
                            text: dash.online ? qsTr("dashboard.connectedToServer") : qsTr("dashboard.workingOffline")
                            font.bold: true
                            wrapMode: Text.Wrap
                        }
                        AppText {
                            objectName: "dashboardSyncSubtitle"
                            Layout.fillWidth: true
                            text: !dash.online ? qsTr("dashboard.dataWillSyncWhenOnline")
                                  : dash.pendingCount < 1 ? qsTr("dashboard.allDataSynced")
                                  : I18n.fill(qsTr("dashboard.syncNotFinished", "", dash.pendingCount), {pending: dash.pendingCount})
                            muted: true
                            wrapMode: Text.Wrap
                        }
                    }
                    BusyIndicator {
                        objectName: "dashboardSyncSpinner"
                        visible: dash.syncing
                        running: dash.syncing
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                    }
                }
            }
        }
    }
}
