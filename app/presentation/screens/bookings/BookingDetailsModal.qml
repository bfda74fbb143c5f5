import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One booking: the guest, when, how many and where; check-in and cancel while it is pending.
BottomSheet {
    id: sheet
    scrollArea: scrollBody
    objectName: "bookingDetailsModal"
    property var booking: ({})
    property color toneColor: Theme.muted
    signal checkInRequested()
    signal cancelRequested()
    padding: 0

    height: Math.min(content.implicitHeight + 48, (parent ? parent.height : 720) * 0.9)

    component InfoRow: RowLayout {
        property string icon
        property string label
        property string value
        Layout.fillWidth: true
        spacing: 10
        Icon { name: parent.icon; size: 20; color: Theme.muted }
        AppText { text: parent.label; muted: true }
        AppText { Layout.fillWidth: true; horizontalAlignment: Text.AlignRight; text: parent.value; textFormat: Text.PlainText; font.weight: Font.Medium; elide: Text.ElideRight }
    }

    ScrollArea {

        id: scrollBody
        anchors.fill: parent
        anchors.topMargin: 28
        contentHeight: content.implicitHeight

        ColumnLayout {
            id: content
            width: parent.width - 40
            x: 20
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                TintBadge { iconName: "event"; tone: Theme.accentText }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    AppText { Layout.fillWidth: true; text: qsTr("bookings.details"); font.pixelSize: 19; font.bold: true; elide: Text.ElideRight }
                    Rectangle {
                        implicitHeight: 24
                        implicitWidth: status.implicitWidth + 16
                        radius: 12
                        color: Qt.rgba(sheet.toneColor.r, sheet.toneColor.g, sheet.toneColor.b, 0.08)
                        AppText { id: status; objectName: "bookingDetailsStatus"; anchors.centerIn: parent; text: sheet.booking.statusLabel || ""; textFormat: Text.PlainText; color: sheet.toneColor; font.pixelSize: 13; font.bold: true }
                    }
                }
                IconButton { objectName: "bookingDetailsClose"; iconName: "close"; Accessible.name: qsTr("common.close"); onClicked: sheet.close() }
            }

            AppCard {
                Layout.fillWidth: true
                RowLayout {
                    width: parent.width
                    spacing: 12
                    Rectangle {
                        implicitWidth: 44
                        implicitHeight: 44
                        radius: 22
                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
                        AppText { objectName: "bookingDetailsInitial"; anchors.centerIn: parent; text: sheet.booking.initial || "?"; textFormat: Text.PlainText; font.bold: true; font.pixelSize: 18; color: Theme.accentText }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText { objectName: "bookingDetailsName"; Layout.fillWidth: true; text: sheet.booking.name || ""; textFormat: Text.PlainText; font.bold: true; elide: Text.ElideRight }
                        RowLayout {
                            spacing: 4
                            Icon { name: "phone"; size: 14; color: Theme.muted }
                            AppText { Layout.fillWidth: true; text: sheet.booking.phone || ""; textFormat: Text.PlainText; muted: true; elide: Text.ElideRight }
                        }
                    }
                }
            }

            AppCard {
                Layout.fillWidth: true
                ColumnLayout {
                    width: parent.width
                    spacing: 10
                    InfoRow { icon: "calendar_today"; label: qsTr("bookings.date"); value: sheet.booking.dateText || "" }
                    InfoRow { icon: "schedule"; label: qsTr("bookings.time"); value: sheet.booking.time || "" }
                    InfoRow { icon: "group"; label: qsTr("bookings.guests"); value: sheet.booking.guests || "" }
                    InfoRow { objectName: "bookingDetailsFloor"; visible: !!sheet.booking.hasTable; icon: "layers"; label: qsTr("bookings.floor"); value: sheet.booking.floor || "-" }
                    InfoRow { objectName: "bookingDetailsRoom"; visible: !!sheet.booking.hasTable; icon: "meeting_room"; label: qsTr("bookings.room"); value: sheet.booking.room || "-" }
                    InfoRow { objectName: "bookingDetailsTable"; visible: !!sheet.booking.hasTable; icon: "table_restaurant"; label: qsTr("bookings.table"); value: sheet.booking.table || "-" }
                }
            }

            AppButton {
                objectName: "bookingDetailsCheckIn"
                visible: !!sheet.booking.pending
                Layout.fillWidth: true
                tone: "positive"
                iconName: "login"
                text: qsTr("bookings.checkIn")
                onClicked: sheet.checkInRequested()
            }
            AppButton {
                objectName: "bookingDetailsCancel"
                visible: !!sheet.booking.pending
                Layout.fillWidth: true
                Layout.bottomMargin: 16
                variant: "outlined"
                tone: "danger"
                iconName: "close"
                text: qsTr("bookings.cancel")
                onClicked: sheet.cancelRequested()
            }
        }
    }
}
