import QtQuick
import QtQuick.Layouts
import Quenla

// One line of a report: the label at the start, the value at the end. On a narrow window both
// wrap (the value within a third of the window's width) rather than be cut.
RowLayout {
    id: line
    property string label
    property string value
    property bool highlighted: false
    spacing: 12
    AppText {
        Layout.fillWidth: true
        text: line.label
        font.bold: line.highlighted
        wrapMode: Text.Wrap
    }
    AppText {
        // Of the window, not the line: a bound on the line's own width would lay it out again
        // and again.
        Layout.maximumWidth: Math.max(100, line.Window.width / 3)
        text: line.value
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.WordWrap
        font.bold: line.highlighted
        font.pixelSize: line.highlighted ? 18 : 14
        color: line.highlighted ? Theme.accentText : Theme.onSurface
    }
}
