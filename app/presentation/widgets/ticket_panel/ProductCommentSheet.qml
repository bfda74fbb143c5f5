import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The comment of one line: a field of up to three visible lines, "clear" while the line has a
// comment, and save. Both act after the sheet has closed.
BottomSheet {
    id: sheet
    objectName: "productCommentSheet"
    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720

    height: Math.min(layout.implicitHeight + topPadding + bottomPadding, screenHeight)
    padding: 0
    topPadding: 24

    ProductCommentSheetController {
        id: controller
        onCloseRequested: sheet.close()
    }
    onClosed: controller.sheetClosed()
    onOpened: {
        field.text = controller.text
        field.forceActiveFocus()
    }

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 12
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Icon { name: "chat_bubble_outline"; size: 24; color: Theme.accentText }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                AppText {
                    Layout.fillWidth: true
                    text: qsTr("ticketPanel.productComment")
                    font.pixelSize: 17
                    font.bold: true
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "productCommentTitle"
                    Layout.fillWidth: true
                    text: controller.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    muted: true
                    font.pixelSize: 13
                }
            }
        }

        AppTextArea {
            id: field
            objectName: "productCommentInput"
            Layout.fillWidth: true
            Layout.maximumHeight: 3 * font.pixelSize * 1.4 + topPadding + bottomPadding
            textFormat: TextEdit.PlainText
            placeholderText: qsTr("ticketPanel.enterProductComment")
            onTextChanged: controller.text = text
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppButton {
                objectName: "productCommentClear"
                visible: controller.canClear
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                variant: "outlined"
                tone: "danger"
                text: qsTr("ticketPanel.clearComment")
                onClicked: controller.clear()
            }
            AppButton {
                objectName: "productCommentSave"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("common.save")
                onClicked: controller.save()
            }
        }
    }
}
