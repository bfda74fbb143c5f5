import QtQuick
import QtQuick.Layouts
import Quenla

// A label and its amount on one line of the payment footer.
RowLayout {
    id: row
    property string label: ""
    property string value: ""
    property color valueColor: Theme.onSurface
    property bool compact: false
    property bool large: false

    spacing: 8
    AppText {
        Layout.fillWidth: true
        text: row.label
        elide: Text.ElideRight
        font.pixelSize: row.large ? 18 : (row.compact ? 13 : 14)
        font.bold: row.large
    }
    AppText {
        objectName: row.objectName + "Value"
        text: row.value
        textFormat: Text.PlainText
        color: row.valueColor
        horizontalAlignment: Text.AlignRight
        font.pixelSize: row.large ? (row.compact ? 20 : 24) : (row.compact ? 13 : 14)
        font.bold: row.large
    }
}
