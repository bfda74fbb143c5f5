import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One frequent question: closed it shows a plus and the question; a tap shows the answer below
// it. Each question opens and closes on its own.
AbstractButton {
    id: item
    property string question
    property string answer
    property bool expanded: false

    Accessible.role: Accessible.Button
    Accessible.name: question
    // Qt 6.4 has no expanded state: the open question reads as checked.
    Accessible.checkable: true
    Accessible.checked: expanded
    implicitHeight: content.implicitHeight + 28
    padding: 14
    onClicked: expanded = !expanded

    background: Rectangle {
        radius: Theme.cardRadius
        color: item.expanded ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.12 : 0.05) : Theme.surface
        border.color: item.expanded ? Theme.accent : Qt.rgba(Theme.fieldBorder.r, Theme.fieldBorder.g, Theme.fieldBorder.b, 0.5)
        border.width: 1
    }
    contentItem: ColumnLayout {
        id: content
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 32
                implicitHeight: 32
                radius: 16
                color: item.expanded ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.22 : 0.12)
                                     : Qt.rgba(Theme.fieldBorder.r, Theme.fieldBorder.g, Theme.fieldBorder.b, 0.18)
                Icon {
                    anchors.centerIn: parent
                    name: item.expanded ? "remove" : "add"
                    size: 20
                    color: item.expanded ? Theme.accentText : Theme.onSurface
                }
            }
            AppText {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                text: item.question
                font.pixelSize: 15
                font.bold: true
                color: item.expanded ? Theme.accentText : Theme.onSurface
                wrapMode: Text.WordWrap
            }
        }
        AppText {
            objectName: "faqAnswer"
            Layout.fillWidth: true
            visible: opacity > 0
            opacity: item.expanded ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: Theme.animationMs } }
            text: item.answer
            font.pixelSize: 13
            lineHeight: 1.3
            wrapMode: Text.WordWrap
        }
    }
}
