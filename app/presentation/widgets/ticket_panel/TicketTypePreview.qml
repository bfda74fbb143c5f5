import QtQuick
import QtQuick.Layouts
import Quenla

// The card of a ticket type in the change confirmation: icon over its name; the new type in
// the accent tint with a border, the current one muted.
Rectangle {
    id: card
    property var preview: ({})
    property bool isCurrent: false

    implicitWidth: 96
    implicitHeight: column.implicitHeight + 20
    radius: Theme.controlRadius
    color: isCurrent ? Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.12)
                     : Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
    border.width: isCurrent ? 0 : 1
    border.color: Theme.accent

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: parent.width - 12
        spacing: 4
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: card.preview.icon || "restaurant"
            size: 20
            color: card.isCurrent ? Theme.muted : Theme.accentText
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr(card.preview.shortKey || "ticketPanel.typeDineIn")
            font.pixelSize: 12
            elide: Text.ElideRight
            color: card.isCurrent ? Theme.muted : Theme.accentText
        }
    }
}
