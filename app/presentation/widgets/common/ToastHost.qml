import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Draws the one notice at the top-right corner over everything under it.
Item {
    id: host
    anchors.fill: parent
    z: 1000

    readonly property var notice: Toast.current
    readonly property var colours: ["#1B5E20", "#B71C1C", "#0D47A1", "#E65100"]

    Rectangle {
        id: plate
        visible: host.notice.shown
        y: 16
        x: host.width - width - 16 + slide
        property real slide: 0
        width: Math.max(200, Math.min(row.implicitWidth + 24, host.width * 0.85))
        height: row.implicitHeight + 20
        radius: 8
        color: host.notice.type >= 0 ? host.colours[host.notice.type] : "transparent"

        Connections {
            target: host.notice
            function onSerialChanged() { entry.restart() }
        }

        ParallelAnimation {
            id: entry
            NumberAnimation { target: plate; property: "slide"; from: plate.width; to: 0; duration: 300; easing.type: Easing.OutCubic }
            NumberAnimation { target: plate; property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.OutQuad }
        }

        TapHandler { onTapped: host.notice.userDismiss() }
        DragHandler {
            id: drag
            target: null
            yAxis.enabled: false
            property real lastVelocity: 0
            onCentroidChanged: if (active) lastVelocity = centroid.velocity.x
            onActiveChanged: if (!active) host.notice.swipeEnded(lastVelocity)
        }

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 10
            anchors.leftMargin: 12
            spacing: 10

            Label {
                text: host.notice.icon
                color: "white"
                font.pixelSize: 20
                Layout.preferredWidth: 20
                horizontalAlignment: Text.AlignHCenter
            }
            Label {
                Layout.fillWidth: true
                Layout.maximumWidth: host.width * 0.85 - 90
                text: host.notice.message
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 15
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Label {
                text: "\u2715"
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 18
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("common.close")
                TapHandler { onTapped: host.notice.userDismiss() }
            }
        }
    }
}
