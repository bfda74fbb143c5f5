import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The runner comment asked before a kitchen send; a tap outside cancels the send.
AppDialog {
    id: dialog
    objectName: "runnerCommentPrompt"
    property alias controller: controller
    title: qsTr("runner.comment")

    RunnerCommentPromptController {
        id: controller
        onFinished: dialog.close()
    }
    // The box holds what was typed for a send that failed.
    onOpened: {
        field.text = controller.shown
        field.cursorPosition = field.length
        field.forceActiveFocus()
    }

    contentItem: AppTextArea {
        id: field
        objectName: "runnerCommentField"
        placeholderText: qsTr("runner.commentHint")
        textFormat: TextEdit.PlainText
        inputMethodHints: Qt.ImhNone
        // Two visible lines.
        implicitHeight: Math.max(contentHeight, font.pixelSize * 2.6) + topPadding + bottomPadding
    }

    footer: DialogButtons {
        AppButton {
            objectName: "runnerCommentSend"
            text: qsTr("runner.vidpravyty")
            iconName: "send"
            onClicked: controller.send(field.text)
        }
        AppButton {
            objectName: "runnerCommentCancel"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: controller.cancel()
        }
    }
}
