import QtQuick
import QtQuick.Layouts
import Quenla

// A payment type: an icon tile in its colour, the label and the amount at the end.
RowLayout {
    id: row
    property string iconName
    property string label
    property string amount
    property color tone: Theme.accent
    spacing: 12
    Rectangle {
        implicitWidth: 32
        implicitHeight: 32
        radius: 8
        color: Qt.rgba(row.tone.r, row.tone.g, row.tone.b, 0.15)
        Icon { anchors.centerIn: parent; name: row.iconName; size: 18; color: row.tone }
    }
    AppText { Layout.fillWidth: true; text: row.label; elide: Text.ElideRight }
    AppText { text: row.amount; textFormat: Text.PlainText; font.bold: true }
}
