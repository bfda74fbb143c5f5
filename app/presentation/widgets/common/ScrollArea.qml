import QtQuick
import QtQuick.Controls
import Quenla

// A vertical scrolling view for dialogs and sheets, of content made whole (ScrollList makes
// only the rows in sight of a long list). A notch of the mouse wheel moves it by a few lines;
// with focus, the paging and arrow keys, Home and End move it; its bar stays in sight while the
// content is taller than the view by a pixel or more, and out of sight otherwise.
Flickable {
    id: area
    property alias wheelStep: moves.wheelStep
    readonly property real bottomY: moves.bottomY
    // Room kept beside the content for the bar, and where the content starts to leave it free.
    readonly property real gutter: bar.width + 4
    readonly property real gutterStart: I18n.rightToLeft ? gutter : 0

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick

    // A press held on the content while there is more to scroll: a sheet around the view leaves
    // that drag to the content instead of moving itself.
    readonly property bool held: hold.active && contentHeight > height

    function scrollTo(y) { moves.scrollTo(y) }
    function scrollBy(dy) { moves.scrollBy(dy) }

    ScrollMoves { id: moves; view: area }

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
        onWheel: (event) => moves.wheel(event)
    }

    Keys.onPressed: (event) => moves.key(event)
}
