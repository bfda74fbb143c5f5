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
    signal picked(string first, string last)

    width: Math.min(380, (parent ? parent.width : 380) - 32)
    // Seven days of a finger's width still fit on a phone.
    leftPadding: 8
    rightPadding: 8
    topPadding: 8

    function openAt(from, to) {
        first = from
        last = to
        month.showMonthOf(to)
        open()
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

    header: null
    contentItem: MonthPicker {
        id: month
        earliest: picker.earliest
        latest: picker.latest
        first: picker.first
        last: picker.last
        onTapped: key => picker.tap(key)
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
