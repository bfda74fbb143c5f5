import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The booking form on a sheet over the window. The new-booking form and the edit form share it;
// the controller's `edit` brings the edit form's header, labels, tiles and button.
BottomSheet {
    id: sheet
    scrollArea: body
    property alias controller: controller
    // Share of the window the sheet takes.
    property real heightShare: controller.edit ? 0.9 : 0.85
    padding: 0
    topPadding: 24
    height: (parent ? parent.height : 720) * heightShare

    BookingFormController {
        id: controller
        phoneField: phoneInput.fieldState
        onCloseRequested: sheet.close()
    }
    onClosed: controller.sheetClosed()

    component FieldCard: AbstractButton {
        id: card
        property string label
        property string value
        property string iconName
        Layout.fillWidth: true
        implicitHeight: 64
        padding: 12
        background: Rectangle {
            radius: Theme.controlRadius
            color: Theme.surface
            border.width: 1
            border.color: Theme.fieldBorder
        }
        contentItem: RowLayout {
            spacing: 8
            Icon { name: card.iconName; size: 20; color: Theme.accentText }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText { Layout.fillWidth: true; text: card.label; muted: true; font.pixelSize: 12; elide: Text.ElideRight }
                AppText {
                    Layout.fillWidth: true
                    text: card.value
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    // Long month names of some languages shrink rather than lose the year.
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 11
                    elide: Text.ElideRight
                }
            }
        }
        Accessible.name: label + " " + value
    }

    ColumnLayout {
        anchors.fill: parent
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 0

        RowLayout {
            objectName: "bookingFormHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 8
            Layout.bottomMargin: 8
            spacing: 12
            Rectangle {
                implicitWidth: 44
                implicitHeight: 44
                radius: 12
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.2 : 0.12)
                Icon { anchors.centerIn: parent; name: controller.edit ? "edit_calendar" : "calendar_today"; color: Theme.accentText }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    objectName: "bookingFormTitle"
                    Layout.fillWidth: true
                    text: controller.edit ? qsTr("bookings.editBooking") : qsTr("bookings.addNew")
                    font.pixelSize: 19
                    font.bold: true
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "bookingFormSubtitle"
                    Layout.fillWidth: true
                    text: controller.subtitle
                    textFormat: Text.PlainText
                    muted: true
                    elide: Text.ElideRight
                }
            }
            IconButton {
                objectName: "bookingFormClose"
                iconName: "close"
                Accessible.name: qsTr("common.close")
                onClicked: sheet.close()
            }
        }

        ScrollArea {
            id: body
            objectName: "bookingFormBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: form.implicitHeight + 32

            ColumnLayout {
                id: form
                x: 20
                y: 8
                width: body.width - 40
                spacing: 12

                SectionHeader {
                    Layout.fillWidth: true
                    visible: !controller.edit
                    iconName: "person"
                    text: qsTr("bookings.customerInfo")
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    AppText { Layout.fillWidth: true; text: qsTr("bookings.customerName"); muted: true; font.pixelSize: 12 }
                    AppTextField {
                        objectName: "bookingFormName"
                        Layout.fillWidth: true
                        text: controller.name
                        placeholderText: controller.edit ? "" : qsTr("bookings.customerName")
                        Accessible.name: qsTr("bookings.customerName")
                        inputMethodHints: Qt.ImhNoPredictiveText
                        hasError: controller.nameError.length > 0
                        onTextEdited: controller.name = text
                    }
                    AppText {
                        objectName: "bookingFormNameError"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: controller.nameError
                        color: Theme.error
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
                PhoneInputWidget {
                    id: phoneInput
                    objectName: "bookingFormPhone"
                    Layout.fillWidth: true
                    label: qsTr("bookings.customerPhone")
                }

                SectionHeader {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    iconName: "event"
                    text: qsTr("bookings.bookingDetails")
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    FieldCard {
                        objectName: "bookingFormDate"
                        Layout.preferredWidth: 1
                        iconName: "calendar_today"
                        label: controller.edit ? qsTr("bookings.date") : qsTr("common.date")
                        value: controller.dateText
                        onClicked: {
                            datePicker.earliest = controller.firstDay
                            datePicker.latest = controller.lastDay
                            datePicker.openAt(controller.pickerDay)
                        }
                    }
                    FieldCard {
                        objectName: "bookingFormTime"
                        Layout.preferredWidth: 1
                        iconName: "schedule"
                        label: controller.edit ? qsTr("bookings.time") : qsTr("common.time")
                        value: controller.timeText
                        onClicked: timePicker.openAt(controller.hour, controller.minute)
                    }
                }
                RowLayout {
                    objectName: "bookingFormGuests"
                    Layout.fillWidth: true
                    spacing: 8
                    Icon { name: "people"; color: Theme.muted }
                    AppText { Layout.fillWidth: true; text: qsTr("bookings.partySize"); elide: Text.ElideRight }
                    IconButton {
                        objectName: "bookingFormFewer"
                        iconName: "remove"
                        opacity: controller.canFewer ? 1 : 0.4
                        Accessible.name: qsTr("bookings.fewerGuests")
                        onClicked: controller.fewer()
                    }
                    AppText {
                        objectName: "bookingFormGuestCount"
                        Layout.minimumWidth: 28
                        horizontalAlignment: Text.AlignHCenter
                        text: controller.guests
                        font.pixelSize: 18
                        font.bold: true
                    }
                    IconButton {
                        objectName: "bookingFormMore"
                        iconName: "add"
                        opacity: controller.canMore ? 1 : 0.4
                        Accessible.name: qsTr("bookings.moreGuests")
                        onClicked: controller.more()
                    }
                }
                RowLayout {
                    objectName: "bookingFormFilters"
                    Layout.fillWidth: true
                    visible: controller.hasPlan
                    spacing: 8
                    AppComboBox {
                        objectName: "bookingFormFloor"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        model: controller.floors
                        textRole: "name"
                        currentIndex: controller.floorIndex
                        displayText: currentIndex < 0 ? qsTr("bookings.floor") : currentText
                        Accessible.name: qsTr("bookings.floor")
                        onActivated: index => controller.chooseFloor(index)
                    }
                    AppComboBox {
                        objectName: "bookingFormRoom"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        model: controller.rooms
                        textRole: "name"
                        enabled: controller.rooms.length > 0
                        currentIndex: controller.roomIndex
                        displayText: currentIndex < 0 ? qsTr("bookings.room") : currentText
                        Accessible.name: qsTr("bookings.room")
                        onActivated: index => controller.chooseRoom(index)
                        delegate: AppComboItem {
                            required property int index
                            required property var modelData
                            width: ListView.view ? ListView.view.width : 200
                            text: modelData.name + " (" + modelData.count + ")"
                        }
                    }
                }

                SectionHeader {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    iconName: "table_restaurant"
                    text: qsTr("bookings.selectTable")
                }
                AppText {
                    objectName: "bookingFormBookingsError"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: controller.bookingsError
                    color: Theme.error
                    wrapMode: Text.Wrap
                }
                LoadingView {
                    objectName: "bookingFormTablesLoading"
                    visible: controller.tablesLoading
                    Layout.fillWidth: true
                    Layout.preferredHeight: 64
                }
                // The tables in lines as a flow lays them; only the lines in sight are made,
                // a large room's scroll within the form.
                ChipLines {
                    id: tileLines
                    chips: controller.tiles
                    textRole: "label"
                    keyRole: "id"
                    font: tileFont.font
                    chipWidth: controller.edit ? 0 : 60
                    // The icon, its gap and the tile's own padding beside the label.
                    padding: 50
                    spacing: 8
                    width: tilesView.width - tilesView.gutter - 2 * tilesView.glow
                }
                AppText { id: tileFont; visible: false; font.weight: Font.DemiBold }
                ScrollList {
                    id: tilesView
                    // Room around the tiles for the chosen one's glow, which the list would cut.
                    readonly property real glow: 3
                    objectName: "bookingFormTiles"
                    Layout.fillWidth: true
                    Layout.leftMargin: -glow
                    Layout.rightMargin: -glow
                    Layout.topMargin: -glow
                    Layout.bottomMargin: -glow
                    topMargin: glow
                    bottomMargin: glow
                    Layout.preferredHeight: Math.min(contentHeight + 2 * glow, Math.max(240, sheet.height * 0.6))
                    visible: !controller.tablesLoading && controller.tiles.length > 0
                    interactive: contentHeight + 2 * glow - height >= 1
                    spacing: 8
                    model: RowListModel { rows: tileLines.lines }
                    delegate: Row {
                        id: tileLine
                        required property var row
                        x: tilesView.gutterStart + tilesView.glow
                        // As wide as a line, so that a mirrored one starts at the reading side.
                        width: tileLines.width
                        spacing: 8
                        Repeater {
                            model: tileLine.row.chips
                            delegate: AbstractButton {
                                id: tile
                                required property var modelData
                                readonly property bool busy: modelData.look === "busy"
                                readonly property bool chosen: modelData.look === "selected"
                                readonly property color ink: busy ? Theme.error
                                                           : chosen ? Theme.onAccent
                                                           : modelData.look === "occupied" ? Theme.tableOccupied
                                                           : controller.edit ? Theme.muted : Theme.accentText
                                objectName: "bookingTile_" + modelData.id
                                width: controller.edit ? Math.min(implicitWidth, tileLines.width) : 60
                                height: controller.edit ? 44 : 60
                                implicitWidth: tileRow.implicitWidth + 24
                                Accessible.name: modelData.label
                                onClicked: controller.tapTile(modelData.id)
                                background: Rectangle {
                                    radius: 10
                                    color: tile.busy ? Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.12)
                                                     : tile.chosen ? Theme.accent : Theme.surface
                                    border.width: tile.chosen ? 2 : 1
                                    border.color: tile.busy ? Theme.error : tile.chosen ? Theme.accent : Theme.fieldBorder
                                    Behavior on color { ColorAnimation { duration: 200 } }
                                    // The glow around the chosen table.
                                    Rectangle {
                                        anchors.fill: parent
                                        anchors.margins: -3
                                        z: -1
                                        radius: 13
                                        visible: tile.chosen
                                        color: "transparent"
                                        border.width: 3
                                        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
                                    }
                                }
                                contentItem: Item {
                                    Column {
                                        anchors.centerIn: parent
                                        width: parent.width
                                        visible: !controller.edit
                                        spacing: 2
                                        Icon {
                                            anchors.horizontalCenter: parent.horizontalCenter
                                            name: tileIcon.name
                                            size: 22
                                            color: tile.ink
                                        }
                                        AppText {
                                            width: parent.width
                                            horizontalAlignment: Text.AlignHCenter
                                            text: tile.modelData.label
                                            textFormat: Text.PlainText
                                            color: tile.ink
                                            font.pixelSize: 12
                                            font.weight: Font.DemiBold
                                            elide: Text.ElideRight
                                        }
                                    }
                                    Row {
                                        id: tileRow
                                        anchors.centerIn: parent
                                        visible: controller.edit
                                        spacing: 6
                                        Icon {
                                            id: tileIcon
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: tile.busy ? "event_busy"
                                                  : tile.chosen ? (controller.edit ? "check_circle" : "check")
                                                  : tile.modelData.look === "occupied" ? "people" : "table_restaurant"
                                            size: 20
                                            color: tile.ink
                                        }
                                        AppText {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: Math.min(implicitWidth, tileLines.width - 50)
                                            text: tile.modelData.label
                                            textFormat: Text.PlainText
                                            color: tile.ink
                                            font.weight: Font.DemiBold
                                            elide: Text.ElideRight
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    objectName: "bookingFormNoTables"
                    Layout.fillWidth: true
                    visible: !controller.tablesLoading && controller.tiles.length === 0
                    implicitHeight: noTables.implicitHeight + 32
                    radius: Theme.controlRadius
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.fieldBorder
                    ColumnLayout {
                        id: noTables
                        anchors.centerIn: parent
                        width: parent.width - 32
                        spacing: 4
                        Icon {
                            Layout.alignment: Qt.AlignHCenter
                            visible: !controller.edit
                            name: "table_restaurant"
                            size: 32
                            color: Theme.muted
                        }
                        AppText {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: qsTr("bookings.noTablesInLocation")
                            muted: true
                            wrapMode: Text.Wrap
                        }
                        AppText {
                            Layout.fillWidth: true
                            visible: !controller.edit
                            horizontalAlignment: Text.AlignHCenter
                            text: qsTr("bookings.selectFloorRoom")
                            muted: true
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                        }
                    }
                }

                SectionHeader {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    visible: controller.edit
                    iconName: "note"
                    text: qsTr("bookings.notes")
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    AppText { Layout.fillWidth: true; visible: !controller.edit; text: qsTr("bookings.notes"); muted: true; font.pixelSize: 12 }
                    AppTextArea {
                        objectName: "bookingFormNote"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 84
                        enabled: false
                        text: controller.note
                        textFormat: TextEdit.PlainText
                        placeholderText: qsTr("common.comingSoon")
                        wrapMode: TextEdit.Wrap
                        Accessible.name: qsTr("bookings.notes")
                    }
                }

                AppButton {
                    objectName: "bookingFormSubmit"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    iconName: controller.edit ? "save" : "check"
                    text: controller.edit ? qsTr("bookings.updateBooking") : qsTr("bookings.createBooking")
                    enabled: controller.edit || !controller.submitting
                    onClicked: controller.submit()
                }
            }
        }
    }

    DatePicker {
        id: datePicker
        onPicked: key => controller.pickDay(key)
    }
    TimePicker {
        id: timePicker
        onPicked: (hour, minute) => controller.pickTime(hour, minute)
    }
}
