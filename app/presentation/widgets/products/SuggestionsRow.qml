import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One row of the suggestions bar: its icon and title, then a strip of chips that scrolls
// sideways. A chip reads "name · price"; names come from the catalogue and stay plain text.
Item {
    id: suggestionsRow
    property string kind: ""
    property string iconName: ""
    property string title: ""
    // One map per chip: id, name, price, available.
    property var chips: []
    signal tapped(string id)
    implicitHeight: 44

    Row {
        id: head
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: suggestionsRow.iconName
            size: 18
            color: Theme.accentText
        }
        AppText {
            objectName: "ryadTitle"
            anchors.verticalCenter: parent.verticalCenter
            // At most a third of the row: the chips keep the rest.
            width: Math.min(implicitWidth, suggestionsRow.width / 3)
            text: suggestionsRow.title
            font.bold: true
            font.pixelSize: 13
            elide: Text.ElideRight
        }
    }
    ListView {
        id: strip
        objectName: "podskazkiStrip_" + suggestionsRow.kind
        anchors.left: head.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        height: 44
        orientation: ListView.Horizontal
        spacing: 6
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: suggestionsRow.chips
        delegate: AbstractButton {
            id: chip
            required property var modelData
            objectName: "podskazka_" + suggestionsRow.kind + "_" + modelData.id
            height: strip.height
            // A fixed cap: a width that follows the strip moves the list while it is laid out.
            width: Math.min(implicitWidth, 280)
            enabled: modelData.available
            opacity: enabled ? 1 : 0.5
            leftPadding: 10
            rightPadding: 12
            Accessible.name: modelData.name
            onClicked: suggestionsRow.tapped(modelData.id)
            background: Rectangle {
                radius: height / 2
                color: chip.down ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)
                                 : Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.10)
                border.width: 1
                border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.45)
            }
            contentItem: RowLayout {
                spacing: 4
                Icon {
                    name: "add"
                    size: 16
                    color: Theme.accentText
                }
                AppText {
                    objectName: "podskazkaText"
                    Layout.fillWidth: true
                    text: chip.modelData.name + " · " + chip.modelData.price
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                }
            }
        }
    }
}
