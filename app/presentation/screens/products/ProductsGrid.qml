import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The catalogue of the view in one vertical scroll: the category tiles, at the root the pinned
// products, then the last product section, whose cards the model gives as the view scrolls to
// them. Columns and the card shape follow the width and the screen. In reorder mode (never over
// a search) a tile or card dragged and let go over another of its own section takes its place;
// let go anywhere else it stays.
GridView {
    id: grid
    property ProductsTabController controller: null
    readonly property bool reorder: controller ? controller.reorderMode && !controller.searching : false
    readonly property bool rootView: controller ? controller.rootView : false
    signal categoryTapped(string id)
    signal productTapped(string id)
    signal detailsRequested(string id)

    // The position in `repeater` of the item under `scenePoint`, -1 outside them all.
    function repeaterIndexAt(repeater, scenePoint) {
        for (let i = 0; i < repeater.count; ++i) {
            const item = repeater.itemAt(i)
            if (item && item.contains(item.mapFromItem(null, scenePoint.x, scenePoint.y))) return i
        }
        return -1
    }
    // The position of the card of the last section under `scenePoint`, -1 outside them all.
    function cardIndexAt(scenePoint) {
        const inGrid = grid.mapFromItem(null, scenePoint.x, scenePoint.y)
        if (!grid.contains(inGrid)) return -1
        const p = grid.contentItem.mapFromItem(null, scenePoint.x, scenePoint.y)
        return grid.indexAt(p.x, p.y)
    }
    function drop(section, from, to) {
        if (controller) controller.dropped(section, from, to)
    }

    clip: true
    boundsBehavior: Flickable.DragOverBounds
    // No cards are made ahead out of sight: one still being made when a new view shrinks the
    // section is one the view cannot cancel (DelegateModel warns of an index out of range).
    cacheBuffer: 0
    readonly property real screenHeight: Window.height > 0 ? Window.height : height
    readonly property real screenWidth: Window.width > 0 ? Window.width : width
    readonly property int columns: controller ? controller.columnsFor(width, screenHeight) : 2
    readonly property real ratio: controller ? controller.cardRatio(screenWidth, screenHeight) : 0.75
    readonly property real tileSize: width / columns
    model: controller ? controller.grid : null
    cellWidth: width / columns
    cellHeight: (cellWidth - 10) / ratio + 10
    ScrollBar.vertical: ScrollBar {}
    // The view stays at its top while the sections above the cards grow or shrink, unless the
    // cashier has scrolled away from it.
    property bool atTop: true
    onMovementEnded: atTop = atYBeginning
    onModelChanged: atTop = true
    // The top is the header's, also while no card is below it (positionViewAtBeginning then
    // leaves a header taller than the view scrolled to its end).
    function keepTop() {
        if (atTop) contentY = originY
    }
    onOriginYChanged: keepTop()
    onHeightChanged: keepTop()

    header: ColumnLayout {
        width: grid.width
        spacing: 4
        onHeightChanged: grid.keepTop()

        SectionHeading {
            visible: !grid.rootView && tiles.count > 0
            text: qsTr("products.categories")
        }
        Flow {
            Layout.fillWidth: true
            Repeater {
                id: tiles
                model: grid.controller ? grid.controller.categories : null
                delegate: Item {
                    id: tile
                    required property int index
                    required property string entryId
                    required property string name
                    required property string image
                    width: grid.tileSize
                    height: grid.tileSize
                    z: tileDrag.dragging ? 10 : 0
                    opacity: tileDrag.dragging ? 0.85 : 1
                    transform: Translate { x: tileDrag.dx; y: tileDrag.dy }
                    AbstractButton {
                        id: tileButton
                        objectName: "category_" + tile.entryId
                        anchors.fill: parent
                        anchors.margins: 6
                        Accessible.name: tile.name
                        onClicked: grid.categoryTapped(tile.entryId)
                        background: Rectangle { radius: Theme.cardRadius; color: Theme.accent }
                        contentItem: ColumnLayout {
                            spacing: 4
                            ProductPicture {
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                Layout.margins: 6
                                source: tile.image
                                fallbackIcon: "folder"
                                iconColor: Theme.onAccent
                            }
                            AppText {
                                Layout.fillWidth: true
                                Layout.leftMargin: 8
                                Layout.rightMargin: 8
                                Layout.bottomMargin: 8
                                text: tile.name
                                textFormat: Text.PlainText
                                color: Theme.onAccent
                                font.weight: Font.DemiBold
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                            }
                        }
                    }
                    Icon {
                        visible: grid.reorder
                        name: "drag_indicator"
                        size: 18
                        color: Theme.onAccent
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 12
                    }
                    // In reorder mode a tap still opens the category.
                    ReorderDragArea {
                        id: tileDrag
                        enabled: grid.reorder
                        onTapped: grid.categoryTapped(tile.entryId)
                        onDropped: p => grid.drop("categories", tile.index, grid.repeaterIndexAt(tiles, p))
                    }
                }
            }
        }

        SectionHeading {
            objectName: "pinnedHeading"
            visible: grid.rootView && pins.count > 0
            iconName: "push_pin"
            text: qsTr("products.pinned")
            count: pins.count
        }
        Flow {
            Layout.fillWidth: true
            visible: grid.rootView
            Repeater {
                id: pins
                model: grid.controller ? grid.controller.pinnedGrid : null
                delegate: ProductCard {
                    required property var model
                    required property int index
                    entry: model
                    width: grid.cellWidth
                    height: grid.cellHeight
                    namePrefix: "pinned_"
                    reorder: grid.reorder
                    onTapped: id => grid.productTapped(id)
                    onDetailsRequested: id => grid.detailsRequested(id)
                    onPinToggled: id => { if (grid.controller) grid.controller.togglePin(id) }
                    onDropped: p => grid.drop("pinned", index, grid.repeaterIndexAt(pins, p))
                }
            }
        }

        SectionHeading {
            objectName: "productsHeading"
            visible: grid.count > 0
            iconName: tiles.count > 0 ? "inventory_2" : ""
            text: qsTr("products.title")
            count: grid.count
        }
    }

    delegate: ProductCard {
        required property var model
        required property int index
        entry: model
        width: grid.cellWidth
        height: grid.cellHeight
        reorder: grid.reorder
        onTapped: id => grid.productTapped(id)
        onDetailsRequested: id => grid.detailsRequested(id)
        onPinToggled: id => { if (grid.controller) grid.controller.togglePin(id) }
        onDropped: p => grid.drop("products", index, grid.cardIndexAt(p))
    }

    component SectionHeading: RowLayout {
        property string iconName
        property alias text: label.text
        property int count: -1
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.leftMargin: 6
        Layout.rightMargin: 6
        spacing: 6
        Icon {
            visible: parent.iconName !== ""
            name: parent.iconName
            color: Theme.accentText
        }
        AppText {
            id: label
            font.pixelSize: 16
            font.bold: true
            elide: Text.ElideRight
            Layout.fillWidth: count < 0
            Layout.maximumWidth: grid.width - 80
        }
        Rectangle {
            visible: parent.count >= 0
            implicitWidth: Math.max(24, countText.implicitWidth + 12)
            implicitHeight: 22
            radius: 11
            color: Theme.accent
            AppText {
                id: countText
                anchors.centerIn: parent
                text: parent.parent.count
                color: Theme.onAccent
                font.pixelSize: 12
                font.bold: true
            }
        }
        Item { Layout.fillWidth: true; visible: parent.count >= 0 }
    }
}
