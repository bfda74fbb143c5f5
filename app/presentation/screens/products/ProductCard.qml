import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One product card of the grid: the picture with its badges over three fifths, the name, the
// catalogue price and the add button below. An unavailable card adds nothing, but its details
// open. In reorder mode the card adds and opens nothing: it shows a drag handle and the pin, and
// a press that moves drags it; the pin stays usable on an unavailable card.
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
    readonly property bool compact: card.height * 2 / 5 < 80
    signal tapped(string id)
    signal pinToggled(string id)
    signal detailsRequested(string id)
    // A drag of reorder mode let go at `scenePoint`.
    signal dropped(point scenePoint)

    z: drag.dragging ? 10 : 0
    opacity: drag.dragging ? 0.85 : 1
    transform: [
        Translate { x: drag.dx; y: drag.dy },
        Scale {
            origin.x: cell.width / 2
            origin.y: cell.height / 2
            xScale: drag.dragging ? 1.04 : 1
            yScale: xScale
        }
    ]

    // The lift of a dragged card.
    Rectangle {
        visible: drag.dragging
        anchors.fill: card
        anchors.topMargin: 4
        anchors.leftMargin: 2
        anchors.bottomMargin: -6
        anchors.rightMargin: -2
        radius: Theme.cardRadius
        color: Qt.rgba(0, 0, 0, 0.25)
    }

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
                id: pictureArea
                Layout.fillWidth: true
                Layout.preferredHeight: card.height * 3 / 5
                ProductPicture {
                    anchors.fill: parent
                    anchors.margins: 4
                    source: cell.image
                    // Under the veil of an unavailable product its tag stands alone.
                    fallbackIcon: cell.available ? "inventory_2" : ""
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
                    id: leadingBadges
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.margins: 8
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
                            // The room the leading badges leave; cut at its end past that.
                            width: Math.max(0, Math.min(implicitWidth, pictureArea.width - 16 - leadingBadges.width - 4 - 22))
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
                Layout.fillHeight: true
                Layout.minimumHeight: 0
                maximumLineCount: cell.compact ? 2 : 4
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                verticalAlignment: Text.AlignTop
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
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
            // The add button: drawn `compact` ? 28 : 30 high, its tap area reaches up over the
            // price to a finger's size.
            Item {
                Layout.fillWidth: true
                Layout.leftMargin: 6
                Layout.rightMargin: 6
                Layout.bottomMargin: 6
                Layout.preferredHeight: cell.compact ? 28 : 30
                AbstractButton {
                    id: add
                    objectName: "add_" + cell.key
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: Math.max(parent.height, Theme.touchTarget)
                    enabled: cell.available && !cell.reorder
                    Accessible.name: qsTr("products.addToTicket") + ": " + cell.name
                    onClicked: if (!cell.reorder) cell.tapped(cell.entryId)
                    background: Item {
                        Rectangle {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            height: cell.compact ? 28 : 30
                            radius: Theme.controlRadius
                            color: cell.available ? Theme.accent : Theme.fieldBorder
                            gradient: cell.available ? accentGradient : null
                            opacity: add.down ? 0.8 : 1
                        }
                    }
                    contentItem: Item {
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.bottom: parent.bottom
                            height: cell.compact ? 28 : 30
                            spacing: 4
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "add"
                                size: 16
                                color: cell.available ? Theme.onAccent : Theme.muted
                            }
                            AppText {
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, add.width - 32)
                                text: qsTr("products.addToTicket")
                                color: cell.available ? Theme.onAccent : Theme.muted
                                font.pixelSize: 12
                                font.bold: true
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
        }
    }
    Gradient {
        id: accentGradient
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Qt.lighter(Theme.accent, 1.08) }
        GradientStop { position: 1; color: Theme.accent }
    }
    ReorderDragArea {
        id: drag
        enabled: cell.reorder
        onDropped: p => cell.dropped(p)
    }
    // The details open outside reorder mode, also for an unavailable product.
    AbstractButton {
        id: details
        objectName: "details_" + cell.key
        width: Theme.touchTarget
        height: Theme.touchTarget
        anchors.right: parent.right
        anchors.rightMargin: 7
        y: card.y + card.height * 3 / 5 - height + 2
        enabled: !cell.reorder
        Accessible.name: qsTr("common.details") + ": " + cell.name
        onClicked: if (!cell.reorder) cell.detailsRequested(cell.entryId)
        background: Item {
            Rectangle {
                anchors.centerIn: parent
                width: 30
                height: 30
                radius: 15
                color: Qt.rgba(0, 0, 0, details.down ? 0.75 : 0.55)
                opacity: cell.reorder ? 0.4 : 1
            }
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: "info_outline"
                size: 18
                color: "#ffffff"
                opacity: cell.reorder ? 0.4 : 1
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
        anchors.left: parent.left
        anchors.leftMargin: 7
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
