import QtQuick
import QtQuick.Layouts
import Quenla

// One line of the about card: the icon on a tint, the label, and the value in bold at the end.
RowLayout {
    id: row
    property string iconName
    property color tone: Theme.info
    property alias label: label.text
    property alias value: value.text
    property string valueName
    spacing: 12
    TintBadge { iconName: row.iconName; tone: row.tone; implicitWidth: 36; implicitHeight: 36; iconSize: 18 }
    AppText { id: label; Layout.fillWidth: true; elide: Text.ElideRight }
    AppText {
        id: value
        objectName: row.valueName
        font.bold: true
        textFormat: Text.PlainText
    }
}
