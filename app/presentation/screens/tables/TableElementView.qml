import QtQuick
import QtQuick.Controls
import Quenla

// One element of the floor plan at its stored place: its state by colour, label, seats, booking
// badge and ticket chip; it pulses while occupied. Held for 200 ms, an element with a ticket of
// this register is carried; a free one takes such an element. What a tap or a drop means is the
// owner's: `tapped` and `ticketDropped` hand them on.
Item {
    id: view
    // The element's look from the controller (elementLook); by itself, an empty face.
    property var look: ({
        key: "", label: "", x: 0, y: 0, width: 0, height: 0, angle: 0, radius: 0, round: false, bar: false,
        status: "free", form: "plain", occupied: false, ticketId: "", capacity: 0, badge: "", chip: "",
        accessibleName: "", light: Theme.surface, base: Theme.surface, dark: Theme.surface,
        accent: Theme.fieldBorder, text: Theme.onSurface, glow: Theme.fieldBorder,
        badgeColor: Theme.onSurface, chipColor: Theme.onSurface, onBadge: Theme.surface
    })
    property bool isSelected: false
    // The canvas's scale: the tap area stays a finger wide however small the element is drawn.
    property real canvasScale: 1.0
    signal tapped()
    // `dropped`: the look of the element carried here.
    signal ticketDropped(var dropped)

    readonly property string form: look.form || "plain"
    readonly property bool hovered: mouse.containsMouse
    property bool dropHover: false
    property bool pickedUp: false
    // A press held past 200 ms on an element that is not carried still counts as a tap.
    property bool held: false
    // The pulse's scale: 1.0 to 1.05 and back while occupied, 1.0 otherwise.
    property real pulse: 1.0
    readonly property alias pulseRunning: pulseAnimation.running
    readonly property real faceRadius: look.round ? look.width / 2 : look.radius
    readonly property real restingScale: {
        switch (form) {
        case "locked": return hovered ? 1.03 : 1.0
        case "source": return hovered ? 1.05 : pulse
        case "target": return dropHover ? 1.15 : hovered ? 1.05 : 1.0
        default: return hovered ? 1.05 : 1.0
        }
    }

    x: look.x
    y: look.y
    z: pickedUp ? 1000 : 0
    width: look.width + 12
    height: look.height + 12

    Accessible.role: Accessible.Button
    Accessible.name: look.accessibleName || ""
    Accessible.onPressAction: view.tapped()

    SequentialAnimation {
        id: pulseAnimation
        running: view.look.occupied === true
        loops: Animation.Infinite
        NumberAnimation { target: view; property: "pulse"; to: 1.05; duration: 1500; easing.type: Easing.InOutQuad }
        NumberAnimation { target: view; property: "pulse"; to: 1.0; duration: 1500; easing.type: Easing.InOutQuad }
        onRunningChanged: if (!running) view.pulse = 1.0
    }

    // The green glow behind a free element that an acceptable element hovers over.
    Loader {
        objectName: "tableDropGlow"
        active: view.dropHover
        x: -8
        y: -8
        width: view.look.width + 28
        height: view.look.height + 28
        rotation: view.look.angle
        sourceComponent: Rectangle {
            radius: view.look.round ? width / 2 : view.look.radius + 12
            color: "transparent"
            border.width: 6
            border.color: Qt.rgba(Theme.tableFree.r, Theme.tableFree.g, Theme.tableFree.b, 0.6)
        }
    }

    Item {
        id: body
        objectName: "tableBody"
        anchors.fill: parent
        scale: view.restingScale
        opacity: view.pickedUp ? 0.3 : 1.0
        rotation: view.look.angle
        Behavior on scale {
            enabled: view.form === "target" || view.form === "plain"
            NumberAnimation { duration: 150 }
        }

        Rectangle {
            x: 10
            y: 10
            width: view.look.width
            height: view.look.height
            radius: view.look.round ? width / 2 : view.look.radius + 4
            color: Qt.rgba(0, 0, 0, 0.2)
        }
        Rectangle {
            x: 6
            y: 6
            width: view.look.width
            height: view.look.height
            radius: view.faceRadius
            gradient: Gradient {
                GradientStop { position: 0; color: view.look.base }
                GradientStop { position: 1; color: view.look.dark }
            }
        }
        // The selection's halo and the element's own glow.
        Rectangle {
            visible: view.isSelected
            x: -4
            y: -4
            width: view.look.width + 8
            height: view.look.height + 8
            radius: view.faceRadius + 4
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4)
        }
        Rectangle {
            objectName: "tableFace"
            width: view.look.width
            height: view.look.height
            radius: view.faceRadius
            border.width: view.isSelected ? 3 : 2
            border.color: view.isSelected ? Theme.accent : view.look.accent
            gradient: Gradient {
                GradientStop { position: 0; color: view.look.light }
                GradientStop { position: 1; color: view.look.base }
            }
            Behavior on border.width { NumberAnimation { duration: 200 } }

            TableElementContent {
                anchors.centerIn: parent
                look: view.look
                faceWidth: parent.width
                faceHeight: parent.height
                moveHint: view.look.occupied === true && view.hovered
            }
        }
        // Another register's table: veiled, with a lock.
        Loader {
            objectName: "tableLock"
            active: view.form === "locked"
            width: view.look.width
            height: view.look.height
            sourceComponent: Rectangle {
                radius: view.faceRadius
                color: Qt.rgba(0, 0, 0, 0.2)
                Rectangle {
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    radius: 14
                    color: view.look.chipColor
                    Icon {
                        anchors.centerIn: parent
                        name: "lock"
                        size: 18
                        color: view.look.onBadge
                    }
                }
            }
        }
    }

    // What the pointer carries: not turned, raised, glowing; made only while carried.
    Loader {
        id: carrier
        objectName: "tableCarrier"
        active: view.pickedUp
        width: view.look.width + 20
        height: view.look.height + 20
        Drag.active: view.pickedUp
        Drag.source: view
        Drag.keys: ["quenla/table-ticket"]
        Drag.hotSpot.x: width / 2
        Drag.hotSpot.y: height / 2
        sourceComponent: Item {
            Rectangle {
                x: 10
                y: 15
                width: view.look.width
                height: view.look.height
                radius: view.look.round ? width / 2 : view.look.radius + 4
                color: Qt.rgba(0, 0, 0, 0.4)
            }
            Rectangle {
                x: -4
                y: -4
                width: view.look.width + 8
                height: view.look.height + 8
                radius: view.faceRadius + 4
                color: Qt.rgba(view.look.glow.r, view.look.glow.g, view.look.glow.b, 0.6)
            }
            Rectangle {
                width: view.look.width
                height: view.look.height
                radius: view.faceRadius
                border.width: 3
                border.color: view.look.glow
                gradient: Gradient {
                    GradientStop { position: 0; color: view.look.light }
                    GradientStop { position: 1; color: view.look.base }
                }
                TableElementContent {
                    anchors.centerIn: parent
                    look: view.look
                    faceWidth: parent.width
                    faceHeight: parent.height
                }
            }
        }
    }

    MouseArea {
        id: mouse
        objectName: "tableMouse"
        width: Math.max(view.look.width, Theme.touchTarget / Math.max(0.01, view.canvasScale))
        height: Math.max(view.look.height, Theme.touchTarget / Math.max(0.01, view.canvasScale))
        x: (view.look.width - width) / 2
        y: (view.look.height - height) / 2
        hoverEnabled: true
        pressAndHoldInterval: 200
        preventStealing: view.pickedUp
        // Where the element was picked up: the carried look keeps that offset from the pointer.
        property point grab
        onClicked: if (!view.pickedUp) view.tapped()
        onPressed: view.held = false
        onPressAndHold: (event) => {
            if (view.form !== "source") {
                view.held = true
                return
            }
            grab = Qt.point(event.x, event.y)
            carrier.x = -4
            carrier.y = -4
            view.pickedUp = true
        }
        onPositionChanged: (event) => {
            if (!view.pickedUp)
                return
            carrier.x = -4 + event.x - grab.x
            carrier.y = -4 + event.y - grab.y
        }
        onReleased: {
            if (view.held && containsMouse)
                view.tapped()
            view.held = false
            if (!view.pickedUp)
                return
            carrier.Drag.drop()
            view.pickedUp = false
            carrier.x = 0
            carrier.y = 0
        }
        onCanceled: {
            view.held = false
            view.pickedUp = false
        }
    }

    DropArea {
        objectName: "tableDropArea"
        anchors.fill: parent
        enabled: view.form === "target"
        keys: ["quenla/table-ticket"]
        onEntered: (drag) => {
            const carried = drag.source ? drag.source.look : null
            if (!carried || carried.status !== "occupied" || !carried.ticketId) {
                drag.accepted = false
                return
            }
            view.dropHover = true
        }
        onExited: view.dropHover = false
        onDropped: (drop) => {
            view.dropHover = false
            if (drop.source && drop.source.look)
                view.ticketDropped(drop.source.look)
        }
    }
}
