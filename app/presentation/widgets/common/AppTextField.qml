import QtQuick
import QtQuick.Controls
import Quenla

// A one-line field in the theme. `hasError` draws the error line; `leadingInset` and
// `trailingInset` keep room for an adornment at the start or the end (a currency sign), on the
// side where the reading direction puts it.
TextField {
    id: field
    property bool hasError: false
    property real leadingInset: 0
    property real trailingInset: 0

    font.pixelSize: 15
    color: Theme.onSurface
    placeholderTextColor: Theme.muted
    selectionColor: Theme.accent
    selectedTextColor: Theme.onAccent
    horizontalAlignment: TextInput.AlignLeft
    topPadding: 10
    bottomPadding: 10
    leftPadding: 12 + (I18n.rightToLeft ? trailingInset : leadingInset)
    rightPadding: 12 + (I18n.rightToLeft ? leadingInset : trailingInset)
    opacity: enabled ? 1 : 0.6

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 44
        radius: Theme.controlRadius
        color: Theme.surface
        border.width: field.activeFocus || field.hasError ? 2 : 1
        border.color: field.hasError ? Theme.error : (field.activeFocus ? Theme.accent : Theme.fieldBorder)
    }
}
