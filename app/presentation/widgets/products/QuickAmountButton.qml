import QtQuick
import QtQuick.Controls
import Quenla

// A ready amount under the weight field; a tap puts it into the field.
Button {
    id: quick
    property string label: ""
    signal activated(string amount)

    implicitHeight: Theme.touchTarget
    focusPolicy: Qt.NoFocus
    Accessible.name: label
    onClicked: activated(label)

    contentItem: Label {
        textFormat: Text.PlainText
        text: quick.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 15
        font.bold: true
        color: Theme.accentText
    }
    background: Rectangle {
        radius: Theme.controlRadius
        color: quick.down ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2) : Theme.surface
        border.width: 1
        border.color: Theme.fieldBorder
    }
}
