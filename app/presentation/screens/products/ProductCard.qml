import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One product card of the grid: the picture with its badges over three fifths, the name and the
// catalogue price below. In reorder mode the card adds nothing and shows a drag handle and the
// pin; the pin stays usable on an unavailable card.
Item {
    id: cell
    // The cell of the grid model (its roles); none draws an empty card.
    property var entry: null
    readonly property string entryId: entry ? entry.entryId : ""
    readonly property string key: entry ? entry.key : ""
    readonly property string name: entry ? entry.name : ""
    readonly property string price: entry ? entry.price : ""
    readonly property string image: entry ? entry.image : ""
    readonly property bool available: entry ? entry.available : false
    readonly property bool weighed: entry ? entry.weighed : false
    readonly property bool popular: entry ? entry.popular : false
    readonly property bool withModifiers: entry ? entry.withModifiers : false
    readonly property bool pinned: entry ? entry.pinned : false
    // "product_" or "pinned_": the card's name on the screen.
    property string namePrefix: "product_"
    property bool reorder: false
    signal tapped(string id)
    signal pinToggled(string id)

    AbstractButton {
        id: card
        objectName: cell.namePrefix + cell.entryId
        anchors.fill: parent
        anchors.margins: 5
        enabled: cell.available
        Accessible.name: cell.name
        onClicked: if (!cell.reorder) cell.tapped(cell.entryId)
        background: Rectangle {
            radius: Theme.cardRadius
            color: Theme.surface
            border.width: cell.reorder ? 2 : 1
            border.color: cell.reorder ? Theme.accent : Theme.fieldBorder
        }
        contentItem: ColumnLayout {
            spacing: 2
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: card.height * 3 / 5
                ProductPicture {
                    anchors.fill: parent
                    anchors.margins: 4
                    source: cell.image
                    fallbackIcon: "inventory_2"
                }
                // The veil of a product that cannot be sold now.
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 4
                    visible: !cell.available
                    radius: Theme.controlRadius
                    color: Qt.rgba(0, 0, 0, 0.6)
                    AppText {
                        anchors.centerIn: parent
                        width: parent.width - 8
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("products.unavailable")
                        color: "#ffffff"
                        font.bold: true
                        elide: Text.ElideRight
                    }
                }
                Row {
                    x: 8
                    y: 8
                    spacing: 4
                    Badge { visible: cell.weighed; iconName: "scale" }
                    Badge { visible: cell.withModifiers; iconName: "tune" }
                }
                Rectangle {
                    visible: cell.popular && !cell.reorder
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 8
                    width: popularRow.implicitWidth + 8
                    height: 20
                    radius: 10
                    color: Theme.warning
                    Row {
                        id: popularRow
                        anchors.centerIn: parent
                        spacing: 2
                        Icon { name: "star"; size: 12; color: Theme.onWarning }
                        AppText {
                            text: qsTr("products.popular")
                            color: Theme.onWarning
                            font.pixelSize: 10
                            width: Math.min(implicitWidth, card.width / 2 - 24)
                            elide: Text.ElideRight
                        }
                    }
                }
            }
            AppText {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                text: cell.name
                textFormat: Text.PlainText
                color: Theme.onSurface
                font.weight: Font.DemiBold
                maximumLineCount: card.height * 2 / 5 < 80 ? 2 : 4
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.bottomMargin: 8
                AppText {
                    Layout.fillWidth: true
                    text: cell.price
                    textFormat: Text.PlainText
                    color: Theme.accentText
                    font.bold: true
                    elide: Text.ElideRight
                }
                AppText {
                    visible: !cell.available
                    text: qsTr("products.outOfStock")
                    color: Theme.error
                    font.pixelSize: 11
                }
            }
        }
    }
    // Beside the card, not in it: an unavailable card is disabled, its pin is not.
    Badge {
        visible: cell.reorder
        iconName: "drag_indicator"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 13
    }
    AbstractButton {
        id: pin
        objectName: "pin_" + cell.key
        visible: cell.reorder
        width: Theme.touchTarget
        height: Theme.touchTarget
        x: 7
        y: card.y + card.height * 3 / 5 - height + 2
        Accessible.name: cell.pinned ? qsTr("products.unpinProduct") : qsTr("products.pinProduct")
        onClicked: cell.pinToggled(cell.entryId)
        background: Item {
            Rectangle {
                anchors.centerIn: parent
                width: 32
                height: 32
                radius: 6
                color: cell.pinned ? Theme.accent : Qt.rgba(0, 0, 0, 0.55)
                Behavior on color { ColorAnimation { duration: 200 } }
            }
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: "push_pin"
                size: 18
                color: cell.pinned ? Theme.onAccent : "#ffffff"
            }
        }
    }

    component Badge: Rectangle {
        property string iconName
        width: 22
        height: 22
        radius: 11
        color: Qt.rgba(0, 0, 0, 0.55)
        Icon {
            anchors.centerIn: parent
            name: parent.iconName
            size: 14
            color: "#ffffff"
        }
    }
}
