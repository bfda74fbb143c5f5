import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Categories first, then products, in one scrolling grid of cards.
GridView {
    id: grid
    property var categories: []
    property var products: []
    signal categoryTapped(string id)
    signal productTapped(string id)

    clip: true
    readonly property int columns: Math.max(2, Math.floor(width / 170))
    cellWidth: width / columns
    cellHeight: 170
    // One list, so that a change of the tiles or of the cards never leaves a cell without its entry.
    model: categories.map(category => ({category: category})).concat(products.map(product => ({product: product})))
    ScrollBar.vertical: ScrollBar {}

    delegate: Item {
        id: cell
        required property var modelData
        readonly property bool isCategory: modelData.category !== undefined
        readonly property var entry: isCategory ? modelData.category : modelData.product
        width: grid.cellWidth
        height: grid.cellHeight

        AbstractButton {
            id: card
            objectName: (cell.isCategory ? "category_" : "product_") + cell.entry.id
            anchors.fill: parent
            anchors.margins: 6
            enabled: cell.isCategory || cell.entry.available
            onClicked: cell.isCategory ? grid.categoryTapped(cell.entry.id) : grid.productTapped(cell.entry.id)
            background: Rectangle {
                radius: Theme.cardRadius
                color: cell.isCategory ? Theme.accent : Theme.surface
                border.width: cell.isCategory ? 0 : 1
                border.color: Theme.fieldBorder
                opacity: card.enabled ? 1 : 0.55
            }
            contentItem: ColumnLayout {
                spacing: 4
                ProductPicture {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 6
                    source: cell.entry.image
                    fallbackIcon: cell.isCategory ? "folder" : (cell.entry.weighed ? "scale" : "restaurant")
                    // The accent's own tint would hide the icon on a category card.
                    iconColor: cell.isCategory ? Theme.onAccent : Theme.accentText
                }
                AppText {
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    text: cell.entry.name
                    textFormat: Text.PlainText
                    color: cell.isCategory ? Theme.onAccent : Theme.onSurface
                    font.weight: Font.DemiBold
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                }
                AppText {
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    Layout.bottomMargin: 8
                    text: cell.isCategory ? qsTr("common.view") : (cell.entry.available ? cell.entry.price : qsTr("products.unavailable"))
                    textFormat: Text.PlainText
                    color: cell.isCategory ? Theme.onAccent : Theme.accentText
                }
            }
        }
    }
}
