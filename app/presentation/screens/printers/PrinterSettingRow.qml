import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One setting of the printer pane: the title, an optional hint of up to two lines below it, and
// a switch at the trailing end whose accessible name is the title. The whole row toggles.
AbstractButton {
    id: row
    property string subtitle: ""
    // Asks for the new value; the pane's state sets `checked` back.
    signal switched(bool on)

    padding: 8
    leftPadding: 4
    rightPadding: 4
    implicitHeight: Math.max(44, layout.implicitHeight + topPadding + bottomPadding)
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checked: checked
    onClicked: switched(!checked)

    contentItem: RowLayout {
        id: layout
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: row.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
            }
            AppText {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                muted: true
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
            }
        }
        // The switch: a track with a knob at the trailing end when on.
        Rectangle {
            objectName: "settingSwitch"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 40
            implicitHeight: 22
            radius: height / 2
            color: row.checked ? Theme.accent : Theme.fieldBorder
            Rectangle {
                width: 18
                height: 18
                radius: 9
                y: 2
                x: (row.checked !== row.mirrored) ? parent.width - width - 2 : 2
                color: row.checked ? Theme.onAccent : Theme.surface
            }
        }
    }
}
