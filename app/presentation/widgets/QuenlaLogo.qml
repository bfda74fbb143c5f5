import QtQuick
import Quenla

// The product logo in a square of `size`; `raised` adds rounded corners and a soft accent shadow.
Item {
    id: root
    property real size: 100
    property bool raised: false
    property color accent: Theme.accent

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    // Soft shadow: a few widening, fading plates under the picture.
    Repeater {
        model: root.raised ? 6 : 0
        Rectangle {
            required property int index
            readonly property real spread: (index + 1) * root.size * 0.025
            x: -spread
            y: -spread + root.size * 0.08
            width: root.size + 2 * spread
            height: root.size + 2 * spread
            radius: root.size * 0.22 + spread
            color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.06)
        }
    }

    RoundedImage {
        anchors.fill: parent
        source: Qt.resolvedUrl("assets/images/logo.png")
        radius: root.raised ? root.size * 0.22 : 0
    }
}
