import QtQuick
import QtQuick.Controls
import Quenla

// A text area of a few lines in the theme, with the same frame as AppTextField.
TextArea {
    id: area
    property bool hasError: false

    font.pixelSize: 15
    color: Theme.onSurface
    placeholderTextColor: Theme.muted
    selectionColor: Theme.accent
    selectedTextColor: Theme.onAccent
    horizontalAlignment: TextEdit.AlignLeft
    wrapMode: TextEdit.Wrap
    padding: 12
    opacity: enabled ? 1 : 0.6

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 56
        radius: Theme.controlRadius
        color: Theme.surface
        border.width: area.activeFocus || area.hasError ? 2 : 1
        border.color: area.hasError ? Theme.error : (area.activeFocus ? Theme.accent : Theme.fieldBorder)
    }
}
