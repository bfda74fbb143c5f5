import QtQuick
import QtQuick.Controls
import Quenla

// One key of the weight keypad: a digit, the point, or a function key with a stronger tint.
Button {
    id: key
    property string label: ""
    property string iconName: ""
    property bool functionKey: false

    implicitHeight: 52
    focusPolicy: Qt.NoFocus
    Accessible.name: label

    contentItem: Item {
        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: key.iconName.length === 0
            text: key.label
            font.pixelSize: 22
            color: Theme.onSurface
        }
        Icon {
            anchors.centerIn: parent
            visible: key.iconName.length > 0
            name: key.iconName
            size: 24
            flipInRightToLeft: true
            color: Theme.onSurface
        }
    }

    background: Rectangle {
        radius: Theme.controlRadius
        color: key.down ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.25)
             : key.functionKey ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
             : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.06)
        Behavior on color { ColorAnimation { duration: 120 } }
    }
}
