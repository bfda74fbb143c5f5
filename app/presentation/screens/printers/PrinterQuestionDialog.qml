import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A yes/no question of the printers dialog: an icon and title, the printer's name, a message
// and a note box. A tap outside closes it without an answer.
AppDialog {
    id: dialog
    property string iconName: ""
    property color iconColor: Theme.accentText
    property string printerName: ""
    property string message: ""
    property string noteTitle: ""
    property string note: ""
    property string noText: ""
    property string yesText: ""
    property string yesIcon: ""
    property string yesTone: "accent"
    signal answered(bool yes)

    parent: Overlay.overlay

    header: RowLayout {
        spacing: 8
        Icon {
            Layout.leftMargin: 20
            Layout.topMargin: 16
            visible: dialog.iconName.length > 0
            name: dialog.iconName
            size: 24
            color: dialog.iconColor
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.leftMargin: dialog.iconName.length > 0 ? 0 : 20
            Layout.rightMargin: 20
            text: dialog.title
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.WordWrap
        }
    }

    contentItem: ColumnLayout {
        spacing: 10
        AppText {
            Layout.fillWidth: true
            visible: dialog.printerName.length > 0
            text: dialog.printerName
            textFormat: Text.PlainText
            font.bold: true
            wrapMode: Text.Wrap
        }
        AppText {
            Layout.fillWidth: true
            visible: dialog.message.length > 0
            text: dialog.message
            wrapMode: Text.Wrap
        }
        Rectangle {
            Layout.fillWidth: true
            visible: dialog.note.length > 0
            implicitHeight: noteColumn.implicitHeight + 20
            radius: Theme.controlRadius
            color: Qt.rgba(dialog.iconColor.r, dialog.iconColor.g, dialog.iconColor.b, 0.08)
            ColumnLayout {
                id: noteColumn
                anchors.fill: parent
                anchors.margins: 10
                spacing: 4
                AppText {
                    Layout.fillWidth: true
                    visible: dialog.noteTitle.length > 0
                    text: dialog.noteTitle
                    font.bold: true
                    wrapMode: Text.Wrap
                }
                AppText {
                    objectName: "printerQuestionNote"
                    Layout.fillWidth: true
                    text: dialog.note
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: dialog.objectName + "Yes"
            text: dialog.yesText
            iconName: dialog.yesIcon
            tone: dialog.yesTone
            onClicked: dialog.answered(true)
        }
        AppButton {
            objectName: dialog.objectName + "No"
            variant: "text"
            text: dialog.noText
            onClicked: dialog.answered(false)
        }
    }
}
