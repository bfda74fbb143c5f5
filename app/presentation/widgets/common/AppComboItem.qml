import QtQuick
import QtQuick.Controls
import Quenla

// One entry of an AppComboBox list in the theme; give it a contentItem for a richer entry.
ItemDelegate {
    id: entry
    implicitHeight: 44
    padding: 12
    contentItem: AppText {
        text: entry.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 15
    }
    background: Rectangle {
        color: entry.down || entry.highlighted
               ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, entry.down ? 0.2 : 0.1)
               : Theme.surface
    }
}
