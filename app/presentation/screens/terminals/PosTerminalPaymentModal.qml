import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The card-payment sheet: the amount, what the terminal is doing, and cancel or retry. It starts
// the payment itself after its first frame; a tap outside or a drag never closes it, and the back
// action counts as Cancel.
BottomSheet {
    id: sheet
    objectName: "posTerminalPaymentModal"
    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720

    interactive: false
    closePolicy: Popup.NoAutoClose
    height: screenHeight * (controller.showDebugLogs ? 0.85 : 0.55)
    padding: 0

    PosTerminalPaymentController {
        id: controller
        onFinished: sheet.close()
        onLogsChanged: Qt.callLater(logList.scrollToEnd)
    }
    onOpened: Qt.callLater(controller.start)

    readonly property color stepColor: controller.stepName === "success" ? Theme.positive
        : controller.stepName === "error" ? Theme.error
        : controller.stepName === "enterPin" || controller.stepName === "outcomeUnknown" ? Theme.warning
        : Theme.info

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: sheet.opened
        onActivated: controller.cancel()
    }

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 16
        anchors.topMargin: 28
        spacing: 12
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true

        RowLayout {
            Layout.fillWidth: true
            AppText {
                Layout.fillWidth: true
                text: qsTr("payment.terminal")
                font.pixelSize: 18
                font.bold: true
            }
            IconButton {
                objectName: "paymentDebugToggle"
                iconName: "bug_report"
                iconSize: 22
                iconColor: controller.showDebugLogs ? Theme.accentText : Theme.muted
                Accessible.name: qsTr("posTerminal.debugLogs")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("posTerminal.debugLogs")
                onClicked: controller.toggleDebugLogs()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            AppText {
                text: qsTr("payment.amountDue")
                muted: true
            }
            Item { Layout.fillWidth: true }
            AppText {
                objectName: "paymentAmount"
                text: controller.amountText
                font.pixelSize: 24
                font.bold: true
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            BusyIndicator {
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                visible: controller.stepName === "initial" || controller.stepName === "waitingForCard"
                running: visible
            }
            Icon {
                visible: !(controller.stepName === "initial" || controller.stepName === "waitingForCard")
                size: 32
                color: sheet.stepColor
                name: controller.stepName === "enterPin" ? "pin"
                    : controller.stepName === "success" ? "check_circle"
                    : controller.stepName === "error" ? "error"
                    : "warning"
            }
            AppText {
                objectName: "paymentStatus"
                Layout.fillWidth: true
                text: controller.statusText
                wrapMode: Text.WordWrap
                font.pixelSize: 16
                font.bold: true
            }
        }

        // The approval is being recorded as the sale.
        RowLayout {
            objectName: "paymentRecording"
            Layout.fillWidth: true
            visible: controller.stepName === "success"
            spacing: 12
            BusyIndicator {
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                running: parent.visible
            }
            AppText {
                Layout.fillWidth: true
                text: qsTr("posTerminal.recordingSale")
                wrapMode: Text.WordWrap
                muted: true
            }
        }

        Rectangle {
            id: banner
            objectName: "paymentErrorBanner"
            Layout.fillWidth: true
            visible: controller.errorText.length > 0
            implicitHeight: bannerRow.implicitHeight + 16
            radius: Theme.controlRadius
            readonly property color ink: controller.stepName === "outcomeUnknown" ? Theme.warning : Theme.error
            color: Theme.surface
            border.width: 2
            border.color: ink
            RowLayout {
                id: bannerRow
                anchors.fill: parent
                anchors.margins: 8
                Icon {
                    name: controller.stepName === "outcomeUnknown" ? "warning" : "error"
                    color: banner.ink
                }
                Text {
                    objectName: "paymentErrorText"
                    Layout.fillWidth: true
                    text: controller.errorText
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: Theme.onSurface
                }
            }
        }

        ColumnLayout {
            objectName: "paymentDebugPanel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: controller.showDebugLogs
            RowLayout {
                Layout.fillWidth: true
                AppText {
                    Layout.fillWidth: true
                    text: "Debug Logs (" + controller.logs.length + ")"
                    font.bold: true
                }
                IconButton {
                    objectName: "paymentLogsCopy"
                    iconName: "content_copy"
                    Accessible.name: qsTr("common.copyAll")
                    onClicked: controller.copyLogs()
                }
                IconButton {
                    objectName: "paymentLogsClear"
                    iconName: "delete_sweep"
                    Accessible.name: qsTr("posTerminal.clearAll")
                    onClicked: controller.clearLogs()
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 80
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
                             : tone === 3 ? Theme.logProgress : Theme.logText
                    }
                }
            }
        }

        Item {
            Layout.fillHeight: true
            visible: !controller.showDebugLogs
        }

        DialogButtons {
            Layout.fillWidth: true
            visible: controller.stepName !== "success"
            AppButton {
                objectName: "paymentCancel"
                variant: "text"
                enabled: !controller.cancelling
                text: controller.stepName === "outcomeUnknown" ? qsTr("common.close") : qsTr("common.cancel")
                onClicked: controller.cancel()
            }
            AppButton {
                objectName: "paymentRetry"
                visible: controller.stepName === "error"
                iconName: "refresh"
                text: qsTr("posTerminal.retryPayment")
                onClicked: controller.retry()
            }
        }
    }
}
