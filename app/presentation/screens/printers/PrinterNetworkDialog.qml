import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A network printer by IP and port; connect runs the connection flow for it.
AppDialog {
    id: dialog
    property string ipText: ""
    property string portText: ""
    signal ipEdited(string text)
    signal portEdited(string text)
    signal connectClicked()
    signal back()

    parent: Overlay.overlay
    title: qsTr("printer.networkPrinter")

    contentItem: ColumnLayout {
        spacing: 8
        AppText { text: qsTr("printer.ipAddress"); font.pixelSize: 13; muted: true }
        AppTextField {
            objectName: "printerNetworkIp"
            Layout.fillWidth: true
            placeholderText: "192.168.1.100"
            inputMethodHints: Qt.ImhPreferNumbers
            text: dialog.ipText
            onTextEdited: dialog.ipEdited(text)
        }
        AppText { text: qsTr("printer.port"); font.pixelSize: 13; muted: true }
        AppTextField {
            objectName: "printerNetworkPort"
            Layout.fillWidth: true
            placeholderText: "9100"
            inputMethodHints: Qt.ImhDigitsOnly
            text: dialog.portText
            onTextEdited: dialog.portEdited(text)
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "printerNetworkConnect"
            text: qsTr("printer.connect")
            onClicked: dialog.connectClicked()
        }
        AppButton {
            objectName: "printerNetworkBack"
            variant: "text"
            text: qsTr("common.back")
            onClicked: dialog.back()
        }
    }
}
