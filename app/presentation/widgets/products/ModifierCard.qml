import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One modifier of the modifier dialog. A chosen one has an accent border, a check badge and its
// count stepper; an unavailable one is veiled and reacts to nothing.
Rectangle {
    id: card
    property var modifier: ({})
    property string groupId: ""
    property QtObject controller: null
    readonly property bool chosen: modifier.selected === true
    readonly property bool available: modifier.available !== false

    objectName: "modifierCard_" + modifier.id
    enabled: available
    radius: Theme.cardRadius
    color: Theme.surface
    border.width: chosen ? 2 : 1
    border.color: chosen ? Theme.accent : Theme.fieldBorder
    Behavior on border.color { ColorAnimation { duration: 200 } }

    Accessible.role: Accessible.CheckBox
    Accessible.name: modifier.name !== undefined ? modifier.name : ""
    Accessible.checked: chosen

    MouseArea {
        objectName: "modifierTap_" + card.modifier.id
        anchors.fill: parent
        enabled: card.available
        onClicked: if (card.controller) card.controller.toggle(card.groupId, card.modifier.id)
    }

    ColumnLayout {
        id: cardLayout
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4

        ProductPicture {
            id: picture
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 24
            source: card.modifier.imageUrl !== undefined ? card.modifier.imageUrl : ""
            fallbackIcon: "restaurant"
        }
        AppText {
            objectName: "modifierName_" + card.modifier.id
            Layout.fillWidth: true
            text: card.modifier.name !== undefined ? card.modifier.name : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 13
            font.bold: true
        }
        AppText {
            Layout.fillWidth: true
            visible: text.length > 0
            text: card.modifier.priceText !== undefined ? card.modifier.priceText : ""
            horizontalAlignment: Text.AlignHCenter
            color: Theme.accentText
            font.pixelSize: 12
        }
        // The stepper keeps a slim line of the card; its buttons reach past it to a finger's height.
        Item {
            objectName: "modifierStepper_" + card.modifier.id
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            visible: card.chosen && card.available
            RowLayout {
                anchors.centerIn: parent
                spacing: 0
                IconButton {
                    objectName: "modifierLess_" + card.modifier.id
                    iconName: "remove"
                    iconSize: 18
                    Accessible.name: qsTr("common.decreaseQuantity") + ": " + card.modifier.name
                    onClicked: card.controller.changeCount(card.groupId, card.modifier.id, -1)
                }
                AppText {
                    objectName: "modifierCount_" + card.modifier.id
                    text: String(card.modifier.count)
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    Layout.minimumWidth: 20
                }
                IconButton {
                    objectName: "modifierMore_" + card.modifier.id
                    iconName: "add"
                    iconSize: 18
                    Accessible.name: qsTr("common.increaseQuantity") + ": " + card.modifier.name
                    onClicked: card.controller.changeCount(card.groupId, card.modifier.id, 1)
                }
            }
        }
    }

    Rectangle {
        objectName: "modifierCheck_" + card.modifier.id
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        width: 22
        height: 22
        radius: 11
        color: Theme.accent
        visible: card.chosen
        Icon { anchors.centerIn: parent; name: "check"; size: 16; color: Theme.onAccent }
    }

    Rectangle {
        anchors.fill: parent
        radius: card.radius
        visible: !card.available
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.75)
        // The tag sits on the picture, clear of the name and the price.
        AppText {
            objectName: "modifierUnavailable_" + card.modifier.id
            x: cardLayout.x + picture.x + (picture.width - width) / 2
            y: cardLayout.y + picture.y + (picture.height - height) / 2
            width: picture.width
            text: qsTr("products.unavailable")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 12
            font.bold: true
            muted: true
        }
    }
}
