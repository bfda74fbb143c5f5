import QtQuick
import Quenla

// The buttons of a dialog's footer at its trailing end, the first child outermost; they wrap
// onto a second line when the dialog is narrow, and mirror with the language. A notice keeps
// clear of them: where nothing else is free it sits above them.
Flow {
    readonly property bool toastKeepsClear: true
    spacing: 8
    padding: 16
    topPadding: 4
    layoutDirection: Qt.RightToLeft
}
