import QtQuick
import QtQuick.Controls
import Quenla

// A delivery platform's name on its own colour, the text in black or white for contrast.
Rectangle {
    property string platform
    property color fill: "transparent"
    property color ink: Theme.onSurface
    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: fill
    Label {
        id: label
        anchors.centerIn: parent
        text: parent.platform
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.bold: true
        color: parent.ink
    }
}
