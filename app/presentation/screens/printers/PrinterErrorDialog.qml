import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Why a printer did not connect; a busy port adds troubleshooting steps and the port release.
AppDialog {
    id: dialog
    property string printerName: ""
    // Shown as plain text.
    property string message: ""
    property bool busy: false
    signal retry()
    signal release()
    signal ok()

    parent: Overlay.overlay

    header: RowLayout {
        spacing: 8
        Icon { Layout.leftMargin: 20; Layout.topMargin: 16; name: "error"; size: 24; color: Theme.error }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.rightMargin: 20
            text: qsTr("printer.connectionFailed")
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.WordWrap
        }
    }

    contentItem: ColumnLayout {
        spacing: 10
        AppText {
            Layout.fillWidth: true
            text: dialog.printerName
            textFormat: Text.PlainText
            font.bold: true
            wrapMode: Text.Wrap
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: message.implicitHeight + 20
            radius: Theme.controlRadius
            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.08)
            AppText {
                id: message
                objectName: "printerErrorMessage"
                anchors.fill: parent
                anchors.margins: 10
                text: dialog.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
        Rectangle {
            objectName: "printerTroubleshooting"
            Layout.fillWidth: true
            visible: dialog.busy
            implicitHeight: steps.implicitHeight + 20
            radius: Theme.controlRadius
            color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.08)
            ColumnLayout {
                id: steps
                anchors.fill: parent
                anchors.margins: 10
                spacing: 4
                AppText { Layout.fillWidth: true; text: qsTr("printer.troubleshootingSteps"); font.bold: true; wrapMode: Text.Wrap }
                AppText { Layout.fillWidth: true; text: "1. " + qsTr("printer.busyStep1"); wrapMode: Text.Wrap }
                AppText { Layout.fillWidth: true; text: "2. " + qsTr("printer.busyStep2"); wrapMode: Text.Wrap }
                AppText { Layout.fillWidth: true; text: "3. " + qsTr("printer.busyStep3"); wrapMode: Text.Wrap }
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "printerErrorRetry"
            text: qsTr("common.retry")
            onClicked: dialog.retry()
        }
        AppButton {
            objectName: "printerErrorRelease"
            visible: dialog.busy
            variant: "outlined"
            tone: "warning"
            text: qsTr("printer.forceRelease")
            onClicked: dialog.release()
        }
        AppButton {
            objectName: "printerErrorOk"
            variant: "text"
            text: qsTr("common.ok")
            onClicked: dialog.ok()
        }
    }
}
