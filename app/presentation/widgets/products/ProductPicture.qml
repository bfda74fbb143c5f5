import QtQuick
import Quenla

// The picture of a product or modifier on a tinted tile, or an icon while there is none.
Rectangle {
    id: tile
    property string source: ""
    property string fallbackIcon: "restaurant"
    property real iconSize: 28
    property color iconColor: Theme.accentText
    // The whole picture inside the tile rather than the tile filled.
    property bool fit: false

    radius: Theme.controlRadius
    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.10)
    clip: true

    Image {
        id: picture
        anchors.fill: parent
        // Read at the size drawn, once the tile has one: a photo is never held at its own size.
        source: width > 0 && height > 0 ? tile.source : ""
        sourceSize: Qt.size(Math.ceil(width), Math.ceil(height))
        visible: status === Image.Ready
        asynchronous: true
        fillMode: tile.fit ? Image.PreserveAspectFit : Image.PreserveAspectCrop
    }
    Icon {
        anchors.centerIn: parent
        visible: !picture.visible && tile.fallbackIcon !== ""
        name: tile.fallbackIcon
        size: tile.iconSize
        color: tile.iconColor
    }
}
