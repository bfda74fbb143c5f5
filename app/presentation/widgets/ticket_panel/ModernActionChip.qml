import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// An action of the order step: icon and label in its colour on a tint of it, with a border.
// Without a label the icon alone, the label then read out for accessibility.
AbstractButton {
    id: chip
    property string iconName
    property string label
    property bool iconOnly: false
    // Drawn as text and glyph: a colour of the theme that reads on the surface.
    property color tone: Theme.accentText

    implicitHeight: Theme.touchTarget
    implicitWidth: Math.max(Theme.touchTarget, row.implicitWidth + (iconOnly ? 8 : 16))
    Accessible.role: Accessible.Button
    Accessible.name: label
    ToolTip.visible: iconOnly && hovered
    ToolTip.text: label
    ToolTip.delay: 600

    background: Rectangle {
        radius: Theme.controlRadius
        color: Qt.rgba(chip.tone.r, chip.tone.g, chip.tone.b, chip.down ? 0.2 : 0.08)
        border.width: 1
        border.color: chip.tone
    }
    contentItem: Item {
        RowLayout {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 4
            Icon {
                name: chip.iconName
                size: chip.iconOnly ? 20 : 16
                color: chip.tone
            }
            AppText {
                visible: !chip.iconOnly
                Layout.fillWidth: true
                text: chip.label
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                font.bold: true
                color: chip.tone
            }
        }
    }
}
