import QtQuick
import Quenla

// The buttons of a dialog's footer at its trailing end, the first child outermost; they wrap
// onto a second line when the dialog is narrow, and mirror with the language.
Flow {
    spacing: 8
    padding: 16
    topPadding: 4
    layoutDirection: Qt.RightToLeft
}
