import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One report of the reports screen: an icon tile, the title above the description and a
// chevron. Disabled, it is greyed with a thin border and ignores taps.
AbstractButton {
    id: card
    property string iconName
    property string description
    property color tone: Theme.accent

    readonly property color ink: enabled ? tone : Theme.muted
    implicitHeight: Math.max(72, row.implicitHeight + 24)
    Accessible.name: text
    Accessible.description: description

    background: Rectangle {
        radius: Theme.cardRadius
        color: card.enabled ? Theme.surface : "transparent"
        border.width: card.enabled ? 0 : 1
        border.color: Theme.fieldBorder
        opacity: card.down ? 0.8 : 1
    }

    contentItem: RowLayout {
        id: row
        spacing: 14
        Rectangle {
            Layout.leftMargin: 12
            implicitWidth: 44
            implicitHeight: 44
            radius: 10
            color: Qt.rgba(card.ink.r, card.ink.g, card.ink.b, 0.08)
            Icon { anchors.centerIn: parent; name: card.iconName; size: 24; color: card.ink }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: card.text
                font.pixelSize: 16
                font.bold: true
                color: card.enabled ? Theme.onSurface : Theme.muted
                elide: Text.ElideRight
            }
            AppText {
                Layout.fillWidth: true
                text: card.description
                muted: true
                wrapMode: Text.WordWrap
            }
        }
        Icon {
            Layout.rightMargin: 12
            name: "chevron_right"
            size: 24
            flipInRightToLeft: true
            color: Theme.muted
        }
    }
}
