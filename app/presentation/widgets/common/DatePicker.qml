import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Picks one day, a month at a time. Days are "yyyy-MM-dd"; only days from `earliest` to
// `latest` can be picked.
AppDialog {
    id: picker
    objectName: "datePicker"
    property string earliest
    property string latest
    property string day
    signal picked(string day)

    width: Math.min(380, (parent ? parent.width : 380) - 32)
    leftPadding: 8
    rightPadding: 8
    topPadding: 8

    function openAt(key) {
        day = key
        month.showMonthOf(key)
        open()
    }

    header: null
    contentItem: MonthPicker {
        id: month
        earliest: picker.earliest
        latest: picker.latest
        first: picker.day
        onTapped: key => picker.day = key
    }

    footer: DialogButtons {
        AppButton {
            objectName: "datePickerConfirm"
            text: qsTr("common.ok")
            enabled: picker.day.length > 0
            onClicked: {
                picker.picked(picker.day)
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
