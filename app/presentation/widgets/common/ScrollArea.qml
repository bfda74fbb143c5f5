import QtQuick
import QtQuick.Controls
import Quenla

// A vertical scrolling view for dialogs and sheets. A notch of the mouse wheel moves it by a
// few lines; with focus, the paging and arrow keys, Home and End move it; its bar stays in sight
// while the content is taller than the view by a pixel or more, and out of sight otherwise.
Flickable {
    id: area
    property real wheelStep: 120
    readonly property real bottomY: Math.max(0, contentHeight - height)
    // Room kept beside the content for the bar, and where the content starts to leave it free.
    readonly property real gutter: bar.width + 4
    readonly property real gutterStart: I18n.rightToLeft ? gutter : 0

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick

    // A press held on the content while there is more to scroll: a sheet around the view leaves
    // that drag to the content instead of moving itself.
    readonly property bool held: hold.active && contentHeight > height

    function scrollTo(y) {
        cancelFlick()
        contentY = originY + Math.max(0, Math.min(y, bottomY))
    }
    function scrollBy(dy) { scrollTo(contentY - originY + dy) }

    ScrollBar.vertical: ScrollBar {
        id: bar
        objectName: "scrollBar"
        policy: area.contentHeight - area.height >= 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }

    PointHandler {
        id: hold
        acceptedButtons: Qt.LeftButton
    }

    WheelHandler {
        target: null
        orientation: Qt.Vertical
        onWheel: (event) => {
            const dy = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * area.wheelStep
            area.scrollBy(-dy)
        }
    }

    Keys.onPressed: (event) => {
        const page = Math.max(40, area.height - 40)
        switch (event.key) {
        case Qt.Key_PageDown: area.scrollBy(page); break
        case Qt.Key_PageUp: area.scrollBy(-page); break
        case Qt.Key_Down: area.scrollBy(40); break
        case Qt.Key_Up: area.scrollBy(-40); break
        case Qt.Key_Home: area.scrollTo(0); break
        case Qt.Key_End: area.scrollTo(area.bottomY); break
        default: return
        }
        event.accepted = true
    }
}
