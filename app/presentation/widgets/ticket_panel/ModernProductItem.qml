import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One line of the open ticket: title, amount and unit price, kitchen state, modifiers (a line
// of small text each, tapped as one to take them off), comment, the stepper, the modifiers and comment controls
// and the line total. The controls sit beside the details from 360 px when the details keep
// their room there; otherwise they take a row of their own under the details and the total.
// With two guests or more a long press or a secondary click moves the line.
Item {
    id: item
    property var row: ({})
    // What the details need beside the controls: a modifier's name and its price.
    readonly property real detailsRoom: 180
    // The tallest the modifiers grow, some five lines, before they scroll within the line.
    readonly property real modifiersMaxHeight: 88
    readonly property bool wide: width >= 360
                                 && width - 16 - controls.implicitWidth - Math.max(55, total.implicitWidth) - 12 >= detailsRoom
    readonly property bool weight: row.isWeight === true
    readonly property int quantity: row.quantity || 0
    readonly property bool hasComment: (row.comment || "").length > 0
    readonly property bool hasModifiers: (row.modifiers || []).length > 0
    signal increase()
    signal decrease()
    signal edit()
    signal editModifiers()
    // The modifiers' text was tapped: the sheet listing them with their remove controls.
    signal showModifiers()
    signal editComment()
    signal move()

    objectName: "orderLine_" + (row.uuid || "")
    implicitHeight: grid.implicitHeight + 12

    MouseArea {
        objectName: "lineGestures"
        anchors.fill: parent
        enabled: item.row.canMove === true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressAndHold: item.move()
        onClicked: mouse => { if (mouse.button === Qt.RightButton) item.move() }
    }

    GridLayout {
        id: grid
        x: 8
        y: 6
        width: parent.width - 16
        columns: item.wide ? 3 : 2
        columnSpacing: item.wide ? 6 : 8
        rowSpacing: 4

        ColumnLayout {
            Layout.fillWidth: true
            Layout.row: 0
            Layout.column: 0
            spacing: 2
            AppText {
                objectName: "lineTitle"
                Layout.fillWidth: true
                text: item.row.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.bold: true
            }
            AppText {
                objectName: "lineAmount"
                Layout.fillWidth: true
                text: item.row.amountText || ""
                muted: true
                font.pixelSize: 13
            }
            RowLayout {
                visible: item.row.kitchen === "full" || item.row.kitchen === "partial"
                spacing: 4
                Icon { name: "soup_kitchen"; size: 14; color: Theme.positive }
                AppText {
                    objectName: "lineKitchen"
                    text: item.row.kitchen === "partial"
                          ? I18n.fill(qsTr("ticketPanel.naKuhniChastkovo"), {n: item.row.kitchenUnits, z: item.quantity})
                          : qsTr("ticketPanel.naKuhni")
                    color: Theme.positive
                    font.pixelSize: 12
                }
            }
            // Each modifier a line of small text. The block is one tap target (a finger's height
            // at least, beyond its edges if need be) that opens the sheet taking them off.
            ColumnLayout {
                id: modifiersBlock
                objectName: "lineModifiersOpen"
                visible: item.hasModifiers
                Layout.fillWidth: true
                spacing: 2
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("ticketPanel.lineModifiers") + ": " + (item.row.title || "")
                Accessible.onPressAction: item.showModifiers()
                TapHandler {
                    margin: Math.max(0, (Theme.touchTarget - modifiersBlock.height) / 2)
                    onTapped: item.showModifiers()
                }
                // Only the modifiers in sight are made: past a few lines they scroll in place.
                ScrollList {
                    id: modifierList
                    objectName: "lineModifierList"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(contentHeight, item.modifiersMaxHeight)
                    interactive: contentHeight - height >= 1
                    spacing: 2
                    model: RowListModel { rows: item.row.modifiers || []; keyName: "uuid" }
                    delegate: RowLayout {
                        id: modifierRow
                        required property var row
                        readonly property var modelData: row
                        objectName: "lineModifierRow_" + (row.uuid || "")
                        width: modifierList.width - (modifierList.interactive ? modifierList.gutter : 0)
                        x: modifierList.interactive ? modifierList.gutterStart : 0
                        spacing: 4
                        AppText {
                            objectName: "lineModifier"
                            Layout.fillWidth: true
                            // The sign leads in the reading direction, whatever script the name is in.
                            text: I18n.directionMark + modifierRow.modelData.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.italic: true
                            font.pixelSize: 12
                            muted: true
                        }
                        AppText {
                            visible: modifierRow.modelData.priceText.length > 0
                            text: modifierRow.modelData.priceText
                            font.italic: true
                            font.pixelSize: 12
                            muted: true
                        }
                    }
                }
            }
            RowLayout {
                visible: (item.row.comment || "").length > 0
                Layout.fillWidth: true
                spacing: 4
                Icon { name: "sticky_note_2"; size: 14; color: Theme.muted }
                AppText {
                    objectName: "lineComment"
                    Layout.fillWidth: true
                    text: item.row.comment || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    muted: true
                }
            }
        }

        // The stepper, then the modifiers and comment controls.
        RowLayout {
            id: controls
            Layout.row: item.wide ? 0 : 1
            Layout.column: item.wide ? 1 : 0
            Layout.columnSpan: item.wide ? 1 : 2
            Layout.alignment: item.wide ? Qt.AlignVCenter : Qt.AlignRight
            spacing: 0
        Rectangle {
            implicitWidth: stepper.implicitWidth + 4
            implicitHeight: Theme.touchTarget
            radius: Theme.controlRadius
            color: "transparent"
            border.width: 1
            border.color: Theme.fieldBorder
            RowLayout {
                id: stepper
                anchors.centerIn: parent
                spacing: 0
                IconButton {
                    objectName: "lineDecrease"
                    Accessible.name: qsTr("common.decreaseQuantity") + ": " + (item.row.title || "")
                    iconName: !item.weight && item.quantity < 2 ? "delete" : "remove"
                    iconColor: !item.weight && item.quantity < 2 ? Theme.error : Theme.accentText
                    onClicked: item.decrease()
                }
                AbstractButton {
                    objectName: "lineQuantity"
                    implicitWidth: Math.max(Theme.touchTarget, Math.min(50, quantityText.implicitWidth + 8))
                    implicitHeight: Theme.touchTarget
                    onClicked: item.edit()
                    contentItem: AppText {
                        id: quantityText
                        text: String(item.quantity)
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                        font.pixelSize: 15
                        font.bold: true
                    }
                }
                IconButton {
                    objectName: "lineIncrease"
                    Accessible.name: qsTr("common.increaseQuantity") + ": " + (item.row.title || "")
                    iconName: "add"
                    iconColor: Theme.accentText
                    onClicked: item.increase()
                }
            }
        }
        Item { implicitWidth: 6 }
        IconButton {
            objectName: "lineModifiers"
            visible: item.row.hasGroups === true
            Accessible.name: qsTr("modifiers.selectOptions") + ": " + (item.row.title || "")
            iconName: item.hasModifiers ? "playlist_add_check" : "playlist_add"
            iconColor: item.hasModifiers ? Theme.info : Theme.muted
            background: Rectangle {
                radius: Theme.controlRadius
                color: item.hasModifiers ? Qt.rgba(Theme.info.r, Theme.info.g, Theme.info.b, 0.12) : "transparent"
            }
            onClicked: item.editModifiers()
        }
        Item { implicitWidth: 4; visible: item.row.hasGroups === true }
        IconButton {
            objectName: "lineCommentEdit"
            Accessible.name: qsTr("ticketPanel.productComment") + ": " + (item.row.title || "")
            iconName: item.hasComment ? "sticky_note_2" : "edit_note"
            iconColor: item.hasComment ? Theme.accentText : Theme.muted
            background: Rectangle {
                radius: Theme.controlRadius
                color: item.hasComment ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : "transparent"
            }
            onClicked: item.editComment()
        }
        }

        AppText {
            id: total
            objectName: "lineTotal"
            Layout.row: 0
            Layout.column: item.wide ? 2 : 1
            Layout.minimumWidth: 55
            Layout.alignment: Qt.AlignTop | Qt.AlignRight
            horizontalAlignment: Text.AlignRight
            text: item.row.totalText || ""
            font.bold: true
        }
    }
}
