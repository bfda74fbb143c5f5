import QtQuick
import QtQuick.Controls
import Quenla

// The line under the PIN dots: a spinner and the message while busy, else an empty line of
// the same height, so the dots do not move.
Item {
    id: status
    property bool busy: false
    property string message: ""

    implicitWidth: row.implicitWidth
    implicitHeight: 24

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        opacity: status.busy ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }

        BusyIndicator {
            width: 18
            height: 18
            padding: 0
            running: status.busy
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: status.message
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.muted
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
