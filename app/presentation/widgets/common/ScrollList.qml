import QtQuick
import QtQuick.Controls
import Quenla

// A vertical list for dialogs and sheets that makes only the rows in sight: what it costs
// grows with the screen, not with the list. It moves and holds like ScrollArea (the wheel, the
// keys, its bar, a press that a sheet around it leaves to it).
ListView {
    id: list
    property alias wheelStep: moves.wheelStep
    readonly property real bottomY: moves.bottomY
    // Room kept beside the rows for the bar, and where the rows start to leave it free.
    readonly property real gutter: bar.width + 4
    readonly property real gutterStart: I18n.rightToLeft ? gutter : 0
    readonly property bool held: hold.active && contentHeight > height

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick

    function scrollTo(y) { moves.scrollTo(y) }
    function scrollBy(dy) { moves.scrollBy(dy) }

    // Until a person moves it, the list shows its start however its header grows (figures that
    // load after the view is made); a list view on its own keeps its first row in place instead.
    property bool moved: false
    onMovementStarted: moved = true
    function keepStart() { if (!moved) positionViewAtBeginning() }
    Connections {
        target: list.headerItem
        function onHeightChanged() { if (!list.moved) Qt.callLater(list.keepStart) }
    }

    ScrollMoves { id: moves; view: list }

    ScrollBar.vertical: ScrollBar {
        id: bar
        objectName: "scrollBar"
        // Shown while there is more to scroll, never for rows that fit (a short list in a row).
        policy: list.contentHeight - list.height >= 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    PointHandler {
        id: hold
        acceptedButtons: Qt.LeftButton
    }

    // A list with nothing to move leaves the wheel to the page around it.
    WheelHandler {
        enabled: list.contentHeight - list.height >= 1
        target: null
        orientation: Qt.Vertical
        onWheel: (event) => {
            list.moved = true
            moves.wheel(event)
        }
    }

    Keys.onPressed: (event) => {
        moves.key(event)
        if (event.accepted) moved = true
    }
}
