import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The ticket's actions under the comment: the attached client with its remove control, then
// open bottle (while a line allows it), client, add guest and new ticket, wrapping onto a
// second row as needed. Below 200 px the chips show their icons only.
ColumnLayout {
    id: actions
    objectName: "orderActions"
    property TicketStepOneController controller
    readonly property bool iconOnly: width < 200

    spacing: 6

    Rectangle {
        objectName: "clientBanner"
        visible: actions.controller && actions.controller.hasClient
        Layout.fillWidth: true
        implicitHeight: Theme.touchTarget
        radius: Theme.controlRadius
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.10)
        border.width: 1
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4)
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            spacing: 6
            Icon {
                name: "person"
                size: 18
                color: Theme.accentText
            }
            AppText {
                objectName: "clientBannerName"
                Layout.fillWidth: true
                text: actions.controller ? actions.controller.clientName : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.bold: true
            }
            IconButton {
                objectName: "clientBannerRemove"
                Accessible.name: qsTr("ticketPanel.removeClient")
                iconName: "close"
                iconSize: 18
                iconColor: Theme.muted
                onClicked: actions.controller.removeClient()
            }
        }
    }

    Flow {
        Layout.fillWidth: true
        spacing: 6
        ModernActionChip {
            objectName: "openBottle"
            visible: actions.controller && actions.controller.canOpenBottle
            iconOnly: actions.iconOnly
            iconName: "wine_bar"
            label: qsTr("ticketPanel.openBottle")
            tone: Theme.tertiary
            onClicked: actions.controller.openBottle()
        }
        ModernActionChip {
            objectName: "clientChip"
            iconOnly: actions.iconOnly
            iconName: "person_add"
            label: actions.controller && actions.controller.hasClient ? qsTr("ticketPanel.zminytyKlienta")
                                                                       : qsTr("ticketPanel.addClient")
            onClicked: actions.controller.addClient()
        }
        ModernActionChip {
            objectName: "addGuestChip"
            iconOnly: actions.iconOnly
            iconName: "group_add"
            label: qsTr("ticketPanel.addGuest")
            onClicked: actions.controller.addGuest()
        }
        ModernActionChip {
            objectName: "newTicketChip"
            iconOnly: actions.iconOnly
            iconName: "receipt_long"
            label: qsTr("ticketPanel.newTicket")
            tone: Theme.positive
            onClicked: actions.controller.newTicket()
        }
    }
}
