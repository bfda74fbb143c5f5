import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Scanning with a camera is not available on this till.
AppDialog {
    id: dialog
    objectName: "barcodeScannerStub"
    property alias controller: controller

    BarcodeScannerStubController {
        id: controller
        onFinished: dialog.close()
    }

    header: RowLayout {
        spacing: 8
        Icon {
            Layout.leftMargin: 20
            Layout.topMargin: 16
            name: "qr_code_scanner"
            size: 24
            color: Theme.accentText
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.rightMargin: 20
            text: controller.title
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.WordWrap
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "desktop_windows"
            size: 48
            color: Theme.muted
        }
        AppText {
            objectName: "scannerNotSupportedText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("ticketPanel.scannerNotSupported")
            wrapMode: Text.WordWrap
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "scannerStubOk"
            text: qsTr("common.ok")
            onClicked: controller.ok()
        }
    }
}
