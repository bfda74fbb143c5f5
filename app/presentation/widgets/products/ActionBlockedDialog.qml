import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// An action that is not allowed now: the reason and "OK".
AppDialog {
    id: dialog
    objectName: "actionBlockedDialog"
    property alias controller: controller

    BlockedDialogController {
        id: controller
        onCloseRequested: dialog.close()
    }
    onClosed: controller.sheetClosed()

    header: RowLayout {
        spacing: 8
        Item { Layout.preferredWidth: 12 }
        Icon {
            Layout.topMargin: 16
            name: "block"
            size: 24
            color: Theme.error
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            text: qsTr(controller.titleKey)
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.Wrap
        }
    }

    contentItem: AppText {
        objectName: "actionBlockedText"
        text: qsTr(controller.textKey)
        wrapMode: Text.Wrap
    }

    footer: DialogButtons {
        AppButton {
            objectName: "actionBlockedOk"
            text: qsTr("common.ok")
            onClicked: dialog.close()
        }
    }
}
