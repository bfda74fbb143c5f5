import QtQuick
import QtQuick.Controls
import Quenla

// Holds the place of a screen that is not built yet.
Item {
    id: page
    property string pageName: Shell.path

    AppCard {
        anchors.centerIn: parent
        width: 360
        height: 200
        Column {
            width: parent.width
            spacing: 12
            QuenlaLogo {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 64
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.pageName
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.bold: true
                color: Theme.onSurface
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("common.notReady")
                wrapMode: Text.Wrap
                font.pixelSize: 15
                color: Theme.onSurface
                opacity: 0.7
            }
        }
    }
}
