import QtQuick
import QtQuick.Layouts
import Quenla

// A section header of a page: an icon and the title in the accent colour.
RowLayout {
    property string iconName
    property alias text: title.text
    spacing: 8
    Icon { name: parent.iconName; size: 20; color: Theme.accentText }
    AppText {
        id: title
        Layout.fillWidth: true
        color: Theme.accentText
        font.pixelSize: 16
        font.bold: true
        elide: Text.ElideRight
    }
}
