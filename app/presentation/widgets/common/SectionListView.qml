import QtQuick
import QtQuick.Controls
import Quenla

// A scrolling page of sections, one of which holds a long list: the sections `above`, then a
// card with its heading (`cardTop`), the rows of `model` drawn by `delegate` (placed at `rowX`,
// `rowWidth` wide), its foot (`cardBottom`), then the sections `below`. Only the rows in sight
// are made, so a list of thousands costs what one screen of it costs; the card is drawn behind
// its rows.
ListView {
    id: view
    property Component above: null
    property Component cardTop: null
    property Component cardBottom: null
    property Component below: null
    // Room around the sections, inside the card and between the sections.
    property real margin: 12
    property real cardPadding: 12
    property real sectionSpacing: 12
    // The card's own look.
    property color cardColor: Theme.surface
    property color cardBorder: Theme.fieldBorder
    readonly property real inner: width - 2 * margin
    readonly property real rowX: margin + cardPadding
    readonly property real rowWidth: inner - 2 * cardPadding

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    // Qt 6.4 leaves the footer where it stood when rows come all at once into an empty list: a
    // layout after the change puts it below them.
    onCountChanged: {
        if (count === 0) moved = false
        Qt.callLater(view.forceLayout)
    }
    // Until a person moves it, the page shows its start, however its sections grow as they load.
    property bool moved: false
    onMovementStarted: moved = true

    header: Column {
        // Where the card starts, in the header.
        readonly property real cardStart: topItem.y
        onHeightChanged: if (!view.moved) Qt.callLater(view.positionViewAtBeginning)
        width: view.width
        topPadding: view.margin
        Loader {
            id: aboveItem
            x: view.margin
            width: view.inner
            sourceComponent: view.above
        }
        Item { width: 1; height: (aboveItem.item && aboveItem.item.implicitHeight > 0 ? view.sectionSpacing : 0) + view.cardPadding }
        Loader {
            id: topItem
            x: view.rowX
            width: view.rowWidth
            sourceComponent: view.cardTop
        }
        Item { width: 1; height: view.cardPadding }
    }

    footer: Column {
        // Where the card ends, in the footer.
        readonly property real cardEnd: bottomItem.y + bottomItem.height + view.cardPadding
        width: view.width
        bottomPadding: view.margin
        Loader {
            id: bottomItem
            x: view.rowX
            width: view.rowWidth
            sourceComponent: view.cardBottom
        }
        Item { width: 1; height: view.cardPadding + (belowItem.item && belowItem.item.implicitHeight > 0 ? view.sectionSpacing : 0) }
        Loader {
            id: belowItem
            x: view.margin
            width: view.inner
            sourceComponent: view.below
        }
    }

    // The card, behind its rows: from its heading in the header to its foot in the footer, drawn
    // no further than a little past the view (its ends out of sight are no corners), so that it
    // stays a small rectangle however long the list.
    readonly property real cardTopY: headerItem ? headerItem.y + headerItem.cardStart - cardPadding : 0
    readonly property real cardBottomY: footerItem ? footerItem.y + footerItem.cardEnd : 0
    Rectangle {
        readonly property real spare: 2 * Theme.cardRadius + 8
        readonly property real shownTop: Math.max(view.cardTopY, view.contentY - spare)
        readonly property real shownBottom: Math.min(view.cardBottomY, view.contentY + view.height + spare)
        parent: view.contentItem
        z: -1
        x: view.margin
        width: view.inner
        y: shownTop
        // Never taller than the view and its spare, not even for a moment while the ends follow a jump.
        height: Math.max(0, Math.min(shownBottom - shownTop, view.height + 2 * spare))
        radius: Theme.cardRadius
        color: view.cardColor
        border.color: view.cardBorder
    }
}
