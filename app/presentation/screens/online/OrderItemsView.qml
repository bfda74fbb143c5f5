import QtQuick
import QtQuick.Controls
import Quenla

// An online order in full as one list: the panel's sections above the lines (`above`), the
// order's lines in a card of their own with its total, and the sections below (`below`). Only
// the lines in sight are made, so an order of thousands of lines opens as fast as one of three.
SectionListView {
    id: view
    // The lines: maps of quantity, title, modifiers (text), total.
    property var lines: []
    property string linesName: ""
    property string linesTitle: ""
    property string totalLabel: ""
    property string totalText: ""

    model: RowListModel { rows: view.lines }

    cardTop: SectionHeader {
        objectName: view.linesName
        iconName: "restaurant_menu"
        text: view.linesTitle
    }

    delegate: Item {
        id: line
        required property var row
        width: view.width
        implicitHeight: lineRow.implicitHeight + 8
        Row {
            id: lineRow
            x: view.rowX
            width: view.rowWidth
            spacing: 10
            Rectangle {
                id: badge
                width: Math.max(28, quantity.implicitWidth + 8)
                height: 28
                radius: 6
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                AppText { id: quantity; anchors.centerIn: parent; text: line.row.quantity; font.bold: true; color: Theme.accentText }
            }
            Column {
                width: lineRow.width - badge.width - lineTotal.width - 2 * lineRow.spacing
                spacing: 2
                AppText { width: parent.width; text: line.row.title; textFormat: Text.PlainText; wrapMode: Text.Wrap }
                AppText {
                    visible: (line.row.modifiers || "").length > 0
                    width: parent.width
                    text: line.row.modifiers || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    muted: true
                    font.pixelSize: 13
                }
            }
            AppText { id: lineTotal; text: line.row.total }
        }
    }

    cardBottom: Column {
        spacing: 8
        Rectangle { width: parent.width; height: 1; color: Theme.fieldBorder }
        Item {
            width: parent.width
            implicitHeight: Math.max(totalLabel.implicitHeight, totalValue.implicitHeight)
            AppText { id: totalLabel; anchors.left: parent.left; text: view.totalLabel; font.bold: true }
            AppText { id: totalValue; anchors.right: parent.right; text: view.totalText; font.bold: true; color: Theme.accentText }
        }
    }
}
