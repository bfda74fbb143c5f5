import QtQuick
import QtQuick.Controls
import Quenla

// The path "/permissions": a spinner on the start background while the controller moves on.
Item {
    PermissionsController {}

    StartBackground {}

    BusyIndicator {
        anchors.centerIn: parent
        running: parent.visible
        palette.dark: Theme.accent
    }
}
