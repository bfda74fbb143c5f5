import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The modifier dialog: the product's groups of modifiers, a list that makes only the lines in
// sight, the quantity of a new line and the total. Its main button reacts only while the choice keeps every group's rules; the choice is
// handed over after the sheet has closed, and closing it otherwise hands over nothing.
BottomSheet {
    id: sheet
    objectName: "modifiersModal"
    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720

    height: screenHeight * 0.75
    // The layout keeps its own margins: the drawer leaves its content at the edges.
    padding: 0
    scrollArea: groupsView

    ModifiersModalController {
        id: controller
        onCloseRequested: sheet.close()
    }
    onClosed: controller.sheetClosed()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        anchors.topMargin: 24
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ProductPicture {
                Layout.preferredWidth: 56
                Layout.preferredHeight: 56
                source: controller.imageUrl
                fallbackIcon: "restaurant_menu"
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                AppText {
                    objectName: "modifiersProductName"
                    Layout.fillWidth: true
                    text: controller.productName
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.bold: true
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                StatusBadge {
                    objectName: "modifiersUnitPrice"
                    text: controller.unitPriceText
                    ink: Theme.accentText
                }
            }
            IconButton {
                objectName: "modifiersClose"
                Layout.alignment: Qt.AlignTop
                iconName: "close"
                iconSize: 24
                Accessible.name: qsTr("common.close")
                onClicked: sheet.close()
            }
        }

        ScrollList {
            id: groupsView
            objectName: "modifierGroups"
            readonly property real lineWidth: width - gutter
            readonly property real cellWidth: (lineWidth - 2 * 8) / 3
            Layout.fillWidth: true
            Layout.fillHeight: true
            focus: true
            model: controller.rows

            delegate: Loader {
                id: line
                required property int kind
                required property var row
                required property int index
                x: groupsView.gutterStart
                width: groupsView.lineWidth
                sourceComponent: kind === ModifierRowsModel.HeadingRow ? heading : cards

                Component {
                    id: heading
                    Item {
                        objectName: "modifierGroup_" + line.row.id
                        implicitHeight: headingRow.implicitHeight + (line.index > 0 ? 16 : 0) + 8
                        RowLayout {
                            id: headingRow
                            y: line.index > 0 ? 16 : 0
                            width: parent.width
                            spacing: 8
                            Rectangle { implicitWidth: 4; implicitHeight: 20; radius: 2; color: Theme.accent }
                            AppText {
                                Layout.fillWidth: true
                                text: line.row.name
                                textFormat: Text.PlainText
                                font.pixelSize: 16
                                font.bold: true
                                elide: Text.ElideRight
                            }
                            StatusBadge {
                                visible: line.row.required
                                text: qsTr("modifiers.required")
                                ink: Theme.error
                            }
                        }
                    }
                }
                Component {
                    id: cards
                    Item {
                        implicitHeight: cardsRow.implicitHeight + 8
                        Row {
                            id: cardsRow
                            spacing: 8
                            Repeater {
                                // By place: a new choice updates the cards in sight rather than making them again.
                                model: line.row.cards.length
                                delegate: ModifierCard {
                                    required property int index
                                    modifier: line.row.cards[index]
                                    groupId: line.row.groupId
                                    controller: sheet.controller
                                    width: groupsView.cellWidth
                                    // Width to height 0.85, kept low on wide screens.
                                    height: Math.min(width / 0.85, 170)
                                }
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            objectName: "modifiersQuantityRow"
            Layout.fillWidth: true
            visible: !controller.editing
            AppText {
                Layout.fillWidth: true
                text: qsTr("modifiers.quantity")
                font.pixelSize: 16
            }
            IconButton {
                objectName: "modifiersLess"
                enabled: controller.quantity > 1
                iconName: "remove"
                iconSize: 22
                Accessible.name: qsTr("common.decreaseQuantity")
                onClicked: controller.decreaseQuantity()
            }
            AppText {
                objectName: "modifiersQuantity"
                text: String(controller.quantity)
                font.pixelSize: 18
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                Layout.minimumWidth: 32
            }
            IconButton {
                objectName: "modifiersMore"
                iconName: "add"
                iconSize: 22
                Accessible.name: qsTr("common.increaseQuantity")
                onClicked: controller.increaseQuantity()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                AppText { text: qsTr("common.total"); muted: true; font.pixelSize: 13 }
                AppText {
                    objectName: "modifiersTotal"
                    text: controller.totalText
                    font.pixelSize: 22
                    font.bold: true
                }
            }
            AppButton {
                objectName: "modifiersConfirm"
                enabled: controller.valid
                iconName: controller.editing ? "check" : "shopping_cart"
                text: controller.editing ? qsTr("common.save") : qsTr("modifiers.addToOrder")
                onClicked: controller.confirm()
            }
        }
    }
}
