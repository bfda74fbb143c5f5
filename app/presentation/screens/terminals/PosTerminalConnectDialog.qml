import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The terminal settings sheet: the list and the manual entry on the left, the selected terminal
// with its actions on the right, the debug log below when switched on; below 600 px one pane at
// a time, the terminal's with a way back to the list. Confirmations, input and the report open
// inside the sheet.
BottomSheet {
    id: sheet
    objectName: "posTerminalConnectDialog"
    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720

    height: screenHeight * 0.85
    padding: 0
    readonly property bool narrow: width < 600
    // On a narrow sheet: the picked terminal's pane in place of the list.
    property bool terminalShown: false
    readonly property bool listPane: !narrow || !(terminalShown && controller.hasSelection)
    readonly property bool terminalPane: !narrow || (terminalShown && controller.hasSelection)

    PosTerminalConnectController {
        id: controller
        onFinished: sheet.close()
        onLogsChanged: Qt.callLater(logList.scrollToEnd)
        onPromptChanged: {
            if (controller.promptKind !== PosTerminalConnectController.NoPrompt) {
                promptFields.model = controller.promptLabels
                prompt.open()
            } else if (prompt.opened) {
                prompt.close()
            }
        }
    }
    onOpened: Qt.callLater(controller.opened)
    onClosed: controller.close()

    ColumnLayout {
        objectName: "terminalSheetContent"
        anchors.fill: parent
        anchors.margins: 16
        anchors.topMargin: 24
        spacing: 8
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Icon { name: "point_of_sale"; size: 28; color: Theme.accentText }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                AppText { text: qsTr("posTerminal.title"); font.pixelSize: 18; font.bold: true }
                AppText { Layout.fillWidth: true; text: qsTr("posTerminal.subtitle"); muted: true; wrapMode: Text.Wrap }
            }
            IconButton {
                objectName: "terminalDebugToggle"
                iconName: "bug_report"
                iconSize: 22
                iconColor: controller.showDebugLogs ? Theme.accentText : Theme.muted
                Accessible.name: qsTr("posTerminal.debugLogs")
                onClicked: controller.toggleDebugLogs()
            }
            IconButton {
                objectName: "terminalClose"
                iconName: "close"
                iconSize: 22
                Accessible.name: qsTr("common.close")
                onClicked: controller.close()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            // Left: the list above the manual entry.
            ColumnLayout {
                visible: sheet.listPane
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 3
                spacing: 8

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    ColumnLayout {
                        anchors.centerIn: parent
                        visible: controller.isScanning
                        BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
                        AppText { text: qsTr("posTerminal.searching") }
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        visible: !controller.isScanning && controller.terminals.length === 0
                        Icon { Layout.alignment: Qt.AlignHCenter; name: "credit_card_off"; size: 40; color: Theme.muted }
                        AppText { Layout.alignment: Qt.AlignHCenter; text: qsTr("posTerminal.noTerminals"); muted: true }
                        AppButton {
                            objectName: "terminalScanButton"
                            Layout.alignment: Qt.AlignHCenter
                            variant: "outlined"
                            iconName: "refresh"
                            text: qsTr("posTerminal.scan")
                            onClicked: controller.searchTerminals()
                        }
                    }
                    ListView {
                        objectName: "terminalList"
                        anchors.fill: parent
                        clip: true
                        spacing: 6
                        visible: !controller.isScanning && controller.terminals.length > 0
                        model: controller.terminals
                        delegate: Rectangle {
                            id: row
                            objectName: "terminalRow"
                            required property var modelData
                            required property int index
                            width: ListView.view ? ListView.view.width : 0
                            height: 56
                            radius: Theme.controlRadius
                            color: row.modelData.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : Theme.surface
                            border.width: row.modelData.selected || row.modelData.connected ? 2 : 1
                            border.color: row.modelData.selected ? Theme.accent : row.modelData.connected ? Theme.positive : Theme.fieldBorder
                            MouseArea {
                                anchors.fill: parent
                                // The selection remakes the rows: this one goes with it.
                                onClicked: {
                                    sheet.terminalShown = true
                                    controller.selectTerminal(row.index)
                                }
                            }
                            RowLayout {
                                anchors.fill: parent
                                anchors.margins: 8
                                Icon { name: "point_of_sale"; color: row.modelData.connected ? Theme.positive : Theme.accentText }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    AppText { Layout.fillWidth: true; text: row.modelData.name; textFormat: Text.PlainText; elide: Text.ElideRight; font.bold: true }
                                    AppText { Layout.fillWidth: true; text: row.modelData.address; textFormat: Text.PlainText; muted: true; elide: Text.ElideRight }
                                }
                                StatusBadge { visible: row.modelData.connected; text: qsTr("posTerminal.connectedBadge"); ink: Theme.positive }
                                IconButton {
                                    objectName: "terminalRemove"
                                    iconName: "delete"
                                    iconColor: Theme.error
                                    Accessible.name: qsTr("common.delete")
                                    onClicked: controller.removeTerminal(row.index)
                                }
                            }
                        }
                    }
                }

                // Manual entry: the title and its chips, then the address, port, kind and the two
                // buttons; a narrow sheet gives the title and the address lines of their own.
                GridLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: false
                    columns: sheet.narrow ? 3 : 4
                    columnSpacing: 4
                    rowSpacing: 0
                    AppText {
                        Layout.fillWidth: true
                        Layout.columnSpan: sheet.narrow ? 3 : 1
                        text: qsTr("posTerminal.manualEntry")
                        font.bold: true
                        // Wrapping only on its own line: beside the chips it would stretch the rows.
                        wrapMode: sheet.narrow ? Text.Wrap : Text.NoWrap
                    }
                    AppButton { objectName: "terminalNetworkChip"; Layout.fillWidth: sheet.narrow; leftPadding: 8; rightPadding: 8; variant: "text"; iconName: "lan"; text: qsTr("printer.network"); onClicked: controller.showNetworkInfo() }
                    AppButton { objectName: "terminalScanChip"; Layout.fillWidth: sheet.narrow; leftPadding: 8; rightPadding: 8; variant: "text"; iconName: "radar"; text: qsTr("posTerminal.scan"); onClicked: controller.scanMultiplePorts() }
                    AppButton { objectName: "terminalClearChip"; Layout.fillWidth: sheet.narrow; leftPadding: 8; rightPadding: 8; variant: "text"; tone: "danger"; iconName: "delete_sweep"; text: qsTr("common.clear"); onClicked: controller.clearAllTerminals() }
                }
                GridLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: false
                    columns: sheet.narrow ? 4 : 5
                    AppTextField {
                        objectName: "terminalAddress"
                        Layout.fillWidth: true
                        Layout.columnSpan: sheet.narrow ? 4 : 1
                        placeholderText: "192.168.1.100"
                        text: controller.addressText
                        onTextEdited: controller.setAddressText(text)
                    }
                    AppTextField {
                        objectName: "terminalPort"
                        Layout.preferredWidth: 72
                        placeholderText: "2000"
                        inputMethodHints: Qt.ImhDigitsOnly
                        text: controller.portText
                        onTextEdited: controller.setPortText(text)
                    }
                    AppComboBox {
                        objectName: "terminalKind"
                        Layout.preferredWidth: 130
                        Layout.fillWidth: sheet.narrow
                        model: controller.kindLabels
                        currentIndex: controller.kindIndex
                        onActivated: (index) => controller.chooseKind(index)
                    }
                    IconButton {
                        objectName: "terminalTest"
                        iconName: "network_check"
                        iconColor: Theme.info
                        Accessible.name: qsTr("posTerminal.testConnection")
                        onClicked: controller.testManualConnection()
                    }
                    IconButton {
                        objectName: "terminalAdd"
                        iconName: "add_circle"
                        iconColor: Theme.accentText
                        Accessible.name: qsTr("posTerminal.addTerminal")
                        onClicked: controller.addManualTerminal()
                    }
                }
                AppText { Layout.fillWidth: true; text: qsTr("posTerminal.selectProviderHint"); muted: true; font.italic: true; font.pixelSize: 12; wrapMode: Text.WordWrap }
            }

            Rectangle { visible: !sheet.narrow; Layout.fillHeight: true; width: 1; color: Theme.fieldBorder }

            // Right: the selected terminal.
            ColumnLayout {
                objectName: "terminalConfigPanel"
                visible: sheet.terminalPane
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 2
                spacing: 8

                ColumnLayout {
                    Layout.alignment: Qt.AlignCenter
                    visible: !controller.hasSelection
                    Icon { Layout.alignment: Qt.AlignHCenter; name: "touch_app"; size: 40; color: Theme.muted }
                    AppText { objectName: "terminalSelectHint"; text: qsTr("posTerminal.selectTerminal"); muted: true }
                }
                // The name takes the panel's width, not the width of the grid's columns below; a
                // narrow sheet leads it with the way back to the list.
                RowLayout {
                    Layout.fillWidth: true
                    visible: controller.hasSelection
                    IconButton {
                        objectName: "terminalBackToList"
                        visible: sheet.narrow
                        iconName: "arrow_back"
                        flipInRightToLeft: true
                        Accessible.name: qsTr("common.back")
                        onClicked: sheet.terminalShown = false
                    }
                    AppText {
                        objectName: "terminalSelectedName"
                        Layout.fillWidth: true
                        text: controller.selected.name || ""
                        textFormat: Text.PlainText
                        font.bold: true
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                GridLayout {
                    Layout.fillWidth: true
                    visible: controller.hasSelection
                    columns: 2
                    AppText { text: qsTr("posTerminal.provider"); muted: true }
                    AppText { text: controller.selected.provider || "" }
                    AppText { text: qsTr("posTerminal.address"); muted: true }
                    AppText { text: controller.selected.address || ""; textFormat: Text.PlainText }
                    AppText { text: qsTr("posTerminal.terminalId"); muted: true; visible: (controller.selected.terminalId || "").length > 0 }
                    AppText { text: controller.selected.terminalId || ""; textFormat: Text.PlainText; visible: (controller.selected.terminalId || "").length > 0 }
                    AppText { text: qsTr("posTerminal.status"); muted: true }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "terminalStatus"
                        text: controller.selected.connected ? qsTr("posTerminal.statusConnected") : qsTr("posTerminal.statusDisconnected")
                        color: controller.selected.connected ? Theme.positive : Theme.error
                        font.bold: true
                    }
                }
                AppText {
                    Layout.fillWidth: true
                    visible: controller.hasSelection
                    text: qsTr("posTerminal.importantNotice")
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    muted: true
                }
                Item { Layout.fillHeight: true }
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    visible: controller.hasSelection && controller.panelActions === PosTerminalConnectController.Busy
                    running: visible
                }
                ColumnLayout {
                    objectName: "terminalReports"
                    Layout.fillWidth: true
                    visible: controller.hasSelection && controller.panelActions === PosTerminalConnectController.Reports
                    AppText { text: qsTr("posTerminal.reports"); font.bold: true }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: 2
                        AppButton { objectName: "terminalStatusButton"; Layout.fillWidth: true; variant: "outlined"; text: qsTr("posTerminal.status"); onClicked: controller.showConnectionStatus() }
                        AppButton { objectName: "terminalPing"; Layout.fillWidth: true; variant: "outlined"; text: qsTr("posTerminal.ping"); onClicked: controller.pingTerminal() }
                        AppButton { objectName: "terminalXReport"; Layout.fillWidth: true; variant: "outlined"; text: qsTr("posTerminal.xReport"); onClicked: controller.xReport() }
                        AppButton { objectName: "terminalTotalReport"; Layout.fillWidth: true; variant: "outlined"; text: qsTr("posTerminal.totalReport"); onClicked: controller.totalReport() }
                        AppButton { objectName: "terminalRefund"; visible: controller.selected.ssi === true; Layout.fillWidth: true; variant: "outlined"; text: qsTr("posTerminal.refundToCard"); onClicked: controller.refundToCard() }
                        AppButton { objectName: "terminalVoid"; visible: controller.selected.ssi === true; Layout.fillWidth: true; variant: "outlined"; tone: "danger"; text: qsTr("posTerminal.voidPayment"); onClicked: controller.voidPayment() }
                    }
                    AppButton { objectName: "terminalDisconnect"; Layout.fillWidth: true; tone: "danger"; iconName: "link_off"; text: qsTr("posTerminal.disconnect"); onClicked: controller.disconnectTerminal() }
                }
                AppButton {
                    objectName: "terminalConnect"
                    Layout.fillWidth: true
                    visible: controller.hasSelection && controller.panelActions === PosTerminalConnectController.Connect
                    iconName: "link"
                    text: qsTr("posTerminal.connect")
                    onClicked: controller.connectSelected()
                }
            }
        }

        // The debug log.
        ColumnLayout {
            objectName: "terminalDebugPanel"
            Layout.fillWidth: true
            Layout.preferredHeight: 140
            visible: controller.showDebugLogs
            RowLayout {
                Layout.fillWidth: true
                AppText { Layout.fillWidth: true; text: "Debug Logs (" + controller.logs.length + ")"; font.bold: true }
                IconButton {
                    iconName: "content_copy"
                    iconSize: 18
                    Accessible.name: qsTr("common.copy")
                    onClicked: controller.copyLogs()
                }
                IconButton {
                    iconName: "delete_sweep"
                    iconSize: 18
                    Accessible.name: qsTr("posTerminal.clearAll")
                    onClicked: controller.clearLogs()
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: Theme.logBackground
                radius: Theme.controlRadius
                clip: true
                ListView {
                    id: logList
                    anchors.fill: parent
                    anchors.margins: 6
                    model: controller.logs
                    boundsBehavior: Flickable.StopAtBounds
                    function scrollToEnd() {
                        if (!visible || count === 0) return
                        const from = contentY
                        positionViewAtEnd()
                        const to = contentY
                        contentY = from
                        scroll.stop()
                        scroll.from = from
                        scroll.to = to
                        scroll.start()
                    }
                    NumberAnimation { id: scroll; target: logList; property: "contentY"; duration: 100; easing.type: Easing.OutQuad }
                    delegate: Text {
                        required property string modelData
                        width: ListView.view ? ListView.view.width : 0
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        font.family: "monospace"
                        font.pixelSize: 11
                        readonly property int tone: controller.lineTone(modelData)
                        color: tone === 1 ? Theme.logError : tone === 2 ? Theme.logSuccess
                             : tone === 3 ? Theme.logProgress : tone === 4 ? Theme.logInfo : Theme.logText
                    }
                }
            }
        }
    }

    // Confirmations, input and the report.
    AppDialog {
        id: prompt
        objectName: "terminalPrompt"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, sheet.width - 32)
        modal: true
        title: controller.promptTitle
        // Escape or a tap outside counts as Cancel.
        onClosed: if (controller.promptKind !== PosTerminalConnectController.NoPrompt) controller.answerPrompt(false, [])
        contentItem: ColumnLayout {
            spacing: 8
            AppText {
                Layout.fillWidth: true
                visible: text.length > 0
                text: controller.promptText
                wrapMode: Text.WordWrap
            }
            LayoutRepeater {
                id: promptFields
                delegate: AppTextField {
                    required property string modelData
                    Layout.fillWidth: true
                    placeholderText: modelData
                }
            }
            LayoutRepeater {
                model: controller.reportRows
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    AppText { Layout.fillWidth: true; text: modelData.label }
                    AppText { text: modelData.value; font.bold: true }
                }
            }
        }
        footer: DialogButtons {
            AppButton {
                objectName: "terminalPromptConfirm"
                variant: "text"
                tone: controller.promptKind === PosTerminalConnectController.Confirm
                      && controller.promptConfirm !== qsTr("common.confirm") ? "danger" : "accent"
                text: controller.promptConfirm
                onClicked: {
                    const values = []
                    for (let i = 0; i < promptFields.count; ++i) values.push(promptFields.itemAt(i).text)
                    controller.answerPrompt(true, values)
                }
            }
            AppButton {
                objectName: "terminalPromptCancel"
                variant: "text"
                visible: controller.promptKind !== PosTerminalConnectController.Report
                text: qsTr("common.cancel")
                onClicked: controller.answerPrompt(false, [])
            }
        }
    }
}
