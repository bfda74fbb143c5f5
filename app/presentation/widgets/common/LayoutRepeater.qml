import QtQuick

// A Repeater whose delegates sit in a RowLayout, ColumnLayout or GridLayout. Qt 6.4's layouts
// keep a removed child in their arrangement until their next polish, which a closed popup or a
// layout outside the window never gets; a resize after the delegate is deleted then reads freed
// memory. The layout is polished once the removed delegates have left it, before their deletion
// runs (both wait for the event loop; this call is queued first).
Repeater {
    id: repeater

    function rearrangeNow() {
        const layout = repeater.parent
        if (layout) layout.ensurePolished()
    }

    onItemRemoved: Qt.callLater(rearrangeNow)
}
