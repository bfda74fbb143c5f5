import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A month of days with arrows to the months around it. Days are "yyyy-MM-dd"; only days from
// `earliest` to `latest` can be tapped. `first` and `last` are marked, the days between them
// shaded; a single day has `last` empty or equal to `first`.
ColumnLayout {
    id: picker
    property string earliest
    property string latest
    property string first
    property string last
    property int year: new Date().getFullYear()
    property int month: new Date().getMonth()
    signal tapped(string key)

    spacing: 4

    function dayKey(y, m, d) {
        return y + "-" + String(m + 1).padStart(2, "0") + "-" + String(d).padStart(2, "0")
    }
    // Shows the month of a "yyyy-MM-dd" day.
    function showMonthOf(key) {
        const parts = key.split("-")
        year = Number(parts[0])
        month = Number(parts[1]) - 1
    }
    function step(by) {
        const next = new Date(year, month + by, 1)
        year = next.getFullYear()
        month = next.getMonth()
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 4
        IconButton {
            objectName: "monthBack"
            iconName: "chevron_left"
            iconSize: 24
            flipInRightToLeft: true
            Accessible.name: qsTr("reports.previousMonth")
            onClicked: picker.step(-1)
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: grid.title
            font.pixelSize: 17
            font.bold: true
        }
        IconButton {
            objectName: "monthForward"
            iconName: "chevron_right"
            iconSize: 24
            flipInRightToLeft: true
            Accessible.name: qsTr("reports.nextMonth")
            onClicked: picker.step(1)
        }
    }
    DayOfWeekRow {
        Layout.fillWidth: true
        spacing: 0
        locale: grid.locale
        delegate: AppText {
            required property int day
            // Short names overlap in some languages on a phone.
            text: grid.locale.dayName(day, picker.width < 420 ? Locale.NarrowFormat : Locale.ShortFormat)
            muted: true
            horizontalAlignment: Text.AlignHCenter
        }
    }
    MonthGrid {
        id: grid
        Layout.fillWidth: true
        year: picker.year
        month: picker.month
        locale: Qt.locale(I18n.locale)
        spacing: 0
        // The whole cell takes the tap; the mark inside keeps its size.
        delegate: Item {
            id: day
            required property var model
            readonly property string key: picker.dayKey(model.year, model.month, model.day)
            readonly property bool allowed: model.month === grid.month && key >= picker.earliest && key <= picker.latest
            readonly property bool edge: key === picker.first || key === picker.last
            readonly property bool inside: picker.last.length > 0 && key > picker.first && key < picker.last
            objectName: "day-" + key
            enabled: allowed
            implicitWidth: Theme.touchTarget
            implicitHeight: Theme.touchTarget
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(parent.width, 40)
                height: 36
                radius: 18
                color: day.edge && day.allowed ? Theme.accent
                     : day.inside && day.allowed ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18) : "transparent"
                AppText {
                    anchors.centerIn: parent
                    text: day.model.day
                    color: day.edge && day.allowed ? Theme.onAccent : Theme.onSurface
                    opacity: day.allowed ? 1 : 0.3
                }
            }
            TapHandler { onTapped: picker.tapped(day.key) }
        }
    }
}
