import QtQuick
import QtQuick.Controls
import Quenla

// A tinted box of the shift dialogs: an icon (or a spinner), a bold title and a smaller text.
Rectangle {
    id: card
    property color tint: Theme.error
    property string icon: "warning"
    property bool busy: false
    property string title: ""
    property string text: ""
    default property alias extra: more.data

    implicitHeight: row.implicitHeight + 24
    radius: Theme.controlRadius
    color: Qt.rgba(tint.r, tint.g, tint.b, Theme.dark ? 0.16 : 0.08)
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.45)

    Row {
        id: row
        x: 12
        y: 12
        width: card.width - 24
        spacing: 12

        Item {
            width: 24
            height: 24
            BusyIndicator { anchors.fill: parent; running: card.busy; visible: card.busy }
            Icon {
                anchors.centerIn: parent
                visible: !card.busy
                name: card.icon
                color: card.tint
            }
        }

        Column {
            width: row.width - 36
            spacing: 2
            AppText {
                objectName: "noticeTitle"
                width: parent.width
                text: card.title
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 15
                font.bold: true
            }
            AppText {
                width: parent.width
                visible: text.length > 0
                text: card.text
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                muted: true
            }
            // Actions of the card, at its reading start.
            Row { id: more; width: parent.width; spacing: 8 }
        }
    }
}
