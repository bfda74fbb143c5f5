import QtQuick
import Quenla

// A small upper-case label: filled in its colour with `ink` text, or outlined in its colour.
Rectangle {
    id: label
    property string text
    property color tone: Theme.muted
    property color ink: Theme.onSurface
    property bool filled: true

    implicitWidth: caption.implicitWidth + 16
    implicitHeight: caption.implicitHeight + 6
    radius: height / 2
    color: filled ? tone : "transparent"
    border.width: filled ? 0 : 1
    border.color: tone

    AppText {
        id: caption
        anchors.centerIn: parent
        text: label.text.toUpperCase()
        font.pixelSize: 11
        font.bold: true
        color: label.filled ? label.ink : label.tone
    }
}
