import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A row that ticks an option: its text, an optional description under it, and the box at the
// trailing end. The whole row toggles; it mirrors with the layout.
AbstractButton {
    id: row
    property string description: ""

    checkable: true
    padding: 10
    leftPadding: 4
    rightPadding: 4
    implicitWidth: layout.implicitWidth + leftPadding + rightPadding
    implicitHeight: Math.max(44, layout.implicitHeight + topPadding + bottomPadding)
    opacity: enabled ? 1 : 0.6
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.description: description

    contentItem: RowLayout {
        id: layout
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: row.text
                wrapMode: Text.WordWrap
                font.pixelSize: 15
            }
            AppText {
                Layout.fillWidth: true
                visible: row.description.length > 0
                text: row.description
                muted: true
                wrapMode: Text.WordWrap
                font.pixelSize: 12
            }
        }
        Rectangle {
            objectName: "checkBox"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 22
            implicitHeight: 22
            radius: 4
            color: row.checked ? Theme.accent : "transparent"
            border.width: row.checked ? 0 : 2
            border.color: Theme.muted
            Icon {
                anchors.centerIn: parent
                visible: row.checked
                name: "check"
                size: 18
                color: Theme.onAccent
            }
        }
    }
    background: Rectangle {
        radius: Theme.controlRadius
        color: row.down ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.08) : "transparent"
    }
}
