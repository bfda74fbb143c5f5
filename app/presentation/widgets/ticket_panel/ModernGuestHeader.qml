import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A guest's header in the line list: number, subtotal; the current guest is marked with the
// accent colour; an empty guest among several has a delete mark.
Item {
    id: header
    property var row: ({})
    readonly property bool current: row.current === true
    signal tapped()
    signal deleteTapped()

    objectName: "guestHeader_" + (row.number || 0)
    implicitHeight: 44 + divider.height

    Rectangle {
        id: divider
        width: parent.width
        height: header.row.first ? 0 : 1
        color: Theme.fieldBorder
    }
    Rectangle {
        anchors.fill: body
        color: header.current ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : "transparent"
        Rectangle {
            visible: header.current
            width: 4
            height: parent.height
            color: Theme.accent
        }
    }
    MouseArea {
        objectName: "guestTap_" + (header.row.number || 0)
        anchors.fill: body
        onClicked: header.tapped()
    }
    RowLayout {
        id: body
        anchors.top: divider.bottom
        width: parent.width
        height: 44
        spacing: 8
        Item { implicitWidth: 4 }
        Icon {
            name: "person"
            size: 18
            color: header.current ? Theme.accentText : Theme.muted
        }
        AppText {
            Layout.fillWidth: true
            text: I18n.fill(qsTr("ticketPanel.guestNumber"), {number: header.row.number || 0})
            elide: Text.ElideRight
            font.bold: header.current
            color: header.current ? Theme.accentText : Theme.onSurface
        }
        AppText {
            objectName: "guestSubtotal"
            text: header.row.subtotalText || ""
            font.bold: true
        }
        IconButton {
            objectName: "guestDelete_" + (header.row.number || 0)
            visible: header.row.canDelete === true
            Accessible.name: qsTr("common.delete")
            iconName: "delete"
            iconColor: Theme.error
            onClicked: header.deleteTapped()
        }
        Item { implicitWidth: 4 }
    }
}
