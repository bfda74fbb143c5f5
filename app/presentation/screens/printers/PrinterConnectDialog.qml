import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The printers dialog: a sheet from the bottom edge with the printers of one connection kind on
// the left, the picked printer on the right and the dialog's actions below; below 600 px one
// pane at a time, the printer's with a way back to the list. Its questions and
// progress (warnings, pairing help, connection steps, errors, reset) follow the controller's
// prompt.
Drawer {
    id: sheet
    objectName: "printerConnectDialog"

    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720
    // The share of the window's height; the handle drags it between 0.4 and 0.9. A phone's
    // sheet starts tall: its one pane has the room of both.
    property real heightShare: parent && parent.width < 600 ? 0.9 : 0.7

    edge: Qt.BottomEdge
    modal: true
    interactive: controller.prompt === PrinterConnectController.NoPrompt
    width: parent ? parent.width : 0
    height: screenHeight * heightShare
    padding: 0
    readonly property bool narrow: width < 600
    // On a narrow sheet: the picked printer's pane in place of the list.
    property bool printerShown: false
    readonly property bool listPane: !narrow || !(printerShown && controller.hasSelection)
    readonly property bool printerPane: !narrow || (printerShown && controller.hasSelection)

    PrinterConnectController {
        id: controller
        onFinished: sheet.close()
        onDismissRequested: sheet.close()
        onPromptChanged: sheet.showPrompt()
    }

    onOpened: controller.start()
    onClosed: controller.closedByView()

    // The dialog of the prompt on show opens; the others close.
    function showPrompt() {
        const dialogs = [offlineDialog, pairingDialog, progressDialog, errorDialog, releaseDialog,
                         resetConfirmDialog, resetDialog, addDeviceDialog, networkDialog]
        const prompts = [PrinterConnectController.OfflineWarning, PrinterConnectController.PairingHelp,
                         PrinterConnectController.Connecting, PrinterConnectController.ConnectError,
                         PrinterConnectController.ReleasingPorts, PrinterConnectController.ConfirmReset,
                         PrinterConnectController.Resetting, PrinterConnectController.AddDevice,
                         PrinterConnectController.NetworkPrinter]
        for (let i = 0; i < dialogs.length; ++i) {
            if (prompts[i] === controller.prompt) dialogs[i].open()
            else if (dialogs[i].opened || dialogs[i].visible) dialogs[i].close()
        }
    }
    // A dialog closed by a tap outside answers no, once, while its prompt is still on show.
    function dismissed(prompt) {
        if (controller.prompt === prompt) controller.answer(false)
    }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.cardRadius
        Rectangle {  // square off the lower corners
            anchors.bottom: parent.bottom
            width: parent.width
            height: Theme.cardRadius
            color: Theme.surface
        }
    }

    contentItem: ColumnLayout {
        objectName: "printersSheetContent"
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 0

        // The drag handle: resizes the sheet within its bounds.
        Item {
            objectName: "printersDragHandle"
            Layout.fillWidth: true
            Layout.preferredHeight: 20
            Rectangle {
                anchors.centerIn: parent
                width: 40
                height: 4
                radius: 2
                color: Theme.fieldBorder
            }
            // Reaches past the slim handle to a finger's height; the header's buttons lie above it.
            MouseArea {
                anchors.fill: parent
                anchors.topMargin: -(Theme.touchTarget - parent.height) / 2
                anchors.bottomMargin: -(Theme.touchTarget - parent.height) / 2
                cursorShape: Qt.SizeVerCursor
                property real startY: 0
                property real startShare: 0
                onPressed: (mouse) => { startY = mapToGlobal(0, mouse.y).y; startShare = sheet.heightShare }
                onPositionChanged: (mouse) => {
                    const moved = mapToGlobal(0, mouse.y).y - startY
                    sheet.heightShare = Math.max(0.4, Math.min(0.9, startShare - moved / Math.max(1, sheet.screenHeight)))
                }
            }
        }

        // Header: title, the connected printers, the Bluetooth log and close.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            spacing: 10
            Icon { name: "print"; size: 26; color: Theme.accentText }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                AppText {
                    objectName: "printersTitle"
                    Layout.fillWidth: true
                    text: qsTr("printer.printers")
                    font.pixelSize: 20
                    font.bold: true
                    elide: Text.ElideRight
                }
                RowLayout {
                    visible: controller.connectedCount > 0
                    spacing: 4
                    Icon { name: "check_circle"; size: 14; color: Theme.positive }
                    AppText {
                        objectName: "printersConnectedLine"
                        Layout.fillWidth: true
                        text: controller.connectedLine
                        textFormat: Text.PlainText
                        color: Theme.positive
                        font.pixelSize: 13
                        elide: Text.ElideRight
                    }
                }
            }
            IconButton {
                objectName: "printersBluetoothLog"
                iconName: "bug_report"
                iconSize: 22
                Accessible.name: qsTr("printer.bluetoothLogs")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("printer.bluetoothLogs")
                onClicked: controller.openBluetoothLog()
            }
            IconButton {
                objectName: "printersClose"
                iconName: "close"
                iconSize: 22
                Accessible.name: qsTr("common.close")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("common.close")
                onClicked: controller.close()
            }
        }

        // The list on the left (two fifths), the picked printer on the right.
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12
            spacing: 0

            ColumnLayout {
                visible: sheet.listPane
                Layout.preferredWidth: 2
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 0
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    LayoutRepeater {
                        model: controller.kinds
                        delegate: AppButton {
                            required property string modelData
                            objectName: "printersTab_" + modelData
                            Layout.fillWidth: true
                            leftPadding: 8
                            rightPadding: 8
                            variant: controller.selectedKind === modelData ? "raised" : "outlined"
                            iconName: modelData === "bluetooth" ? "bluetooth" : modelData === "usb" ? "usb" : "lan"
                            text: modelData === "bluetooth" ? "BT" : modelData === "usb" ? "USB" : "LAN"
                            onClicked: controller.changeConnectionType(modelData)
                        }
                    }
                }

                ListView {
                    id: printerList
                    objectName: "printersList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 6
                    model: controller.rows
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar { }

                    delegate: PrinterRow {
                        required property var modelData
                        printer: modelData
                        width: ListView.view ? ListView.view.width : 0
                        // The selection remakes the rows: this one goes with it.
                        onClicked: {
                            sheet.printerShown = true
                            controller.selectPrinter(printer.id)
                        }
                    }

                    footer: ColumnLayout {
                        width: ListView.view ? ListView.view.width : 0
                        spacing: 8
                        RowLayout {
                            visible: controller.showQuickAdd
                            Layout.fillWidth: true
                            Layout.topMargin: 6
                            spacing: 6
                            AppTextField {
                                id: quickAdd
                                objectName: "printersQuickAdd"
                                Layout.fillWidth: true
                                placeholderText: "192.168.1.100:9100"
                                text: controller.ipText
                                inputMethodHints: Qt.ImhPreferNumbers
                                onTextEdited: controller.ipText = text
                                onAccepted: controller.addNetworkPrinterFromCombined()
                            }
                            IconButton {
                                objectName: "printersQuickAddButton"
                                iconName: "add_circle"
                                iconSize: 26
                                iconColor: Theme.accentText
                                Accessible.name: qsTr("printer.addNetworkPrinter")
                                ToolTip.visible: hovered
                                ToolTip.text: qsTr("printer.addNetworkPrinter")
                                onClicked: controller.addNetworkPrinterFromCombined()
                            }
                        }
                        ColumnLayout {
                            objectName: "printersEmpty"
                            visible: controller.showEmpty
                            Layout.fillWidth: true
                            Layout.topMargin: 16
                            spacing: 6
                            Icon { Layout.alignment: Qt.AlignHCenter; name: "print_disabled"; size: 36; color: Theme.muted }
                            AppText {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                text: qsTr("printer.noPrintersFound")
                                muted: true
                            }
                        }
                        RowLayout {
                            objectName: "printersScanning"
                            visible: controller.scanning
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: 8
                            spacing: 8
                            BusyIndicator { implicitWidth: 24; implicitHeight: 24; running: controller.scanning }
                            AppText { text: qsTr("printer.scanning"); muted: true }
                        }
                    }
                }
            }

            Rectangle {
                visible: !sheet.narrow
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                color: Theme.fieldBorder
            }

            // The picked printer and its settings.
            PrinterSettingsPanel {
                id: settingsPanel
                visible: sheet.printerPane
                dialog: controller
                showBack: sheet.narrow
                onBack: sheet.printerShown = false
                Layout.preferredWidth: 3
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 0
            }
        }

        // Bottom buttons: search, add device and reset all, back.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            spacing: 6
            AppButton {
                objectName: "printersSearch"
                Layout.fillWidth: true
                variant: "outlined"
                iconName: controller.scanning ? "" : "refresh"
                text: qsTr("printer.search")
                onClicked: controller.search()
                BusyIndicator {
                    visible: controller.scanning
                    running: visible
                    implicitWidth: 22
                    implicitHeight: 22
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                AppButton {
                    objectName: "printersAddDevice"
                    Layout.fillWidth: true
                    variant: "outlined"
                    iconName: "add"
                    text: qsTr("printer.addDevice")
                    onClicked: controller.showAddDevice()
                }
                AppButton {
                    objectName: "printersResetAll"
                    Layout.fillWidth: true
                    visible: controller.showResetAll
                    variant: "outlined"
                    tone: "danger"
                    iconName: "delete_sweep"
                    text: qsTr("printer.resetAll")
                    onClicked: controller.clearAllPrinters()
                }
            }
            AppButton {
                objectName: "printersBack"
                Layout.fillWidth: true
                text: qsTr("common.back")
                onClicked: controller.close()
            }
        }
    }

    PrinterQuestionDialog {
        id: offlineDialog
        objectName: "printerOfflineDialog"
        title: qsTr("printer.offline")
        iconName: "warning"
        iconColor: Theme.warning
        printerName: controller.promptName
        note: qsTr(controller.offlineNoteKey)
        noText: qsTr("common.cancel")
        yesText: qsTr("common.tryAnyway")
        onAnswered: (yes) => controller.answer(yes)
        onClosed: sheet.dismissed(PrinterConnectController.OfflineWarning)
    }

    PrinterQuestionDialog {
        id: pairingDialog
        objectName: "printerPairingDialog"
        title: qsTr("printer.bluetoothConnection")
        iconName: "bluetooth"
        iconColor: Theme.accentText
        message: qsTr("printer.bluetoothPairingInfo")
        noteTitle: qsTr("printer.commonPins")
        note: "\u2022 " + qsTr("printer.pin1") + "\n\u2022 " + qsTr("printer.pin2") + "\n\u2022 " + qsTr("printer.pin3")
        noText: qsTr("common.cancel")
        yesText: qsTr("printer.connect")
        yesIcon: "bluetooth_connected"
        onAnswered: (yes) => controller.answer(yes)
        onClosed: sheet.dismissed(PrinterConnectController.PairingHelp)
    }

    PrinterProgressDialog {
        id: progressDialog
        objectName: "printerProgressDialog"
        printerName: controller.promptName
        address: controller.promptAddress
        kind: controller.promptKind
        stepKeys: controller.stepKeys
        step: controller.connectStep
        onCancelled: controller.cancelConnecting()
        onClosed: controller.cancelConnecting()
    }

    PrinterErrorDialog {
        id: errorDialog
        objectName: "printerErrorDialog"
        printerName: controller.promptName
        message: controller.errorText
        busy: controller.errorBusy
        onRetry: controller.retry()
        onRelease: controller.forceRelease()
        onOk: controller.errorOk()
        onClosed: sheet.dismissed(PrinterConnectController.ConnectError)
    }

    PrinterBusyDialog {
        id: releaseDialog
        objectName: "printerReleaseDialog"
        text: qsTr("printer.releasingPorts")
    }

    PrinterQuestionDialog {
        id: resetConfirmDialog
        objectName: "printerResetConfirmDialog"
        title: qsTr("printer.resetAllPrinters")
        message: qsTr("printer.resetAllConfirm")
        noText: qsTr("common.cancel")
        yesText: qsTr("printer.resetAll")
        yesTone: "danger"
        onAnswered: (yes) => controller.answer(yes)
        onClosed: sheet.dismissed(PrinterConnectController.ConfirmReset)
    }

    PrinterBusyDialog {
        id: resetDialog
        objectName: "printerResetDialog"
        text: qsTr("printer.resettingPrinters")
    }

    PrinterAddDeviceDialog {
        id: addDeviceDialog
        objectName: "printerAddDeviceDialog"
        onTerminalChosen: controller.chooseTerminal()
        onNetworkChosen: controller.chooseNetworkPrinter()
        onBack: controller.answer(false)
        onClosed: sheet.dismissed(PrinterConnectController.AddDevice)
    }

    PrinterNetworkDialog {
        id: networkDialog
        objectName: "printerNetworkDialog"
        ipText: controller.ipText
        portText: controller.portText
        onIpEdited: (text) => controller.ipText = text
        onPortEdited: (text) => controller.portText = text
        onConnectClicked: controller.connectNetworkPrinter()
        onBack: controller.answer(false)
        onClosed: sheet.dismissed(PrinterConnectController.NetworkPrinter)
    }
}
