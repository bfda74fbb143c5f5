import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The ticket's comment: a field of up to four lines, focused at once; saving sends the trimmed
// text (an empty one clears the comment) after the dialog has closed.
AppDialog {
    id: dialog
    objectName: "commentDialog"
    property alias controller: controller

    width: Math.max(280, Math.min(560, (parent ? parent.width : 560) * 0.8 + 32))

    CommentDialogController {
        id: controller
        onCloseRequested: dialog.close()
    }
    onClosed: controller.sheetClosed()
    onOpened: {
        field.text = controller.text
        field.forceActiveFocus()
    }

    header: RowLayout {
        spacing: 12
        Item { Layout.preferredWidth: 4 }
        Icon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 18; name: "comment"; size: 24; color: Theme.accentText }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.rightMargin: 16
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.addComment")
                font.pixelSize: 20
                font.bold: true
                wrapMode: Text.WordWrap
            }
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.commentHint")
                muted: true
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
        }
    }

    contentItem: AppTextArea {
        id: field
        objectName: "commentInput"
        implicitHeight: Math.min(Math.max(contentHeight, 2 * font.pixelSize * 1.4), 4 * font.pixelSize * 1.4) + topPadding + bottomPadding
        textFormat: TextEdit.PlainText
        placeholderText: qsTr("ticketPanel.commentPlaceholder")
        enabled: !controller.saving
        onTextChanged: controller.text = text
    }

    footer: DialogButtons {
        AppButton {
            objectName: "commentSave"
            iconName: controller.saving ? "" : "save"
            text: qsTr("common.save")
            enabled: !controller.saving
            onClicked: controller.save()
            BusyIndicator {
                objectName: "commentSaving"
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                width: 20
                height: 20
                visible: controller.saving
                running: visible
            }
        }
        AppButton {
            objectName: "commentCancel"
            variant: "text"
            text: qsTr("common.cancel")
            enabled: !controller.saving
            onClicked: dialog.close()
        }
    }
}
