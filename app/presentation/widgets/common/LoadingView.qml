import QtQuick
import QtQuick.Controls
import Quenla

// A spinner in the middle of the space it fills.
Item {
    BusyIndicator {
        anchors.centerIn: parent
        running: parent.visible
        palette.dark: Theme.accent
    }
}
