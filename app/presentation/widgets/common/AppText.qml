import QtQuick
import QtQuick.Controls
import Quenla

// Text of the screens: on the surface's colour (or the muted one for hints and secondary
// lines), aligned to the leading edge so that right-to-left languages mirror it, also for a
// name written left to right.
Label {
    property bool muted: false
    horizontalAlignment: Text.AlignLeft
    color: muted ? Theme.muted : Theme.onSurface
    font.pixelSize: 14
}
