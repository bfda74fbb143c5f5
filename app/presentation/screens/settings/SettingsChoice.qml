import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One choice of a group (a theme, an idle time): the selected one has an accent tint, a wider
// accent border, an accent icon and a bold label.
AbstractButton {
    id: choice
    property bool selected: false
    property string iconName

    checkable: false
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.name: text
    implicitHeight: Math.max(Theme.touchTarget, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    padding: 10
    leftPadding: 14
    rightPadding: 14

    background: Rectangle {
        radius: Theme.controlRadius + 2
        color: choice.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.18 : 0.08)
                               : Theme.surface
        border.color: choice.selected ? Theme.accent : Theme.fieldBorder
        border.width: choice.selected ? 1.5 : 1
        Behavior on color { ColorAnimation { duration: Theme.animationMs } }
        Behavior on border.color { ColorAnimation { duration: Theme.animationMs } }
    }
    contentItem: ColumnLayout {
        spacing: 4
        Icon {
            Layout.alignment: Qt.AlignHCenter
            visible: choice.iconName.length > 0
            name: choice.iconName
            size: 24
            color: choice.selected ? Theme.accentText : Theme.muted
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: choice.text
            font.bold: choice.selected
            color: choice.selected ? Theme.accentText : Theme.onSurface
            elide: Text.ElideRight
        }
    }
}
