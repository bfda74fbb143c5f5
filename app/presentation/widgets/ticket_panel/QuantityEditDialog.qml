import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The quantity of a piece line: quick values, a field of digits, delete and save. Compact on a
// screen narrower than 360 or lower than 600; at most 320 wide and 70 % of the height, scrolling.
AppDialog {
    id: dialog
    objectName: "quantityEditDialog"
    property alias controller: controller
    readonly property real screenWidth: parent ? parent.width : 360
    readonly property real screenHeight: parent ? parent.height : 640
    readonly property bool compact: screenWidth < 360 || screenHeight < 600

    width: Math.min(320, screenWidth - 24)
    height: Math.min(implicitHeight, screenHeight * 0.7)
    padding: compact ? 12 : 20
    topPadding: compact ? 8 : 12

    QuantityEditDialogController {
        id: controller
        onCloseRequested: dialog.close()
        onChanged: if (field.text !== text) field.text = text
    }
    onClosed: controller.sheetClosed()
    onOpened: {
        field.text = controller.text
        field.forceActiveFocus()
        field.selectAll()
    }

    header: RowLayout {
        spacing: 8
        Item { implicitWidth: dialog.compact ? 4 : 12 }
        Icon {
            name: "numbers"
            size: dialog.compact ? 20 : 24
            color: Theme.accentText
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: dialog.compact ? 8 : 14
            spacing: 0
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.editQuantity")
                font.pixelSize: dialog.compact ? 16 : 19
                font.bold: true
                elide: Text.ElideRight
            }
            AppText {
                objectName: "quantityEditTitle"
                Layout.fillWidth: true
                text: controller.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                muted: true
                font.pixelSize: dialog.compact ? 12 : 13
            }
        }
        IconButton {
            objectName: "quantityEditClose"
            Layout.topMargin: 4
            Accessible.name: qsTr("common.close")
            iconName: "close"
            onClicked: dialog.close()
        }
    }

    contentItem: ScrollArea {
        id: flick
        contentWidth: width
        contentHeight: body.implicitHeight
        implicitHeight: body.implicitHeight
        ColumnLayout {
            id: body
            width: flick.width
            spacing: dialog.compact ? 8 : 14
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                LayoutRepeater {
                    model: controller.quickValues
                    delegate: QuickAmountButton {
                        required property int modelData
                        objectName: "quantityQuick_" + modelData
                        implicitWidth: dialog.compact ? Theme.touchTarget : 48
                        label: String(modelData)
                        onActivated: controller.pickQuick(modelData)
                    }
                }
            }
            AppTextField {
                id: field
                objectName: "quantityEditInput"
                Layout.fillWidth: true
                horizontalAlignment: TextInput.AlignHCenter
                font.pixelSize: dialog.compact ? 18 : 22
                font.bold: true
                placeholderText: qsTr("ticketPanel.enterQuantity")
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,9}/ }
                onTextEdited: controller.text = text
                onAccepted: controller.save()
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                AppButton {
                    objectName: "quantityEditDelete"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    variant: "outlined"
                    tone: "danger"
                    leftPadding: 8
                    rightPadding: 8
                    iconName: "delete"
                    text: qsTr("common.delete")
                    onClicked: controller.remove()
                }
                AppButton {
                    objectName: "quantityEditSave"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    text: qsTr("common.save")
                    onClicked: controller.save()
                }
            }
        }
    }
}
