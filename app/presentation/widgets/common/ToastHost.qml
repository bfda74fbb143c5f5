import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Draws the one notice above everything in the window, dialogs included, at the first place
// where it covers no action (Toast.place).
Item {
    id: host
    anchors.fill: parent

    readonly property var notice: Toast.current
    readonly property Item stage: host.Window.window ? host.Window.window.contentItem : host
    // Plates dark enough for white text in both looks: success, error, info, warning.
    readonly property var plates: ["#1B5E20", "#B71C1C", "#0D47A1", "#A84300"]

    Rectangle {
        id: plate
        objectName: "toast"
        parent: host.stage
        z: 2000000  // above the popups' layer
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        visible: host.notice.shown
        property point spot: Qt.point(16, 16)
        property real slide: 0
        x: spot.x
        y: spot.y + slide
        width: Math.max(Math.min(200, host.stage.width - 32),
                        Math.min(row.implicitWidth + 24, host.stage.width - 32, 560))
        height: Math.max(Theme.touchTarget, row.implicitHeight + 20)
        radius: 8
        color: host.notice.type >= 0 ? host.plates[host.notice.type] : "transparent"

        function place() {
            if (visible) spot = Toast.place(host.stage, plate, width, height)
        }
        onVisibleChanged: place()
        onWidthChanged: place()
        onHeightChanged: place()
        Connections {
            target: host.notice
            function onSerialChanged() {
                plate.place()
                entry.restart()
            }
        }
        Connections {
            target: host.stage
            function onWidthChanged() { plate.place() }
            function onHeightChanged() { plate.place() }
        }
        // A notice that stays: when what lies under it changes (a dialog closes, a page opens)
        // and it now covers an action, it moves to a free place.
        Timer {
            interval: 500
            repeat: true
            running: plate.visible && host.notice.stays
            onTriggered: if (Toast.coversAction(host.stage, plate)) plate.place()
        }

        ParallelAnimation {
            id: entry
            NumberAnimation { target: plate; property: "slide"; from: -8; to: 0; duration: 300; easing.type: Easing.OutCubic }
            NumberAnimation { target: plate; property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.OutQuad }
        }

        TapHandler { onTapped: host.notice.userDismiss() }
        DragHandler {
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
            anchors.rightMargin: 12
            spacing: 10

            Icon {
                name: host.notice.icon
                color: "white"
                size: 20
            }
            Label {
                objectName: "toastText"
                Layout.fillWidth: true
                Layout.maximumWidth: 460
                text: host.notice.message
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                color: "white"
                font.pixelSize: 15
                wrapMode: Text.Wrap
                // Whole on a phone too; only a text longer than a third of the window is cut.
                maximumLineCount: Math.max(3, Math.floor(host.stage.height / 3 / 20))
                elide: Text.ElideRight
            }
            Button {
                id: toastAction
                objectName: "toastAction"
                visible: host.notice.actionLabel.length > 0
                flat: true
                text: host.notice.actionLabel
                font.bold: true
                onClicked: host.notice.act()
                // Its own label: the button's built-in one would read the text as markup.
                contentItem: Label {
                    text: toastAction.text
                    textFormat: Text.PlainText
                    font: toastAction.font
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Icon {
                name: "close"
                size: 18
                color: "white"
                Accessible.ignored: false
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("common.close")
                // The tap area of a finger around the small cross.
                TapHandler { margin: (Theme.touchTarget - parent.width) / 2; onTapped: host.notice.userDismiss() }
            }
        }
    }
}
