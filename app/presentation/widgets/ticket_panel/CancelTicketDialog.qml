import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Closes an open ticket without payment: one of four reasons and a comment. The ticket is
// cancelled after the dialog has closed.
AppDialog {
    id: dialog
    objectName: "cancelTicketDialog"
    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720

    width: Math.min(440, (parent ? parent.width : 440) - 32)
    height: Math.min(implicitHeight, screenHeight - 32)
    padding: 16
    topPadding: 8

    CancelTicketDialogController {
        id: controller
        onCloseRequested: dialog.close()
    }
    onClosed: controller.sheetClosed()

    header: RowLayout {
        spacing: 12
        Item { Layout.preferredWidth: 4 }
        Icon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 18; name: "cancel"; size: 26; color: Theme.error }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.rightMargin: 16
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.cancelTicketTitle")
                font.pixelSize: 20
                font.bold: true
                wrapMode: Text.WordWrap
            }
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.selectCancelReason")
                muted: true
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
        }
    }

    contentItem: ScrollArea {
        id: scroller
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight

        ColumnLayout {
            id: body
            width: scroller.width
            spacing: 6
            LayoutRepeater {
                model: controller.reasons
                delegate: ChoiceRow {
                    required property var modelData
                    objectName: "cancelReason_" + modelData.code
                    Layout.fillWidth: true
                    text: modelData.label
                    chosen: modelData.chosen
                    onClicked: controller.chooseReason(modelData.code)
                }
            }
            AppText { Layout.topMargin: 6; text: qsTr("ticketPanel.cancelComment"); font.bold: true }
            AppTextArea {
                objectName: "cancelCommentInput"
                Layout.fillWidth: true
                Layout.maximumHeight: 2 * font.pixelSize * 1.4 + topPadding + bottomPadding
                textFormat: TextEdit.PlainText
                placeholderText: qsTr("ticketPanel.cancelCommentHint")
                onTextChanged: controller.comment = text
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "cancelTicketConfirm"
            tone: "danger"
            text: qsTr("ticketPanel.cancelTicketAction")
            onClicked: controller.cancelTicket()
        }
        AppButton {
            objectName: "cancelTicketDismiss"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.close()
        }
    }
}
