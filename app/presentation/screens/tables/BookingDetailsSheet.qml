import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Who booked a reserved table, when, for how long and where: read only.
BottomSheet {
    id: sheet
    objectName: "bookingDetailsSheet"
    property alias controller: controller
    padding: 0

    height: Math.min(layout.implicitHeight + 16 + topPadding + bottomPadding, (parent ? parent.height : 720) * 0.9)

    BookingDetailsSheetController {
        id: controller
        onCloseRequested: sheet.close()
    }
    onClosed: controller.sheetClosed()

    component InfoRow: RowLayout {
        property string icon
        property string label
        property string value
        Layout.fillWidth: true
        Layout.bottomMargin: 12
        spacing: 10
        Icon { name: parent.icon; size: 20; color: Theme.muted }
        AppText { Layout.fillWidth: true; text: parent.label; muted: true; elide: Text.ElideRight }
        AppText { text: parent.value; textFormat: Text.PlainText; font.weight: Font.Medium }
    }

    ColumnLayout {
        id: layout
        objectName: "bookingDetailsContent"
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.bottomMargin: 16
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            spacing: 14
            Rectangle {
                implicitWidth: 48
                implicitHeight: 48
                radius: 12
                color: Qt.rgba(Theme.tableReserved.r, Theme.tableReserved.g, Theme.tableReserved.b, 0.12)
                Icon { anchors.centerIn: parent; name: "event"; color: Theme.tableReserved }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    Layout.fillWidth: true
                    text: qsTr("bookings.bookingDetails")
                    font.pixelSize: 19
                    font.bold: true
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "bookingSheetTable"
                    Layout.fillWidth: true
                    text: controller.tableName
                    textFormat: Text.PlainText
                    muted: true
                    elide: Text.ElideRight
                }
            }
        }

        LoadingView {
            objectName: "bookingSheetLoading"
            visible: controller.loading
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 12
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
        }

        ColumnLayout {
            objectName: "bookingSheetRows"
            visible: !controller.loading
            Layout.fillWidth: true
            spacing: 0
            InfoRow { objectName: "bookingRowName"; visible: controller.customerName !== ""; icon: "person"; label: qsTr("bookings.customerName"); value: controller.customerName }
            InfoRow { objectName: "bookingRowPhone"; visible: controller.customerPhone !== ""; icon: "phone"; label: qsTr("bookings.phone"); value: controller.customerPhone }
            InfoRow { objectName: "bookingRowGuests"; visible: controller.guests > 0; icon: "group"; label: qsTr("bookings.guests"); value: String(controller.guests) }
            InfoRow { objectName: "bookingRowNote"; visible: controller.note !== ""; icon: "note"; label: qsTr("bookings.notes"); value: controller.note }
            InfoRow { objectName: "bookingRowDate"; visible: controller.dateText !== ""; icon: "calendar_today"; label: qsTr("bookings.date"); value: controller.dateText }
            InfoRow { objectName: "bookingRowTime"; icon: "schedule"; label: qsTr("bookings.time"); value: controller.timeText }
            InfoRow {
                objectName: "bookingRowDuration"
                visible: controller.duration >= 0
                icon: "timelapse"
                label: qsTr("bookings.duration")
                value: controller.duration + " " + qsTr("common.minutes")
            }
            InfoRow { objectName: "bookingRowFloor"; visible: controller.location.floor !== "-"; icon: "layers"; label: qsTr("bookings.floor"); value: controller.location.floor }
            InfoRow { objectName: "bookingRowRoom"; visible: controller.location.room !== "-"; icon: "meeting_room"; label: qsTr("bookings.room"); value: controller.location.room }
            InfoRow { objectName: "bookingRowTable"; icon: "table_restaurant"; label: qsTr("bookings.table"); value: controller.location.table }
        }

        AppButton {
            objectName: "bookingSheetClose"
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: qsTr("common.close")
            onClicked: sheet.close()
        }
    }
}
