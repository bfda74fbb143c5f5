import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The weight dialog: the amount of a weighed or poured product in the small or the large unit,
// typed on the keypad or the keyboard or picked from the quick amounts, with its price. The
// amount is handed over after the sheet has closed; closing it otherwise hands over nothing.
BottomSheet {
    id: sheet
    scrollArea: body
    objectName: "weightProductModal"
    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720

    // Enough for the whole pad down to a 640 px phone; shorter screens scroll the entry.
    height: Math.min(600, screenHeight - 40)
    // The layout keeps its own margins: the drawer leaves its content at the edges.
    padding: 0

    WeightProductModalController {
        id: controller
        onCloseRequested: sheet.close()
        onChanged: if (amountField.text !== text) amountField.text = text
    }
    onClosed: controller.sheetClosed()
    onOpened: amountField.forceActiveFocus()

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 12
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 20
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ProductPicture {
                Layout.preferredWidth: 56
                Layout.preferredHeight: 56
                source: controller.imageUrl
                fallbackIcon: "scale"
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                AppText {
                    objectName: "weightProductName"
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
                    objectName: "weightUnitPrice"
                    text: controller.unitPriceText
                    ink: Theme.accentText
                }
            }
            IconButton {
                objectName: "weightClose"
                Layout.alignment: Qt.AlignTop
                iconName: "close"
                iconSize: 24
                Accessible.name: qsTr("common.close")
                onClicked: sheet.close()
            }
        }

        ScrollArea {
            id: body
            objectName: "weightBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: entry.implicitHeight
            contentHeight: entry.implicitHeight

            ColumnLayout {
                id: entry
                width: Math.min(body.width, 480)
                x: (body.width - width) / 2
                spacing: 8

                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    LayoutRepeater {
                        model: controller.units
                        delegate: AppButton {
                            required property var modelData
                            objectName: "weightUnit_" + modelData.code
                            variant: controller.weightUnit === modelData.code ? "raised" : "outlined"
                            text: modelData.label
                            onClicked: controller.selectUnit(modelData.code)
                        }
                    }
                }

                Rectangle {
                    objectName: "weightAmountFrame"
                    Layout.fillWidth: true
                    implicitHeight: 64
                    radius: Theme.cardRadius
                    color: Theme.surface
                    border.width: 2
                    border.color: controller.hasAmount ? Theme.accent : Theme.fieldBorder
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 8
                        TextField {
                            id: amountField
                            objectName: "weightAmountInput"
                            Layout.fillWidth: true
                            horizontalAlignment: TextInput.AlignHCenter
                            font.pixelSize: 32
                            font.bold: true
                            color: Theme.onSurface
                            placeholderText: "0"
                            placeholderTextColor: Theme.muted
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            background: null
                            onTextEdited: {
                                const filtered = controller.filterTyped(text)
                                if (filtered !== text) {
                                    text = filtered
                                    cursorPosition = text.length
                                }
                                controller.text = text
                            }
                        }
                        AppText {
                            objectName: "weightAmountUnit"
                            text: controller.weightUnitLabel
                            font.pixelSize: 20
                            muted: true
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    LayoutRepeater {
                        model: controller.quickAmounts
                        delegate: QuickAmountButton {
                            required property string modelData
                            objectName: "weightQuick_" + modelData
                            label: modelData
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            onActivated: amount => controller.pickQuickAmount(amount)
                        }
                    }
                }

                WeightKeypad {
                    objectName: "weightKeypad"
                    Layout.fillWidth: true
                    onDigit: key => controller.appendDigit(key)
                    onBackspace: controller.deleteDigit()
                    onClear: controller.clear()
                }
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
                    objectName: "weightTotal"
                    text: controller.totalText
                    font.pixelSize: 22
                    font.bold: true
                }
            }
            AppButton {
                objectName: "weightConfirm"
                enabled: controller.valid
                iconName: "shopping_cart"
                text: qsTr("modifiers.addToOrder")
                onClicked: controller.confirm()
            }
        }
    }
}
