import QtQuick
import Quenla

// A rounded square holding one icon in its tone on a light tint of the same tone.
Rectangle {
    id: badge
    property string iconName
    property color tone: Theme.accentText
    property real iconSize: 22

    implicitWidth: 44
    implicitHeight: 44
    radius: Theme.controlRadius + 2
    color: Qt.rgba(tone.r, tone.g, tone.b, Theme.dark ? 0.2 : 0.1)
    Icon {
        anchors.centerIn: parent
        name: badge.iconName
        size: badge.iconSize
        color: badge.tone
    }
}
