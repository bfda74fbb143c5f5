import QtQuick
import QtQuick.Layouts
import Quenla

// A rounded, lightly tinted box around a column of report rows.
Rectangle {
    default property alias rows: column.data
    radius: Theme.cardRadius
    color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, Theme.dark ? 0.06 : 0.035)
    implicitHeight: column.implicitHeight + 24
    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
    }
}
