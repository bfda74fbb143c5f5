import QtQuick
import QtQuick.Layouts
import Quenla

// One line of a report: the label at the start, the value at the end.
RowLayout {
    property string label
    property string value
    property bool highlighted: false
    spacing: 12
    AppText {
        Layout.fillWidth: true
        text: parent.label
        font.bold: parent.highlighted
        elide: Text.ElideRight
    }
    AppText {
        text: parent.value
        font.bold: parent.highlighted
        font.pixelSize: parent.highlighted ? 18 : 14
        color: parent.highlighted ? Theme.accentText : Theme.onSurface
    }
}
