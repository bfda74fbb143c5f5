import QtQuick
import QtQuick.Controls
import Quenla

// Text of the screens: on the surface's colour (or the muted one for hints and secondary
// lines), aligned to the leading edge so that right-to-left languages mirror it, also for a
// name written left to right.
Label {
    property bool muted: false
    // Texts come from the back office, guests and devices: never read as markup.
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignLeft
    color: muted ? Theme.muted : Theme.onSurface
    font.pixelSize: 14
}
