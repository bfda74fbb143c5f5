import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The modifiers of one line, a list that makes only the rows in sight: per modifier its name,
// its price and a control that lowers two or more by one and takes a single one off. It follows
// the line and closes when none is left.
BottomSheet {
    id: sheet
    scrollArea: scrollBody
    objectName: "lineModifiersSheet"
    // The line's row of the order list: uuid, title, modifiers (maps: uuid, title, quantity,
    // text, priceText).
    property var row: ({})
    readonly property var modifiers: (row && row.modifiers) || []
    readonly property real screenHeight: parent ? parent.height : 720
    signal removeModifier(string modifierUuid)

    height: Math.min(layout.implicitHeight + topPadding + bottomPadding, screenHeight * 0.9)
    padding: 0
    topPadding: 24

    onModifiersChanged: if (visible && modifiers.length === 0) close()

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Icon { name: "playlist_add_check"; size: 24; color: Theme.accentText }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                AppText {
                    Layout.fillWidth: true
                    text: qsTr("ticketPanel.lineModifiers")
                    font.pixelSize: 17
                    font.bold: true
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "lineModifiersTitle"
                    Layout.fillWidth: true
                    text: (sheet.row && sheet.row.title) || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    muted: true
                    font.pixelSize: 13
                }
            }
        }
        ScrollList {
            id: scrollBody
            objectName: "lineModifiersRows"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, sheet.screenHeight * 0.5)
            model: RowListModel { rows: sheet.modifiers; keyName: "uuid" }
            delegate: RowLayout {
                id: modifierRow
                required property var row
                readonly property bool lowers: (row.quantity || 1) >= 2
                width: ListView.view ? ListView.view.width - ListView.view.gutter : 0
                x: ListView.view ? ListView.view.gutterStart : 0
                spacing: 8
                AppText {
                    Layout.fillWidth: true
                    // The sign leads in the reading direction, whatever script the name is in.
                    text: I18n.directionMark + modifierRow.row.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
                AppText {
                    visible: modifierRow.row.priceText.length > 0
                    text: modifierRow.row.priceText
                    muted: true
                }
                IconButton {
                    objectName: "modifierRemove_" + modifierRow.row.uuid
                    Accessible.name: (modifierRow.lowers ? qsTr("common.decreaseQuantity") : qsTr("ticketPanel.removeModifier"))
                                     + ": " + modifierRow.row.title
                    ToolTip.visible: hovered
                    ToolTip.text: Accessible.name
                    iconName: modifierRow.lowers ? "remove" : "close"
                    iconColor: modifierRow.lowers ? Theme.accentText : Theme.error
                    onClicked: sheet.removeModifier(modifierRow.row.uuid)
                }
            }
        }
        AppButton {
            objectName: "lineModifiersDone"
            Layout.fillWidth: true
            variant: "outlined"
            text: qsTr("common.done")
            onClicked: sheet.close()
        }
    }
}
