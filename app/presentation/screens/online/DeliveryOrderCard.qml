import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One delivery order in the list: platform, code and status, the products, the age, the guest
// and the total.
Rectangle {
    id: card
    property var order: ({})
    property bool selected: false
    signal tapped()

    implicitHeight: column.implicitHeight + 24
    radius: Theme.cardRadius
    color: Theme.surface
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
            PlatformBadge { platform: card.order.platform || ""; fill: card.order.platformColor || "transparent"; ink: card.order.platformInk || Theme.onSurface }
            AppText { Layout.fillWidth: true; text: card.order.code || ""; textFormat: Text.PlainText; font.bold: true; elide: Text.ElideRight }
            ToneChip { tone: card.order.statusTone || "muted"; text: card.order.statusText || "" }
        }
        AppText {
            Layout.fillWidth: true
            text: card.order.summary || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            muted: true
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Icon { name: "schedule"; size: 14; color: Theme.muted }
            AppText { text: card.order.time || ""; muted: true; font.pixelSize: 13 }
            Icon { visible: (card.order.customerName || "").length > 0; name: "person"; size: 14; color: Theme.muted }
            AppText {
                visible: (card.order.customerName || "").length > 0
                Layout.fillWidth: true
                text: card.order.customerName || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                muted: true
                font.pixelSize: 13
            }
            Item { visible: (card.order.customerName || "").length === 0; Layout.fillWidth: true }
            AppText { text: card.order.total || ""; font.bold: true }
        }
    }
}
