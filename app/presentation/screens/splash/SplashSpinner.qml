import QtQuick
import QtQuick.Controls
import Quenla

// The splash's busy sign, in the accent of the theme.
BusyIndicator {
    running: visible
    palette.dark: Theme.accent
}
