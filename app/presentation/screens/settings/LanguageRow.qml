import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One language: the flag in a square, the native name over the English description, and a mark
// that is a check on the selected row and an empty ring on the others.
AbstractButton {
    id: row
    property string localeName
    property string flag
    property string name
    property string description
    property bool selected: false

    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.name: name
    implicitHeight: Math.max(72, content.implicitHeight + 24)
    padding: 12
    leftPadding: 14
    rightPadding: 14

    background: Rectangle {
        radius: Theme.cardRadius
        color: row.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.16 : 0.07) : Theme.surface
        border.color: row.selected ? Theme.accent : Qt.rgba(Theme.fieldBorder.r, Theme.fieldBorder.g, Theme.fieldBorder.b, 0.5)
        border.width: row.selected ? 2 : 1
        Behavior on color { ColorAnimation { duration: Theme.animationMs } }
    }
    contentItem: RowLayout {
        id: content
        spacing: 14
        Rectangle {
            implicitWidth: 48
            implicitHeight: 48
            radius: Theme.controlRadius + 2
            color: row.selected ? Theme.accent : Qt.rgba(Theme.fieldBorder.r, Theme.fieldBorder.g, Theme.fieldBorder.b, 0.18)
            Behavior on color { ColorAnimation { duration: Theme.animationMs } }
            AppText {
                objectName: "languageFlag"
                anchors.centerIn: parent
                text: row.flag
                textFormat: Text.PlainText
                font.pixelSize: 24
                font.bold: true
                color: row.selected ? Theme.onAccent : Theme.onSurface
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                objectName: "languageName"
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.bold: true
                color: row.selected ? Theme.accentText : Theme.onSurface
                elide: Text.ElideRight
            }
            AppText {
                Layout.fillWidth: true
                text: row.description
                textFormat: Text.PlainText
                muted: true
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
        Rectangle {
            objectName: row.selected ? "languageChecked" : "languageUnchecked"
            implicitWidth: 26
            implicitHeight: 26
            radius: 13
            color: row.selected ? Theme.accent : "transparent"
            border.color: row.selected ? Theme.accent : Theme.fieldBorder
            border.width: 2
            Icon { anchors.centerIn: parent; visible: row.selected; name: "check"; size: 18; color: Theme.onAccent }
        }
    }
}
