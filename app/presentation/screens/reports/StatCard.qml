import QtQuick
import QtQuick.Layouts
import Quenla

// A quick figure: a small icon and the label, below it the value in the tile's colour.
Rectangle {
    id: tile
    property string iconName
    property string label
    property string value
    property color tone: Theme.accent

    radius: Theme.cardRadius
    color: Theme.surface
    implicitHeight: 96

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Icon { name: tile.iconName; size: 18; color: tile.tone }
            AppText { Layout.fillWidth: true; text: tile.label; muted: true; elide: Text.ElideRight }
        }
        AppText {
            objectName: tile.objectName + "Value"
            Layout.fillWidth: true
            text: tile.value
            color: tile.tone
            font.pixelSize: 18
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
