import QtQuick
import QtQuick.Controls
import Quenla

// The root of the window: shows the logo until the router takes over.
Item {
    id: root
    width: 1280
    height: 720
    LayoutMirroring.enabled: I18n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#FFF7F1" }
            GradientStop { position: 1.0; color: "#FDE6D6" }
        }
    }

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
            color: "#1F1F24"
        }

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("app.subtitle")
            font.pixelSize: 16
            color: "#5C5C66"
        }
    }
}
