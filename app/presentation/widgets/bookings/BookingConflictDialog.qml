import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The table is already booked: when, by whom, for how many, and the phone when there is one.
// It only informs; OK or a tap outside closes it.
AppDialog {
    id: dialog
    objectName: "bookingConflictDialog"
    property alias controller: controller
    topPadding: 24

    BookingConflictDialogController {
        id: controller
        onCloseRequested: dialog.close()
    }
    onClosed: controller.sheetClosed()

    contentItem: ColumnLayout {
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 64
            implicitHeight: 64
            radius: 32
            color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, Theme.dark ? 0.16 : 0.1)
            Icon {
                anchors.centerIn: parent
                name: "event_busy"
                size: 32
                color: Theme.warning
            }
        }
        AppText {
            objectName: "bookingConflictTitle"
            Layout.fillWidth: true
            text: qsTr("bookings.tableBooked")
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 18
            font.bold: true
            wrapMode: Text.Wrap
        }
        AppText {
            objectName: "bookingConflictTable"
            visible: controller.hasTableLabel
            Layout.fillWidth: true
            text: controller.tableLabel
            textFormat: Text.PlainText
            muted: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        // The booking's details on a shaded panel.
        Rectangle {
            objectName: "bookingConflictDetails"
            Layout.fillWidth: true
            implicitHeight: details.implicitHeight + 24
            radius: Theme.controlRadius
            color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, Theme.dark ? 0.08 : 0.05)

            ColumnLayout {
                id: details
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 10
                LayoutRepeater {
                    model: [
                        {name: "bookingConflictTime", icon: "schedule", text: controller.time, shown: true},
                        {name: "bookingConflictName", icon: "person", text: controller.customerName, shown: true},
                        {name: "bookingConflictGuests", icon: "people",
                         text: I18n.fill(qsTr("common.guestsCount", "", controller.guests), {count: controller.guests}), shown: true},
                        {name: "bookingConflictPhone", icon: "phone", text: controller.phone, shown: controller.phone.length > 0}
                    ]
                    delegate: RowLayout {
                        required property var modelData
                        objectName: modelData.name
                        visible: modelData.shown
                        Layout.fillWidth: true
                        spacing: 10
                        Icon {
                            name: parent.modelData.icon
                            size: 18
                            color: Theme.muted
                        }
                        AppText {
                            objectName: "bookingConflictRowText"
                            Layout.fillWidth: true
                            text: parent.modelData.text
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }

    footer: Item {
        implicitHeight: okButton.implicitHeight + 28
        AppButton {
            id: okButton
            objectName: "bookingConflictOk"
            x: 20
            y: 4
            width: parent.width - 40
            text: qsTr("common.ok")
            onClicked: dialog.close()
        }
    }
}
