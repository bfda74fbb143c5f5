import QtQuick
import Quenla

// The row of PIN dots: how many digits are in, and in the error colour when the last PIN was
// refused. shake() runs the refusal shake; a parent may also drive shakeOffset itself.
Item {
    id: display

    property int count: 0
    property int length: 4
    property bool error: false
    property real shakeOffset: 0
    property real _shake: 0

    function shake() { shakeAnimation.restart() }

    implicitWidth: dots.implicitWidth
    implicitHeight: 12

    Row {
        id: dots
        x: (display.width - implicitWidth) / 2 + display.shakeOffset + display._shake
        anchors.verticalCenter: parent.verticalCenter
        LayoutMirroring.enabled: false
        Repeater {
            model: display.length
            delegate: Item {
                id: place
                required property int index
                readonly property color ink: display.error ? Theme.error
                                           : (index < display.count ? Theme.accent : "transparent")
                width: 32
                height: 12
                Rectangle {
                    objectName: "pinDot_" + place.index
                    anchors.centerIn: parent
                    width: 12
                    height: 12
                    radius: 6
                    border.width: 1.5
                    color: place.ink
                    border.color: place.ink.a > 0 ? place.ink
                                                  : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.35)
                    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutCubic } }
                    Behavior on border.color { ColorAnimation { duration: 150; easing.type: Easing.OutCubic } }
                }
            }
        }
    }

    // 0 to 10 along the elastic-in curve; the row comes back to the centre when it ends.
    NumberAnimation {
        id: shakeAnimation
        target: display
        property: "_shake"
        from: 0
        to: 10
        duration: 500
        easing.type: Easing.InElastic
        onFinished: display._shake = 0
    }
}
