import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A tab whose view is not built yet: its title and a note. The dashboard and more tabs also hold
// the ways into the till's settings, reports and shift until they have their own views.
Item {
    id: pending
    objectName: "homeTabPending"
    property int tabIndex: 0
    property HomeScreenController home: null
    readonly property bool entries: tabIndex === 0 || tabIndex === 7

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12

            Flow {
                objectName: "homeEntries"
                visible: pending.entries && pending.home !== null
                Layout.fillWidth: true
                spacing: 8
                HeaderButton {
                    objectName: "homeReports"
                    iconName: "assessment"
                    text: qsTr("reports.title")
                    onClicked: pending.home.reports()
                }
                HeaderButton {
                    objectName: "homeTerminals"
                    iconName: "point_of_sale"
                    text: qsTr("posTerminal.title")
                    onClicked: pending.home.terminals()
                }
                HeaderButton {
                    objectName: "homePrinters"
                    iconName: "print"
                    text: qsTr("home.printers")
                    onClicked: pending.home.printers()
                }
                HeaderButton {
                    objectName: "homeStaffShifts"
                    iconName: "groups"
                    text: qsTr("staffShifts.title")
                    onClicked: pending.home.staffShifts()
                }
                HeaderButton {
                    objectName: "homeOpenShift"
                    visible: pending.home !== null && !pending.home.shiftOpen
                    iconName: "play_circle"
                    text: qsTr("shift.openShift")
                    ink: Theme.accentText
                    onClicked: pending.home.openShift()
                }
                HeaderButton {
                    objectName: "homeCloseShift"
                    visible: pending.home !== null && pending.home.shiftOpen
                    enabled: pending.home !== null && !pending.home.closing
                    iconName: "stop_circle"
                    text: qsTr("home.closeShift")
                    ink: Theme.error
                    onClicked: pending.home.closeShift()
                }
                HeaderButton {
                    objectName: "homeCashOperations"
                    iconName: "payments"
                    text: qsTr("transactions.title")
                    onClicked: pending.home.cashOperations()
                }
                HeaderButton {
                    objectName: "homeSettings"
                    iconName: "settings"
                    text: qsTr("settings.title")
                    onClicked: pending.home.settings()
                }
                HeaderButton {
                    objectName: "homeLanguage"
                    iconName: "translate"
                    text: qsTr("settings.language")
                    onClicked: pending.home.language()
                }
                HeaderButton {
                    objectName: "homeHelp"
                    iconName: "support_agent"
                    text: qsTr("help.title")
                    onClicked: pending.home.help()
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: note.implicitHeight + 48
                radius: Theme.cardRadius
                color: Theme.surface
                ColumnLayout {
                    id: note
                    anchors.centerIn: parent
                    width: parent.width - 32
                    spacing: 8
                    AppText {
                        objectName: "homeTabTitle"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: pending.home ? qsTr(pending.home.tabKeys[pending.tabIndex] || "") : ""
                        wrapMode: Text.Wrap
                        font.pixelSize: 20
                    }
                    AppText {
                        objectName: "homeShift"
                        visible: pending.entries && pending.home !== null
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: pending.home && pending.home.shiftOpen
                              ? I18n.fill(qsTr("home.shiftOpen"), {id: pending.home.shiftId})
                              : qsTr("home.noShift")
                        wrapMode: Text.Wrap
                        muted: true
                    }
                    AppText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("common.notReady")
                        wrapMode: Text.Wrap
                        font.pixelSize: 15
                        muted: true
                    }
                }
            }
        }
    }
}
