import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One ticket of the tickets tab: number and status, type, table, payment and amount, the
// reason of a cancellation, time, items and a refund mark. A cancelled ticket is tinted red; the
// selected one has an accent border.
AbstractButton {
    id: card
    objectName: "ticketCard"
    // A map of TicketCardsModel.
    property var ticket: ({})
    readonly property bool canceled: ticket.canceled === true
    signal tapped()

    function toneColor(tone) {
        switch (tone) {
        case "info": return Theme.info
        case "accent": return Theme.accentText
        case "positive": return Theme.positive
        case "error": return Theme.error
        case "warning": return Theme.warning
        case "teal": return Theme.info
        }
        return Theme.muted
    }

    implicitHeight: content.implicitHeight + 24
    padding: 12
    onClicked: tapped()
    Accessible.name: card.ticket.number || ""

    background: Rectangle {
        radius: Theme.cardRadius
        color: card.canceled ? Qt.tint(Theme.surface, Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.06))
                             : Theme.surface
        border.width: card.ticket.selected ? 2 : 1
        border.color: card.ticket.selected ? Theme.accent
                     : card.canceled ? Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.4) : Theme.fieldBorder
    }

    contentItem: ColumnLayout {
        id: content
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Icon {
                name: card.canceled ? "cancel" : (card.ticket.typeIcon || "receipt")
                color: card.canceled ? Theme.error : Theme.onSurface
                size: 20
            }
            AppText {
                objectName: "ticketCardNumber"
                Layout.fillWidth: true
                text: card.ticket.number || ""
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 16
                font.strikeout: card.canceled
                muted: card.canceled
                elide: Text.ElideRight
            }
            StatusBadge {
                objectName: "ticketCardStatus"
                text: qsTr(card.ticket.statusKey || "")
                ink: card.toneColor(card.ticket.statusTone)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Flow {
                Layout.fillWidth: true
                spacing: 6
                StatusBadge {
                    objectName: "ticketCardType"
                    icon: card.ticket.typeIcon || ""
                    // "QR" is no message key and stays as it is.
                    text: card.ticket.typeKey === "QR" ? "QR" : qsTr(card.ticket.typeKey || "")
                    ink: Theme.onSurface
                }
                StatusBadge {
                    objectName: "ticketCardTable"
                    visible: (card.ticket.tableText || "").length > 0
                    icon: "table_restaurant"
                    text: card.ticket.tableText || ""
                    ink: Theme.onSurface
                }
                StatusBadge {
                    objectName: "ticketCardPay"
                    visible: (card.ticket.payText || "").length > 0
                    icon: card.ticket.payIcon || "payment"
                    text: card.ticket.payText || ""
                    ink: card.ticket.payPositive ? Theme.positive : Theme.onSurface
                }
            }
            ColumnLayout {
                spacing: 0
                AppText {
                    Layout.alignment: Qt.AlignRight
                    visible: (card.ticket.subtotalText || "").length > 0
                    text: card.ticket.subtotalText || ""
                    font.pixelSize: 11
                    font.strikeout: true
                    muted: true
                }
                AppText {
                    objectName: "ticketCardAmount"
                    Layout.alignment: Qt.AlignRight
                    text: card.ticket.amountText || ""
                    font.bold: true
                    font.pixelSize: 16
                    font.strikeout: card.canceled
                    color: card.canceled ? Theme.muted : Theme.accentText
                }
            }
        }

        Rectangle {
            objectName: "ticketCardReason"
            Layout.fillWidth: true
            visible: (card.ticket.reasonKey || "").length > 0
            implicitHeight: reason.implicitHeight + 12
            radius: 6
            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.08)
            AppText {
                id: reason
                anchors.fill: parent
                anchors.margins: 6
                text: I18n.fill(qsTr("tickets.cancelReason"), {reason: qsTr(card.ticket.reasonKey || "")})
                color: Theme.error
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: 10
            Row {
                spacing: 4
                Icon { name: "schedule"; size: 14; color: Theme.muted }
                AppText { text: card.ticket.timeText || ""; textFormat: Text.PlainText; muted: true; font.pixelSize: 12 }
            }
            Row {
                spacing: 4
                Icon { name: "shopping_bag"; size: 14; color: Theme.muted }
                AppText {
                    objectName: "ticketCardItems"
                    text: I18n.fill(qsTr("tickets.itemsCount"), {count: card.ticket.items || 0})
                    muted: true
                    font.pixelSize: 12
                }
            }
            StatusBadge {
                objectName: "ticketCardRefunded"
                visible: card.ticket.refunded === true
                icon: "undo"
                text: qsTr("tickets.refunded")
                ink: Theme.error
            }
            // Paid at another till while this till took its payment too: to be settled.
            StatusBadge {
                objectName: "ticketCardTakenTwice"
                visible: card.ticket.takenTwice === true
                icon: "warning"
                text: qsTr("ticketPanel.takenHereTitle")
                ink: Theme.error
            }
        }
    }
}
