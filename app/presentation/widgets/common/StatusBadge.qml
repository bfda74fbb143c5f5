import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A small rounded badge of a state: an optional icon and a short text in `ink` on its tint.
Rectangle {
    id: badge
    property string text: ""
    property string icon: ""
    property color ink: Theme.positive

    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 4
    radius: height / 2
    color: Qt.rgba(ink.r, ink.g, ink.b, 0.07)

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 3
        Icon {
            visible: badge.icon.length > 0
            name: badge.icon
            size: 13
            color: badge.ink
        }
        Label {
            textFormat: Text.PlainText
            text: badge.text
            font.pixelSize: 11
            font.bold: true
            color: badge.ink
        }
    }
}
