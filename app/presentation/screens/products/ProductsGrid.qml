import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Categories first, then products, in one scrolling grid of cards; the model's cells are read
// as the view scrolls to them.
GridView {
    id: grid
    signal categoryTapped(string id)
    signal productTapped(string id)

    clip: true
    readonly property int columns: Math.max(2, Math.floor(width / 170))
    cellWidth: width / columns
    cellHeight: 170
    ScrollBar.vertical: ScrollBar {}

    delegate: Item {
        id: cell
        required property bool isCategory
        required property string entryId
        required property string name
        required property string price
        required property string image
        required property bool available
        required property bool weighed
        width: grid.cellWidth
        height: grid.cellHeight

        AbstractButton {
            id: card
            objectName: (cell.isCategory ? "category_" : "product_") + cell.entryId
            anchors.fill: parent
            anchors.margins: 6
            enabled: cell.isCategory || cell.available
            onClicked: cell.isCategory ? grid.categoryTapped(cell.entryId) : grid.productTapped(cell.entryId)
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
                    source: cell.image
                    fallbackIcon: cell.isCategory ? "folder" : (cell.weighed ? "scale" : "restaurant")
                    // The accent's own tint would hide the icon on a category card.
                    iconColor: cell.isCategory ? Theme.onAccent : Theme.accentText
                }
                AppText {
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    text: cell.name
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
                    text: cell.isCategory ? qsTr("common.view") : (cell.available ? cell.price : qsTr("products.unavailable"))
                    textFormat: Text.PlainText
                    color: cell.isCategory ? Theme.onAccent : Theme.accentText
                }
            }
        }
    }
}
