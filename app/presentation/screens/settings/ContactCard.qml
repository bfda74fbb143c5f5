import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One way to reach support: a tap on the card opens it in the computer's program; the copy
// button copies the value, which the card shows on one line cut with an ellipsis.
AbstractButton {
    id: card
    property string iconName
    property color tone: Theme.info
    property string title
    property string value
    property string copyName
    signal copyClicked()

    Accessible.role: Accessible.Button
    Accessible.name: title
    implicitHeight: Math.max(76, content.implicitHeight + 24)
    padding: 12
    leftPadding: 14
    rightPadding: 8

    background: Item {
        AppCard { anchors.fill: parent; padding: 0 }
        Rectangle {
            anchors.fill: parent
            radius: Theme.cardRadius
            color: card.down || card.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.1) : "transparent"
        }
    }
    contentItem: RowLayout {
        id: content
        spacing: 12
        TintBadge { iconName: card.iconName; tone: card.tone }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText { Layout.fillWidth: true; text: card.title; font.pixelSize: 16; font.bold: true; elide: Text.ElideRight }
            AppText {
                objectName: card.copyName + "Value"
                Layout.fillWidth: true
                // A number or an address reads left to right in every language.
                text: "\u202A" + card.value + "\u202C"
                textFormat: Text.PlainText
                muted: true
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
        IconButton {
            objectName: card.copyName
            iconName: "content_copy"
            iconColor: Theme.accentText
            Accessible.name: qsTr("common.copy") + ": " + card.value
            onClicked: card.copyClicked()
        }
        Icon { name: "chevron_right"; size: 22; color: Theme.muted; flipInRightToLeft: true }
    }
}
