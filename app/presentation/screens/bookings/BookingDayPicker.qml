import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One day of a month grid between `first` and `last`; a tap picks it and closes.
AppDialog {
    id: picker
    objectName: "bookingDayPicker"
    property date selected: new Date()
    property date first: new Date()
    property date last: new Date()
    property int month: selected.getMonth()
    property int year: selected.getFullYear()
    signal picked(date date)
    onAboutToShow: { month = selected.getMonth(); year = selected.getFullYear() }

    function step(by) {
        const d = new Date(year, month + by, 1)
        month = d.getMonth()
        year = d.getFullYear()
    }

    contentItem: ColumnLayout {
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            IconButton { iconName: "chevron_left"; flipInRightToLeft: true; onClicked: picker.step(-1) }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: grid.locale.standaloneMonthName(picker.month) + " " + picker.year
                font.bold: true
            }
            IconButton { iconName: "chevron_right"; flipInRightToLeft: true; onClicked: picker.step(1) }
        }
        DayOfWeekRow {
            Layout.fillWidth: true
            locale: grid.locale
            delegate: AppText { text: shortName; muted: true; horizontalAlignment: Text.AlignHCenter; required property string shortName }
        }
        MonthGrid {
            id: grid
            objectName: "bookingDayGrid"
            Layout.fillWidth: true
            month: picker.month
            year: picker.year
            locale: Qt.locale(I18n.locale)
            delegate: Rectangle {
                required property var model
                readonly property bool inRange: model.date >= picker.first && model.date <= picker.last
                readonly property bool chosen: model.year === picker.selected.getFullYear() && model.month === picker.selected.getMonth()
                                               && model.day === picker.selected.getDate()
                implicitHeight: 36
                radius: 18
                color: chosen ? Theme.accent : "transparent"
                opacity: model.month === picker.month && inRange ? 1 : 0.35
                AppText {
                    anchors.centerIn: parent
                    text: model.day
                    color: parent.chosen ? Theme.onAccent : Theme.onSurface
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: parent.inRange
                    onClicked: { picker.close(); picker.picked(new Date(model.year, model.month, model.day)) }
                }
            }
        }
    }
}
