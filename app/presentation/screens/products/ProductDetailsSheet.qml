import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The details of one product from the back office's catalogue: picture, name and catalogue
// price, the chips of its features, the ingredients (a spinner while they load, nothing when
// there are none or the request failed), the modifiers, the tax, the description and the code.
// Texts from the back office are shown as plain text.
BottomSheet {
    id: sheet
    scrollArea: content
    objectName: "productDetailsSheet"
    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720
    // The tallest a list of the sheet grows before it scrolls within its section.
    readonly property real listMaxHeight: Math.max(160, height * 0.4)

    // The share of the screen the sheet takes: 70 % when it opens, dragged by its grip between
    // 50 % and 92 %.
    property real share: 0.7
    height: screenHeight * share
    padding: 0
    topPadding: 24

    function showProduct(productId) {
        controller.show(productId)
        content.contentY = 0
        share = 0.7
        open()
    }

    ProductDetailsController { id: controller }

    // The grip along the top edge, over the handle the background draws.
    MouseArea {
        id: grip
        objectName: "productDetailsGrip"
        y: -sheet.topPadding
        width: parent.width
        height: Theme.touchTarget
        preventStealing: true
        property real startY: 0
        property real startShare: 0
        onPressed: mouse => {
            startY = mapToItem(null, mouse.x, mouse.y).y
            startShare = sheet.share
        }
        onPositionChanged: mouse => {
            const moved = mapToItem(null, mouse.x, mouse.y).y - startY
            sheet.share = Math.max(0.5, Math.min(0.92, startShare - moved / Math.max(1, sheet.screenHeight)))
        }
    }

    ScrollArea {
        id: content
        anchors.fill: parent
        contentHeight: layout.implicitHeight

        ColumnLayout {
            id: layout
            width: content.width
            spacing: 12

            // The picture band with the close button.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 160
                ProductPicture {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    source: controller.image
                    fallbackIcon: "restaurant_menu"
                    iconSize: 56
                    fit: true
                }
                IconButton {
                    objectName: "productDetailsClose"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.rightMargin: 20
                    anchors.topMargin: 4
                    iconName: "close"
                    Accessible.name: qsTr("common.close")
                    onClicked: sheet.close()
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 12
                AppText {
                    objectName: "productDetailsName"
                    Layout.fillWidth: true
                    text: controller.name
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.bold: true
                    wrapMode: Text.Wrap
                }
                Rectangle {
                    implicitWidth: priceText.implicitWidth + 20
                    implicitHeight: priceText.implicitHeight + 10
                    radius: height / 2
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Qt.lighter(Theme.accent, 1.08) }
                        GradientStop { position: 1; color: Theme.accent }
                    }
                    AppText {
                        id: priceText
                        objectName: "productDetailsPrice"
                        anchors.centerIn: parent
                        text: controller.price
                        color: Theme.onAccent
                        font.pixelSize: 16
                        font.bold: true
                    }
                }
            }

            Flow {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 8
                visible: controller.chips.length > 0
                Repeater {
                    model: controller.chips
                    delegate: Chip { required property string modelData; text: modelData }
                }
            }

            RowLayout {
                objectName: "productDetailsLoading"
                visible: controller.ingredientsLoading
                Layout.leftMargin: 16
                spacing: 8
                BusyIndicator {
                    running: parent.visible
                    implicitWidth: 20
                    implicitHeight: 20
                }
                AppText {
                    text: qsTr("products.loadingIngredients")
                    muted: true
                }
            }

            Section {
                objectName: "productDetailsIngredients"
                visible: controller.ingredientsShown
                title: qsTr("products.ingredients")
                // Only the ingredients in sight are made; many scroll within the section.
                ScrollList {
                    id: ingredientList
                    objectName: "productDetailsIngredientList"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(contentHeight, sheet.listMaxHeight)
                    interactive: contentHeight - height >= 1
                    spacing: 6
                    model: RowListModel { rows: controller.ingredientRows }
                    delegate: RowLayout {
                        id: ingredient
                        required property var row
                        required property int index
                        objectName: "productDetailsIngredient_" + index
                        width: ingredientList.width - (ingredientList.interactive ? ingredientList.gutter : 0)
                        x: ingredientList.interactive ? ingredientList.gutterStart : 0
                        spacing: 8
                        Rectangle { width: 6; height: 6; radius: 3; color: Theme.accent }
                        AppText {
                            Layout.fillWidth: true
                            text: ingredient.row.name
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                        }
                        AppText {
                            visible: text !== ""
                            text: ingredient.row.amount
                            muted: true
                        }
                    }
                }
            }

            Section {
                visible: controller.modifiers.length > 0
                title: qsTr("products.modifiersOptions")
                // The chips in lines as a flow lays them; only the lines in sight are made.
                ChipLines {
                    id: modifierLines
                    chips: controller.modifiers
                    font: chipFont.font
                    padding: 20
                    spacing: 8
                    width: modifierList.width - modifierList.gutter
                }
                AppText { id: chipFont; visible: false; font.pixelSize: 13 }
                ScrollList {
                    id: modifierList
                    objectName: "productDetailsModifiers"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(contentHeight, sheet.listMaxHeight)
                    interactive: contentHeight - height >= 1
                    spacing: 8
                    model: RowListModel { rows: modifierLines.lines }
                    delegate: Row {
                        id: chipLine
                        required property var row
                        x: modifierList.gutterStart
                        // As wide as a line, so that a mirrored one starts at the reading side.
                        width: modifierLines.width
                        spacing: 8
                        Repeater {
                            model: chipLine.row.chips
                            delegate: Chip { required property string modelData; objectName: "productDetailsModifier"; text: modelData }
                        }
                    }
                }
            }

            RowLayout {
                visible: controller.hasTax
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 8
                Icon { name: "receipt"; color: Theme.muted; size: 18 }
                AppText { text: qsTr("products.taxInfo"); muted: true }
                AppText {
                    objectName: "productDetailsTax"
                    Layout.fillWidth: true
                    text: controller.taxText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
            }

            Section {
                visible: controller.description !== ""
                title: qsTr("products.description")
                AppText {
                    objectName: "productDetailsDescription"
                    Layout.fillWidth: true
                    text: controller.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
            }

            // The code, copied with a tap.
            RowLayout {
                visible: controller.sku !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 8
                AppText { text: qsTr("products.sku"); muted: true }
                AppText {
                    Layout.fillWidth: true
                    text: controller.sku
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    elide: Text.ElideRight
                }
                AppButton {
                    objectName: "productDetailsCopy"
                    variant: "outlined"
                    iconName: controller.copied ? "check" : "content_copy"
                    text: controller.copied ? qsTr("products.copied") : qsTr("common.copy")
                    onClicked: controller.copySku()
                }
            }

            Item { Layout.preferredHeight: 28 }
        }
    }

    component Chip: Rectangle {
        property alias text: label.text
        implicitWidth: label.implicitWidth + 20
        implicitHeight: label.implicitHeight + 10
        radius: height / 2
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
        AppText {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, sheet.width - 52)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
        }
    }

    component Section: ColumnLayout {
        property alias title: heading.text
        default property alias body: holder.data
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        spacing: 8
        AppText {
            id: heading
            font.pixelSize: 16
            font.bold: true
        }
        ColumnLayout {
            id: holder
            Layout.fillWidth: true
            spacing: 6
        }
    }
}
