import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One booking in the day's list: time, status, guest, chips, note and the actions its status
// allows. It changes nothing itself.
Rectangle {
    id: card
    objectName: "bookingCard"
    property var booking: ({id: "", time: "", statusLabel: "", tone: "other", initial: "?", name: "", phone: "", guestsText: "",
                            place: "", dateText: "", note: "", canAccept: false, canCancel: false, canEdit: false})
    property color toneColor: Theme.muted
    signal opened()
    signal accepted()
    signal cancelled()
    signal edited()
    signal deleted()

    implicitHeight: body.implicitHeight + 24
    radius: Theme.cardRadius
    color: Theme.surface
    border.color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.35)

    MouseArea { anchors.fill: parent; onClicked: card.opened() }

    component Chip: Rectangle {
        id: chip
        property string icon
        property string text
        implicitHeight: 28
        implicitWidth: Math.min(chipRow.implicitWidth + 16, card.width - 24)
        radius: 8
        clip: true
        color: Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.12)
        Row {
            id: chipRow
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            spacing: 4
            Icon { name: chip.icon; size: 16; color: Theme.muted; anchors.verticalCenter: parent.verticalCenter }
            AppText {
                width: Math.min(implicitWidth, card.width - 64)
                text: chip.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
            }
        }
    }

    component Action: AppButton {
        variant: "text"
        font.pixelSize: 13
    }

    ColumnLayout {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Rectangle {
                implicitHeight: 28
                implicitWidth: timeRow.implicitWidth + 16
                radius: 14
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                Row {
                    id: timeRow
                    anchors.centerIn: parent
                    spacing: 4
                    Icon { name: "schedule"; size: 16; color: Theme.accentText; anchors.verticalCenter: parent.verticalCenter }
                    AppText { objectName: "bookingCardTime"; text: booking.time; textFormat: Text.PlainText; font.bold: true; color: Theme.accentText }
                }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                implicitHeight: 26
                implicitWidth: Math.min(statusRow.implicitWidth + 16, card.width / 2)
                radius: 13
                color: Qt.rgba(card.toneColor.r, card.toneColor.g, card.toneColor.b, 0.08)
                Row {
                    id: statusRow
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle { width: 8; height: 8; radius: 4; color: card.toneColor; anchors.verticalCenter: parent.verticalCenter }
                    AppText { objectName: "bookingCardStatus"; text: booking.statusLabel; textFormat: Text.PlainText; color: card.toneColor; font.pixelSize: 13; font.bold: true }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 10
                color: Qt.rgba(card.toneColor.r, card.toneColor.g, card.toneColor.b, 0.08)
                AppText { objectName: "bookingCardInitial"; anchors.centerIn: parent; text: booking.initial; textFormat: Text.PlainText; font.bold: true; font.pixelSize: 18; color: card.toneColor }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText { objectName: "bookingCardName"; Layout.fillWidth: true; text: booking.name; textFormat: Text.PlainText; font.bold: true; elide: Text.ElideRight }
                RowLayout {
                    spacing: 4
                    Icon { name: "phone"; size: 14; color: Theme.muted }
                    AppText { Layout.fillWidth: true; text: booking.phone; textFormat: Text.PlainText; muted: true; elide: Text.ElideRight }
                }
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: 6
            Chip { objectName: "bookingCardGuests"; icon: "group"; text: booking.guestsText }
            Chip { objectName: "bookingCardPlace"; visible: booking.place !== ""; icon: "table_restaurant"; text: booking.place }
            Chip { objectName: "bookingCardDate"; icon: "calendar_today"; text: booking.dateText }
        }

        RowLayout {
            visible: booking.note !== ""
            Layout.fillWidth: true
            spacing: 4
            Icon { name: "note"; size: 16; color: Theme.muted; Layout.alignment: Qt.AlignTop }
            AppText {
                objectName: "bookingCardNote"
                Layout.fillWidth: true
                text: booking.note
                textFormat: Text.PlainText
                font.italic: true
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.fieldBorder }

        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            Action { objectName: "bookingCardAccept"; visible: booking.canAccept; tone: "positive"; iconName: "check"; text: qsTr("bookings.accept"); onClicked: card.accepted() }
            Action { objectName: "bookingCardCancel"; visible: booking.canCancel; tone: "warning"; iconName: "cancel"; text: qsTr("bookings.cancel"); onClicked: card.cancelled() }
            Item { Layout.fillWidth: true }
            IconButton { objectName: "bookingCardEdit"; visible: booking.canEdit; iconName: "edit"; Accessible.name: qsTr("bookings.editBooking"); onClicked: card.edited() }
            IconButton { objectName: "bookingCardDelete"; iconName: "delete"; iconColor: Theme.error; Accessible.name: qsTr("bookings.deleteTitle"); onClicked: card.deleted() }
        }
    }
}
