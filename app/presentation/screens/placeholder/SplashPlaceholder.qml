import QtQuick
import QtQuick.Controls
import Quenla

// The splash until the start decision is in place: the logo, then the login path after 3 s.
Item {
    id: splash

    Column {
        anchors.centerIn: parent
        spacing: 16

        QuenlaLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 100
            raised: true
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Quenla"
            font.pixelSize: 36
            font.bold: true
            color: Theme.onSurface
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("app.subtitle")
            font.pixelSize: 16
            color: Theme.onSurface
            opacity: 0.7
        }
    }

    Timer {
        interval: 3000
        running: splash.visible && Shell.path === "/"
        onTriggered: Shell.go("/login")
    }
}
