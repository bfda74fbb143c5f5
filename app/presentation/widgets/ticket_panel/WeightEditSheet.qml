import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The amount of a weight line on the open ticket, in grams or kilograms, with its total; save
// and delete act after the sheet has closed, closing it otherwise changes nothing.
BottomSheet {
    id: sheet
    objectName: "weightEditSheet"
    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720
    readonly property bool compact: screenHeight < 700

    height: Math.min(layout.implicitHeight + topPadding + bottomPadding, screenHeight * (compact ? 0.75 : 0.65))
    padding: 0
    topPadding: 20

    WeightEditSheetController {
        id: controller
        onCloseRequested: sheet.close()
        onChanged: if (amountField.text !== text) amountField.text = text
    }
    onClosed: controller.sheetClosed()
    onOpened: amountField.forceActiveFocus()

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 12
        spacing: sheet.compact ? 6 : 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Icon { name: "scale"; size: 28; color: Theme.accentText }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    objectName: "weightEditTitle"
                    Layout.fillWidth: true
                    text: controller.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 17
                    font.bold: true
                }
                AppText {
                    text: controller.unitPriceText
                    muted: true
                    font.pixelSize: 13
                }
            }
            IconButton {
                objectName: "weightEditClose"
                Accessible.name: qsTr("common.close")
                iconName: "close"
                iconSize: 24
                onClicked: sheet.close()
            }
        }

        // "g" and "kg" stand as they are in every language.
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            LayoutRepeater {
                model: ["g", "kg"]
                delegate: AppButton {
                    required property string modelData
                    objectName: "weightEditUnit_" + modelData
                    variant: controller.unit === modelData ? "raised" : "outlined"
                    text: modelData
                    onClicked: controller.selectUnit(modelData)
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 60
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
                    objectName: "weightEditInput"
                    Layout.fillWidth: true
                    horizontalAlignment: TextInput.AlignHCenter
                    font.pixelSize: 28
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
                    onAccepted: controller.save()
                }
                AppText {
                    text: controller.unit
                    font.pixelSize: 18
                    muted: true
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            LayoutRepeater {
                model: controller.quickAmounts
                delegate: QuickAmountButton {
                    required property string modelData
                    objectName: "weightEditQuick_" + modelData
                    label: modelData + controller.unit
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    onActivated: controller.pickQuickAmount(modelData)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                AppText { text: qsTr("common.total"); muted: true; font.pixelSize: 13 }
                AppText {
                    objectName: "weightEditTotal"
                    text: controller.totalText
                    font.pixelSize: 20
                    font.bold: true
                }
            }
            AppButton {
                objectName: "weightEditDelete"
                variant: "outlined"
                tone: "danger"
                iconName: "delete"
                Accessible.name: qsTr("common.delete")
                onClicked: controller.remove()
            }
            AppButton {
                objectName: "weightEditSave"
                Layout.preferredWidth: 2 * implicitWidth
                enabled: controller.valid
                text: qsTr("common.save")
                onClicked: controller.save()
            }
        }
    }
}
