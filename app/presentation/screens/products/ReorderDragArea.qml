import QtQuick

// The drag of one tile or card in reorder mode: it starts as soon as the pressed pointer moves,
// without a long press, and the view around it does not take the pointer over. The item binds
// its offset, lift and opacity to `dx`, `dy` and `dragging`. A press let go without a drag is a
// tap.
MouseArea {
    id: area
    property real dx: 0
    property real dy: 0
    readonly property bool dragging: _dragging
    // The pointer was let go at `scenePoint` after a drag; the item is back in its place by then.
    signal dropped(point scenePoint)
    signal tapped()

    property bool _dragging: false
    property bool _moved: false
    property point _start

    anchors.fill: parent
    preventStealing: true

    function _reset() {
        _dragging = false
        dx = 0
        dy = 0
    }
    // The pointer in the window: the item's own offset is left out.
    function _inScene(mouse) {
        const p = mapToItem(null, mouse.x, mouse.y)
        return Qt.point(p.x, p.y)
    }

    onPressed: mouse => {
        _reset()
        _moved = false
        _start = _inScene(mouse)
    }
    onPositionChanged: mouse => {
        const p = _inScene(mouse)
        const x = p.x - _start.x
        const y = p.y - _start.y
        if (!_dragging && Math.abs(x) + Math.abs(y) < 4) return
        _dragging = true
        _moved = true
        dx = x
        dy = y
    }
    onReleased: mouse => {
        if (!_dragging) return
        const p = _inScene(mouse)
        _reset()
        area.dropped(p)
    }
    onClicked: if (!_moved) area.tapped()
    onCanceled: _reset()
}
