import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One day of bookings with the day steps, the status chips, the cards and their actions; the
// bookings tab and the bookings screen differ by `screen`.
Item {
    id: day
    objectName: "bookingsDay"
    property alias controller: controller
    property bool screen: false
    signal closeRequested()

    function toneColor(tone) {
        return tone === "pending" ? Theme.warning
             : tone === "confirmed" ? Theme.positive
             : tone === "cancelled" ? Theme.error
             : tone === "completed" ? Theme.info : Theme.muted
    }

    BookingsTabController {
        id: controller
        screen: day.screen
        host: day
        onDeleteAsked: (id, name) => { deleteDialog.bookingId = id; deleteDialog.name = name; deleteDialog.open() }
    }
    Component.onCompleted: Qt.callLater(controller.start)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            IconButton {
                objectName: "bookingsClose"
                visible: day.screen
                iconName: "close"
                iconSize: 24
                Accessible.name: qsTr("common.back")
                onClicked: day.closeRequested()
            }
            Icon { name: "event"; size: 26; color: Theme.accentText }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                AppText { Layout.fillWidth: true; text: qsTr("bookings.title"); font.pixelSize: 20; font.bold: true; elide: Text.ElideRight }
                AppText { Layout.fillWidth: true; visible: !day.screen; text: qsTr("bookings.manageReservations"); muted: true; elide: Text.ElideRight }
            }
            IconButton {
                objectName: "bookingsRefresh"
                iconName: "refresh"
                Accessible.name: qsTr("common.refresh")
                onClicked: controller.refresh()
            }
        }

        Rectangle {
            objectName: "bookingsDayCard"
            Layout.fillWidth: true
            implicitHeight: dayRow.implicitHeight + 20
            radius: Theme.cardRadius
            color: Theme.surface
            Accessible.name: day.screen ? "" : controller.dayLabel
            MouseArea { anchors.fill: parent; onClicked: picker.openAt(Qt.formatDate(controller.selectedDate, "yyyy-MM-dd")) }
            RowLayout {
                id: dayRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 4
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    AppText { objectName: "bookingsWeekday"; Layout.fillWidth: true; text: controller.weekdayText; muted: true; elide: Text.ElideRight }
                    AppText { objectName: "bookingsDate"; Layout.fillWidth: true; text: controller.dateText; font.bold: true; font.pixelSize: 16; wrapMode: Text.Wrap }
                }
                IconButton {
                    objectName: "bookingsPreviousDay"
                    iconName: "chevron_left"
                    flipInRightToLeft: true
                    Accessible.name: qsTr("dateTime.previousDay")
                    onClicked: controller.previousDay()
                }
                AppButton {
                    objectName: "bookingsToday"
                    variant: "text"
                    text: qsTr("dateTime.today")
                    onClicked: controller.today()
                }
                IconButton {
                    objectName: "bookingsNextDay"
                    iconName: "chevron_right"
                    flipInRightToLeft: true
                    Accessible.name: qsTr("dateTime.nextDay")
                    onClicked: controller.nextDay()
                }
            }
        }

        Flickable {
            Layout.fillWidth: true
            implicitHeight: chips.implicitHeight
            contentWidth: chips.implicitWidth
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Row {
                id: chips
                topPadding: 4
                bottomPadding: 4
                spacing: 8
                Repeater {
                    model: [
                        {key: "bookings.filterAll", tone: Theme.accentText},
                        {key: "bookings.filterPending", tone: Theme.warning},
                        {key: "bookings.filterConfirmed", tone: Theme.positive},
                        {key: "bookings.filterCancelled", tone: Theme.error}
                    ]
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        readonly property bool chosen: controller.filter === index
                        objectName: "bookingsChip" + index
                        implicitHeight: 36
                        implicitWidth: Math.max(56, chipRow.implicitWidth + 24)
                        radius: 18
                        color: chosen ? Qt.rgba(modelData.tone.r, modelData.tone.g, modelData.tone.b, 0.08) : Theme.surface
                        border.color: chosen ? modelData.tone : Theme.fieldBorder
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 6
                            Rectangle { visible: chosen; width: 8; height: 8; radius: 4; color: modelData.tone; anchors.verticalCenter: parent.verticalCenter }
                            AppText { text: qsTr(modelData.key); color: chosen ? modelData.tone : Theme.onSurface; font.weight: chosen ? Font.Bold : Font.Normal }
                        }
                        MouseArea {
                            anchors.fill: parent
                            anchors.topMargin: -4
                            anchors.bottomMargin: -4
                            onClicked: controller.setFilter(index)
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppText { objectName: "bookingsCount"; text: controller.countText; muted: true }
            BusyIndicator { visible: controller.loading; running: visible; implicitWidth: 20; implicitHeight: 20 }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "bookingsNew"
                iconName: "add"
                text: qsTr("bookings.newBooking")
                onClicked: controller.newBooking()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            LoadingView {
                objectName: "bookingsLoading"
                anchors.centerIn: parent
                visible: controller.view === BookingsTabController.Loading
            }
            ErrorView {
                objectName: "bookingsError"
                anchors.fill: parent
                visible: controller.view === BookingsTabController.Error
                message: qsTr("bookings.errorLoading") + (day.screen && controller.errorText !== "" ? "\n" + controller.errorText : "")
                onAction: controller.refresh()
            }
            ColumnLayout {
                objectName: "bookingsEmpty"
                anchors.centerIn: parent
                width: parent.width - 32
                visible: controller.view === BookingsTabController.Empty
                spacing: 6
                Icon { Layout.alignment: Qt.AlignHCenter; name: "event_busy"; size: 48; color: Theme.muted }
                AppText { Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter; text: qsTr("bookings.noBookings"); font.bold: true; wrapMode: Text.Wrap }
                AppText { Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter; text: controller.emptyHint; muted: true; wrapMode: Text.Wrap }
            }
            ListView {
                id: list
                objectName: "bookingsList"
                anchors.fill: parent
                visible: controller.view === BookingsTabController.List
                clip: true
                spacing: 10
                model: controller.cards
                onDragEnded: if (contentY < -64) controller.refresh()
                delegate: BookingCard {
                    required property var modelData
                    booking: modelData
                    width: list.width
                    toneColor: day.toneColor(modelData.tone)
                    onOpened: { details.booking = controller.details(modelData.id); details.open() }
                    onAccepted: controller.accept(modelData.id)
                    onCancelled: controller.cancel(modelData.id)
                    onEdited: controller.edit(modelData.id)
                    onDeleted: controller.askDelete(modelData.id)
                }
            }
        }
    }

    AppDialog {
        id: deleteDialog
        objectName: "bookingsDeleteDialog"
        property string bookingId
        property string name
        title: qsTr("bookings.deleteTitle")
        contentItem: AppText {
            text: I18n.fill(qsTr("bookings.deleteConfirmation"), {name: deleteDialog.name})
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            AppButton { objectName: "bookingsDeleteNo"; variant: "text"; text: qsTr("common.cancel"); onClicked: deleteDialog.close() }
            AppButton {
                objectName: "bookingsDeleteYes"
                tone: "danger"
                text: qsTr("common.delete")
                onClicked: { deleteDialog.close(); controller.remove(deleteDialog.bookingId) }
            }
            Item { implicitWidth: 12 }
        }
    }

    BookingDetailsModal {
        id: details
        toneColor: day.toneColor(booking.tone || "other")
        onCheckInRequested: { const id = booking.id; details.close(); controller.checkIn(id) }
        onCancelRequested: { const id = booking.id; details.close(); controller.cancelFromDetails(id) }
    }

    DatePicker {
        id: picker
        earliest: Qt.formatDate(controller.firstDate, "yyyy-MM-dd")
        latest: Qt.formatDate(controller.lastDate, "yyyy-MM-dd")
        onPicked: key => {
            const part = key.split("-")
            controller.pickDate(new Date(Number(part[0]), Number(part[1]) - 1, Number(part[2])))
        }
    }
}
