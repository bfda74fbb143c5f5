import QtQuick

// How a vertical scrolling view of a dialog or sheet (ScrollArea, ScrollList) moves: a notch of
// the mouse wheel by a few lines; the paging and arrow keys, Home and End by a page, a line or
// to an end. The view calls `wheel` and `key` from its handlers; it draws nothing.
Item {
    id: moves
    visible: false
    property Flickable view: null
    property real wheelStep: 120
    readonly property real bottomY: view ? Math.max(0, view.contentHeight - view.height) : 0

    function scrollTo(y) {
        if (!view) return
        view.cancelFlick()
        view.contentY = view.originY + Math.max(0, Math.min(y, bottomY))
    }
    function scrollBy(dy) {
        if (view) scrollTo(view.contentY - view.originY + dy)
    }
    function wheel(event) {
        const dy = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * wheelStep
        scrollBy(-dy)
    }
    function key(event) {
        if (!view) return
        const page = Math.max(40, view.height - 40)
        switch (event.key) {
        case Qt.Key_PageDown: scrollBy(page); break
        case Qt.Key_PageUp: scrollBy(-page); break
        case Qt.Key_Down: scrollBy(40); break
        case Qt.Key_Up: scrollBy(-40); break
        case Qt.Key_Home: scrollTo(0); break
        case Qt.Key_End: scrollTo(bottomY); break
        default: return
        }
        event.accepted = true
    }
}
