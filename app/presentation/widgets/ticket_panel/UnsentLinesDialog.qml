import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Asks before a ticket is closed as paid while some of its lines never went to the kitchen.
AppDialog {
    id: dialog
    objectName: "unsentLinesDialog"
    property alias controller: controller

    width: Math.min(440, (parent ? parent.width : 440) - 32)

    UnsentLinesDialogController {
        id: controller
        onCloseRequested: dialog.close()
    }
    onClosed: controller.sheetClosed()

    header: RowLayout {
        spacing: 8
        Item { implicitWidth: 12 }
        Icon { Layout.topMargin: 12; name: "soup_kitchen"; size: 24; color: Theme.warning }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 4
            Layout.rightMargin: 16
            text: qsTr("ticketPanel.unsentLinesTitle")
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.WordWrap
        }
    }

    contentItem: AppText {
        objectName: "unsentLinesText"
        text: controller.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    footer: DialogButtons {
        AppButton {
            objectName: "unsentLinesClose"
            tone: "danger"
            text: qsTr("ticketPanel.closeAnyway")
            onClicked: controller.closeAnyway()
        }
        AppButton {
            objectName: "unsentLinesBack"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.close()
        }
    }
}
