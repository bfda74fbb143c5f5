import QtQuick
import Quenla

// One icon of the bundled Material Design icon set, by name ("visibility", "lock"); the only way
// the screens draw icons. `flipInRightToLeft` mirrors icons that point along the reading
// direction (arrows, logout) in right-to-left languages.
Item {
    id: icon
    property string name
    property real size: 20
    property bool flipInRightToLeft: false
    property alias color: glyph.color

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Text {
        textFormat: Text.PlainText
        id: glyph
        anchors.fill: parent
        text: Icons.glyph(icon.name)
        font.family: Icons.family
        font.pixelSize: icon.size
        color: Theme.onSurface
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        transform: Scale {
            origin.x: glyph.width / 2
            xScale: icon.flipInRightToLeft && I18n.rightToLeft ? -1 : 1
        }
    }
}
