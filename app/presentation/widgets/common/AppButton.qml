import QtQuick
import QtQuick.Controls
import Quenla

// A button in the theme: "raised" (filled with the accent), "outlined" or "text".
Button {
    id: control
    property string variant: "raised"

    padding: 12
    leftPadding: 20
    rightPadding: 20
    font.pixelSize: 16

    contentItem: Label {
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        opacity: control.enabled ? 1 : 0.5
        color: control.variant === "raised" ? Theme.onAccent : Theme.accent
    }

    background: Rectangle {
        implicitWidth: 96
        implicitHeight: 44
        radius: Theme.controlRadius
        color: control.variant === "raised" ? Theme.accent : "transparent"
        opacity: control.enabled ? (control.down ? 0.8 : 1) : 0.5
        border.width: control.variant === "outlined" ? 1 : 0
        border.color: Theme.accent
    }
}
