import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Picks a range of days, a month at a time: the first tap sets the first day, the second the
// last. Days are "yyyy-MM-dd"; only days from `earliest` to `latest` can be picked.
AppDialog {
    id: picker
    objectName: "dateRangePicker"
    property string earliest
    property string latest
    property string first
    property string last
    property int year: new Date().getFullYear()
    property int month: new Date().getMonth()
    signal picked(string first, string last)

    width: Math.min(380, (parent ? parent.width : 380) - 32)
    // Seven days of a finger's width still fit on a phone.
    leftPadding: 8
    rightPadding: 8

    function dayKey(y, m, d) {
        return y + "-" + String(m + 1).padStart(2, "0") + "-" + String(d).padStart(2, "0")
    }
    function openAt(from, to) {
        first = from
        last = to
        const parts = to.split("-")
        year = Number(parts[0])
        month = Number(parts[1]) - 1
        open()
    }
    function step(by) {
        const next = new Date(year, month + by, 1)
        year = next.getFullYear()
        month = next.getMonth()
    }
    function tap(key) {
        if (first.length === 0 || last.length > 0) {
            first = key
            last = ""
        } else if (key < first) {
            last = first
            first = key
        } else {
            last = key
        }
    }

    header: RowLayout {
        spacing: 4
        IconButton {
            Layout.leftMargin: 8
            Layout.topMargin: 8
            iconName: "chevron_left"
            iconSize: 24
            flipInRightToLeft: true
            Accessible.name: qsTr("reports.previousMonth")
            onClicked: picker.step(-1)
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 8
            horizontalAlignment: Text.AlignHCenter
            text: grid.title
            font.pixelSize: 17
            font.bold: true
        }
        IconButton {
            Layout.rightMargin: 8
            Layout.topMargin: 8
            iconName: "chevron_right"
            iconSize: 24
            flipInRightToLeft: true
            Accessible.name: qsTr("reports.nextMonth")
            onClicked: picker.step(1)
        }
    }

    contentItem: ColumnLayout {
        spacing: 4
        DayOfWeekRow {
            Layout.fillWidth: true
            spacing: 0
            locale: grid.locale
            delegate: AppText {
                required property string shortName
                text: shortName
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
                TapHandler { onTapped: picker.tap(day.key) }
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "dateRangeConfirm"
            text: qsTr("common.ok")
            enabled: picker.first.length > 0
            onClicked: {
                picker.picked(picker.first, picker.last.length > 0 ? picker.last : picker.first)
                picker.close()
            }
        }
        AppButton {
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: picker.close()
        }
    }
}
