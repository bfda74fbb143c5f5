import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The right-hand pane of the printers dialog: the selected printer's name, connection, roles,
// paper width, print options, kitchen workshops and test print. Every switch writes at once;
// the name has its own save step.
Item {
    id: pane
    objectName: "printerSettingsPanel"
    property alias dialog: settings.dialog
    property alias settings: settings
    // A narrow dialog shows the pane alone: the name row leads with the way back to the list.
    property bool showBack: false
    signal back()

    PrinterSettingsController {
        id: settings
        onPromptChanged: pane.showPrompt()
    }

    // The first workshop link brings the runner-comment row, high above the workshops: the pane
    // scrolls by that row, so the switch just tapped stays under the finger.
    function switchWorkshop(id, on) {
        const shown = runnerComment.visible
        const height = rows.implicitHeight
        settings.setWorkshopActive(id, on)
        if (shown || !runnerComment.visible) return
        // The column may take the new row into its height only when it is laid out.
        const grown = runnerComment.implicitHeight + rows.spacing
        const flick = scroller.contentItem
        const end = Math.max(0, Math.max(rows.implicitHeight, height + grown) - flick.height)
        flick.contentY = Math.min(flick.contentY + grown, end)
    }

    function showPrompt() {
        if (settings.prompt === PrinterSettingsController.ConfirmRemove) removeDialog.open()
        else if (removeDialog.visible) removeDialog.close()
        if (settings.prompt === PrinterSettingsController.PrintingTestPage) testPrintDialog.open()
        else if (testPrintDialog.visible) testPrintDialog.close()
    }

    ColumnLayout {
        objectName: "printersNoSelection"
        visible: !settings.hasSelection
        anchors.centerIn: parent
        width: parent.width
        spacing: 8
        Icon { Layout.alignment: Qt.AlignHCenter; name: "touch_app"; size: 40; color: Theme.muted }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("printer.selectDevice")
            muted: true
        }
    }

    ScrollView {
        id: scroller
        objectName: "printersSelection"
        visible: settings.hasSelection
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: rows
            width: scroller.availableWidth
            spacing: 8

            // The name: the field with its save button while editing, else the name and an edit button.
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                IconButton {
                    objectName: "printersBackToList"
                    visible: pane.showBack
                    iconName: "arrow_back"
                    flipInRightToLeft: true
                    Accessible.name: qsTr("common.back")
                    onClicked: pane.back()
                }
                AppTextField {
                    id: nameField
                    objectName: "printerNameField"
                    visible: settings.editingName
                    Layout.fillWidth: true
                    text: settings.nameText
                    onTextEdited: settings.nameText = text
                    onAccepted: settings.savePrinterName()
                    onVisibleChanged: if (visible) forceActiveFocus()
                }
                IconButton {
                    objectName: "printerNameSave"
                    visible: settings.editingName
                    iconName: "check_circle"
                    iconSize: 26
                    iconColor: Theme.positive
                    Accessible.name: qsTr("common.save")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("common.save")
                    onClicked: settings.savePrinterName()
                }
                AppText {
                    objectName: "printersSelectedName"
                    visible: !settings.editingName
                    Layout.fillWidth: true
                    text: settings.name
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.bold: true
                    // Whole on as many lines as it takes: the pane scrolls.
                    wrapMode: Text.Wrap
                }
                IconButton {
                    objectName: "printerNameEdit"
                    visible: !settings.editingName
                    iconName: "edit"
                    iconSize: 18
                    iconColor: Theme.muted
                    Accessible.name: qsTr("common.edit")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("common.edit")
                    onClicked: settings.editName()
                }
                AppButton {
                    objectName: "printerDelete"
                    variant: "outlined"
                    tone: "danger"
                    iconName: "delete"
                    text: qsTr("common.delete")
                    onClicked: settings.deletePrinter()
                }
            }

            // How it is reached.
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                AppText { text: qsTr("printer.connectionType"); muted: true }
                Icon {
                    objectName: "printerKindIcon"
                    name: settings.kind === "bluetooth" ? "bluetooth" : settings.kind === "usb" ? "usb" : "lan"
                    size: 16
                    color: Theme.accentText
                }
                AppText { text: settings.kindLabel; font.bold: true }
                AppText {
                    objectName: "printerAddress"
                    Layout.fillWidth: true
                    visible: settings.address.length > 0
                    text: "(" + settings.address + ")"
                    textFormat: Text.PlainText
                    muted: true
                    elide: Text.ElideRight
                }
            }

            AppButton {
                objectName: "printersConnect"
                Layout.fillWidth: true
                tone: settings.connected ? "danger" : "accent"
                iconName: settings.connected ? "link_off" : settings.kind === "bluetooth" ? "bluetooth_connected" : "link"
                text: settings.connected ? qsTr("printer.disconnect") : qsTr("printer.connect")
                onClicked: settings.connectOrDisconnect()
            }

            AppText {
                Layout.topMargin: 8
                text: qsTr("printer.printSection")
                font.bold: true
            }
            PrinterSettingRow {
                objectName: "printerPrintTicket"
                Layout.fillWidth: true
                text: qsTr("printer.printTicket")
                checked: settings.printTicket
                onSwitched: (on) => settings.setPrintTicket(on)
            }
            PrinterSettingRow {
                id: runnerComment
                objectName: "printerRunnerComment"
                Layout.fillWidth: true
                visible: settings.showRunnerComment
                text: qsTr("printer.printRunnerComment")
                checked: settings.printRunnerComment
                onSwitched: (on) => settings.setPrintRunnerComment(on)
            }

            AppText {
                Layout.topMargin: 8
                text: qsTr("printer.paperWidth")
                font.bold: true
            }
            AppComboBox {
                objectName: "printerPaperWidth"
                Layout.fillWidth: true
                model: settings.paperWidthLabels
                currentIndex: settings.paperWidthIndex
                onActivated: (index) => settings.choosePaperWidth(index)
            }

            PrinterSettingRow {
                objectName: "printerCyrillicImages"
                Layout.fillWidth: true
                text: qsTr("printer.useCyrillicImages")
                subtitle: qsTr("printer.useCyrillicImagesHint")
                checked: settings.useCyrillicImages
                onSwitched: (on) => settings.setUseCyrillicImages(on)
            }
            PrinterSettingRow {
                objectName: "printerCompactMode"
                Layout.fillWidth: true
                text: qsTr("printer.compactMode")
                subtitle: qsTr("printer.compactModeHint")
                checked: settings.compactMode
                onSwitched: (on) => settings.setCompactMode(on)
            }

            AppText {
                Layout.topMargin: 8
                text: qsTr("printer.workshopsRunner")
                font.bold: true
            }
            BusyIndicator {
                objectName: "printerWorkshopsLoading"
                visible: settings.workshopView === PrinterSettingsController.WorkshopsLoading
                running: visible
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 28
                implicitHeight: 28
            }
            AppText {
                objectName: "printerNoWorkshops"
                visible: settings.workshopView === PrinterSettingsController.NoWorkshops
                Layout.fillWidth: true
                text: qsTr("printer.noWorkshops")
                muted: true
                wrapMode: Text.Wrap
            }
            LayoutRepeater {
                model: settings.workshopView === PrinterSettingsController.WorkshopList ? settings.workshopRows : []
                delegate: PrinterSettingRow {
                    required property var modelData
                    objectName: "printerWorkshop_" + modelData.id
                    Layout.fillWidth: true
                    text: modelData.name
                    checked: modelData.on
                    onSwitched: (on) => pane.switchWorkshop(modelData.id, on)
                }
            }

            AppButton {
                objectName: "printerTestPrint"
                Layout.fillWidth: true
                Layout.topMargin: 8
                enabled: settings.connected
                iconName: "print"
                text: qsTr("printer.testPrint")
                onClicked: settings.testPrint()
            }
        }
    }

    PrinterQuestionDialog {
        id: removeDialog
        objectName: "printerRemoveDialog"
        title: qsTr("printer.removePrinter")
        iconName: "delete"
        iconColor: Theme.error
        printerName: settings.name
        message: qsTr("printer.removeConfirm")
        noText: qsTr("common.cancel")
        yesText: qsTr("common.delete")
        yesTone: "danger"
        onAnswered: (yes) => settings.answer(yes)
        onClosed: if (settings.prompt === PrinterSettingsController.ConfirmRemove) settings.answer(false)
    }

    PrinterBusyDialog {
        id: testPrintDialog
        objectName: "printerTestPrintDialog"
        text: qsTr("printer.printingTestPage")
    }
}
