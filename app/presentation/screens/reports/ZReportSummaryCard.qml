import QtQuick
import QtQuick.Layouts
import Quenla

// A tinted tile: a title above a large value.
Rectangle {
    property string title
    property string value
    property string iconName
    property color tint: Theme.accent
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    radius: Theme.controlRadius
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Icon { name: iconName; size: 18; color: tint }
            AppText { Layout.fillWidth: true; text: title; wrapMode: Text.WordWrap; muted: true }
        }
        AppText { Layout.fillWidth: true; text: value; font.pixelSize: 20; font.bold: true; color: tint; wrapMode: Text.Wrap }
    }
}
