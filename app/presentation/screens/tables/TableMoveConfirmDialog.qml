import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Asks before a ticket dropped on another table moves there.
AppDialog {
    id: dialog
    objectName: "tableMoveConfirmDialog"
    property alias controller: controller

    TableMoveConfirmController {
        id: controller
        onCloseRequested: dialog.close()
    }
    onClosed: controller.sheetClosed()

    header: RowLayout {
        spacing: 8
        Item { implicitWidth: 12 }
        Icon { name: "swap_horiz"; color: Theme.accentText }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 4
            text: qsTr("tables.moveTableTitle")
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.Wrap
        }
    }

    contentItem: AppText {
        objectName: "tableMoveConfirmText"
        text: controller.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    footer: DialogButtons {
        AppButton {
            objectName: "tableMoveConfirmYes"
            text: qsTr("common.confirm")
            onClicked: controller.confirm()
        }
        AppButton {
            objectName: "tableMoveConfirmNo"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.close()
        }
    }
}
