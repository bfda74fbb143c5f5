import QtQuick
import Quenla

// A rounded surface with a soft shadow; children go inside the padding.
Item {
    id: card
    property real padding: 16
    default property alias content: inner.data

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    Repeater {
        model: 3
        Rectangle {
            required property int index
            x: -index
            y: index + 1
            width: card.width + 2 * index
            height: card.height
            radius: Theme.cardRadius + index
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.18 : 0.05)
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: Theme.surface
        Behavior on color { ColorAnimation { duration: Theme.animationMs } }
    }

    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: card.padding
    }
}
