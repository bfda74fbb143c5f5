import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One ticket type in the selector: its icon, and its short label unless compact. The selected
// one is filled with the accent colour.
AbstractButton {
    id: chip
    property string iconName
    // Empty: the icon alone.
    property string label
    property string fullLabel
    property bool selected: false

    checkable: false
    checked: selected
    implicitHeight: Theme.touchTarget
    implicitWidth: Math.max(Theme.touchTarget, row.implicitWidth + 16)
    Accessible.role: Accessible.RadioButton
    Accessible.name: fullLabel
    Accessible.checkable: true
    Accessible.checked: selected
    ToolTip.visible: hovered && fullLabel.length > 0
    ToolTip.text: fullLabel
    ToolTip.delay: 600

    readonly property color ink: selected ? Theme.onAccent : Theme.onSurface

    background: Rectangle {
        radius: Theme.controlRadius
        color: chip.selected ? Theme.accent
             : chip.down ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : "transparent"
        border.width: chip.selected ? 0 : 1
        border.color: Theme.fieldBorder
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    contentItem: Item {
        RowLayout {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 4
            Icon {
                name: chip.iconName
                size: 18
                color: chip.ink
            }
            AppText {
                visible: chip.label.length > 0
                Layout.fillWidth: true
                text: chip.label
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                font.bold: chip.selected
                color: chip.ink
            }
        }
    }
}
