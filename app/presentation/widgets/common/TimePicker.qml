import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Picks an hour and a minute on two wheels.
AppDialog {
    id: picker
    objectName: "timePicker"
    property int hour: 12
    property int minute: 0
    signal picked(int hour, int minute)

    width: Math.min(320, (parent ? parent.width : 320) - 32)

    function openAt(h, m) {
        hour = h
        minute = m
        hours.currentIndex = h
        minutes.currentIndex = m
        open()
    }
    // The wheels take their place only once shown.
    onOpened: {
        hours.positionViewAtIndex(hour, Tumbler.Center)
        minutes.positionViewAtIndex(minute, Tumbler.Center)
    }

    title: qsTr("common.time")

    contentItem: RowLayout {
        spacing: 8
        // Hours then minutes, also in right-to-left languages.
        LayoutMirroring.enabled: false
        Item { Layout.fillWidth: true }
        Tumbler {
            id: hours
            objectName: "timePickerHours"
            model: 24
            visibleItemCount: 5
            implicitWidth: 64
            implicitHeight: 220
            onCurrentIndexChanged: picker.hour = currentIndex
            delegate: wheelText
            WheelStep {}
        }
        AppText {
            text: ":"
            font.pixelSize: 24
            font.bold: true
        }
        Tumbler {
            id: minutes
            objectName: "timePickerMinutes"
            model: 60
            visibleItemCount: 5
            implicitWidth: 64
            implicitHeight: 220
            onCurrentIndexChanged: picker.minute = currentIndex
            delegate: wheelText
            WheelStep {}
        }
        Item { Layout.fillWidth: true }
    }

    // A notch of a mouse wheel steps a wheel by one.
    component WheelStep: MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        // Read by the window's wheel routing when the picker stands over another popup.
        readonly property real wheelStep: 120
        function scrollBy(dy) {
            const tumbler = parent
            const steps = Math.round(dy / wheelStep) || Math.sign(dy)
            tumbler.currentIndex = ((tumbler.currentIndex + steps) % tumbler.count + tumbler.count) % tumbler.count
        }
        onWheel: wheel => scrollBy(-wheel.angleDelta.y)
    }

    Component {
        id: wheelText
        AppText {
            id: wheelItem
            required property int index
            objectName: Tumbler.tumbler ? Tumbler.tumbler.objectName + "-" + index : ""
            // A tap on a number picks it.
            TapHandler {
                onTapped: wheelItem.Tumbler.tumbler.currentIndex = wheelItem.index
            }
            readonly property bool current: Tumbler.tumbler !== null && Tumbler.tumbler.currentIndex === index
            text: String(index).padStart(2, "0")
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: current ? 24 : 18
            font.bold: current
            muted: !current
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "timePickerConfirm"
            text: qsTr("common.ok")
            onClicked: {
                picker.picked(picker.hour, picker.minute)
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
