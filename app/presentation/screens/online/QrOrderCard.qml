import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One order in the list: type, table and status, the guest, the first lines, the age and total.
Rectangle {
    id: card
    property var order: ({})
    property bool selected: false
    signal tapped()

    implicitHeight: column.implicitHeight + 24
    radius: Theme.cardRadius
    color: Theme.surface  // a tint under the status chips would take their contrast below 4.5:1
    border.width: selected ? 2 : 1
    border.color: selected ? Theme.accent : Theme.fieldBorder

    TapHandler { onTapped: card.tapped() }

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            ToneChip { tone: card.order.typeTone || "info"; icon: card.order.typeIcon || ""; text: card.order.typeText || "" }
            Icon { visible: !!card.order.hasTable; name: "table_restaurant"; size: 16; color: Theme.muted }
            AppText {
                visible: !!card.order.hasTable
                Layout.fillWidth: true
                text: card.order.tableText || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.bold: true
            }
            Item { visible: !card.order.hasTable; Layout.fillWidth: true }
            ToneChip { tone: card.order.statusTone || "muted"; text: card.order.statusText || "" }
        }
        AppText {
            visible: (card.order.name || "").length > 0
            Layout.fillWidth: true
            text: card.order.name || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
        }
        AppText {
            visible: (card.order.phone || "").length > 0
            Layout.fillWidth: true
            text: card.order.phone || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            muted: true
        }
        // Every line, those a guest added later too; two drawn lines at most.
        AppText {
            objectName: "qrCardSummary"
            Layout.fillWidth: true
            text: card.order.summary || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
            muted: true
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Icon { name: "schedule"; size: 14; color: Theme.muted }
            AppText { text: card.order.time || ""; muted: true; font.pixelSize: 13 }
            PaidOnlineBadge { visible: !!card.order.paid }
            Item { Layout.fillWidth: true }
            AppText { text: card.order.total || ""; font.bold: true }
        }
    }
}
