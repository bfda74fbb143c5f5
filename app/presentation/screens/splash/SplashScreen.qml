import QtQuick
import Quenla

// The path "/": the logo and the name for 3 s, then the start decision of the controller.
Item {
    id: splash

    SplashController { id: controller }

    StartBackground {}

    Column {
        id: content
        objectName: "splashContent"
        anchors.centerIn: parent
        spacing: 16
        scale: 0.5

        // Shown from the window's first frame: a window with only its background looks hung.
        QuenlaLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 100
            raised: true
        }
        Column {
            id: words
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            opacity: 0
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Quenla"
                font.pixelSize: 36
                font.bold: true
                color: Theme.onSurface
            }
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("app.subtitle")
                font.pixelSize: 16
                color: Theme.onSurface
            }
            // The controls' import is not light: the spinner comes after the first frame.
            DeferredLoader {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32
                height: 32
                source: "SplashSpinner.qml"
            }
        }
    }

    // 1500 ms in all; the growth and the words' fade take its first 60 %.
    ParallelAnimation {
        running: true
        NumberAnimation { target: words; property: "opacity"; from: 0; to: 1; duration: 900; easing.type: Easing.OutCubic }
        NumberAnimation { target: content; property: "scale"; from: 0.5; to: 1; duration: 900; easing.type: Easing.OutElastic }
        PauseAnimation { duration: 1500 }
    }
}
