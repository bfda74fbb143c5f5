import QtQuick
import QtQuick.Layouts
import Quenla

// A label at the start and its value at the end; highlighted rows are bold and in the accent.
RowLayout {
    id: row
    property string label
    property string value
    property bool highlighted: false
    spacing: 12
    AppText {
        Layout.fillWidth: true
        text: row.label
        font.bold: row.highlighted
        wrapMode: Text.Wrap
    }
    // Within a third of the window: a long value (a running balance) wraps rather than squeeze
    // the label out.
    AppText {
        Layout.maximumWidth: Math.max(100, row.Window.width / 3)
        text: row.value
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: row.highlighted ? Theme.accentText : Theme.onSurface
        font.bold: row.highlighted
        font.pixelSize: row.highlighted ? 17 : 14
    }
}
