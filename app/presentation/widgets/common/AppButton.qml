import QtQuick
import QtQuick.Controls
import Quenla

// A button in the theme: "raised" (filled), "outlined" or "text", in the tone of its action:
// "accent", "danger", "positive" or "warning". An optional icon leads the text.
Button {
    id: control
    property string variant: "raised"
    property string tone: "accent"
    property string iconName: ""
    // Plain text: a label may come from outside (a name from the back office).
    property int textFormat: Text.PlainText
    readonly property color toneColor: tone === "danger" ? Theme.error
                                     : tone === "positive" ? Theme.positive
                                     : tone === "warning" ? Theme.warning : Theme.accent
    readonly property color fillInk: tone === "danger" ? Theme.onError
                                  : tone === "positive" ? Theme.onPositive
                                  : tone === "warning" ? Theme.onWarning : Theme.onAccent
    // Text drawn in the tone on the surface: the accent has a darker text shade.
    readonly property color toneText: tone === "accent" ? Theme.accentText : toneColor
    readonly property color ink: variant === "raised" ? fillInk : toneText

    padding: 12
    leftPadding: 20
    rightPadding: 20
    font.pixelSize: 16

    contentItem: Item {
        implicitWidth: label.implicitWidth + (control.iconName.length > 0 ? 24 : 0)
        implicitHeight: Math.max(label.implicitHeight, 18)
        Row {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 6
            opacity: control.enabled ? 1 : 0.5
            Icon {
                visible: control.iconName.length > 0
                name: control.iconName
                size: 18
                color: control.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                id: label
                width: Math.min(implicitWidth, row.parent.width - (control.iconName.length > 0 ? 24 : 0))
                text: control.text
                textFormat: control.textFormat
                font: control.font
                elide: Text.ElideRight
                color: control.ink
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        // An icon alone takes a square.
        implicitWidth: control.text.length > 0 ? 96 : 44
        implicitHeight: 44
        radius: Theme.controlRadius
        color: control.variant === "raised" ? control.toneColor
             : (control.down ? Qt.rgba(control.toneColor.r, control.toneColor.g, control.toneColor.b, 0.12) : "transparent")
        opacity: control.enabled ? (control.down && control.variant === "raised" ? 0.8 : 1) : 0.5
        border.width: control.variant === "outlined" ? 1 : 0
        border.color: control.toneText
    }
}
