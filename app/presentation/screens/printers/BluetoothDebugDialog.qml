import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The Bluetooth log of the host's printer client, followed live: copy it, clear it, and choose
// whether new lines scroll the view.
AppDialog {
    id: dialog
    objectName: "bluetoothDebugDialog"

    property alias controller: controller
    readonly property real screenWidth: parent ? parent.width : 600
    readonly property real screenHeight: parent ? parent.height : 500

    width: Math.min(600, screenWidth - 24)
    height: Math.min(500, screenHeight - 24)
    padding: 12
    topPadding: 4

    BluetoothDebugController {
        id: controller
        onFinished: dialog.close()
        // After the frame that shows the new line.
        onScrollToEndRequested: Qt.callLater(log.scrollToEnd)
    }

    onOpened: Qt.callLater(log.scrollToEnd)
    onClosed: controller.close()

    header: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.leftMargin: 20
            Layout.rightMargin: 8
            spacing: 0
            AppText {
                objectName: "bluetoothLogTitle"
                Layout.fillWidth: true
                text: qsTr("printer.bluetoothLogs")
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
            }
            IconButton {
                objectName: "bluetoothLogAutoScroll"
                readonly property string tip: controller.autoScroll ? qsTr("printer.autoScrollOn") : qsTr("printer.autoScrollOff")
                iconName: controller.autoScroll ? "vertical_align_bottom" : "vertical_align_center"
                iconSize: 22
                iconColor: controller.autoScroll ? Theme.accentText : Theme.muted
                Accessible.name: tip
                ToolTip.visible: hovered
                ToolTip.text: tip
                onClicked: controller.toggleAutoScroll()
            }
            IconButton {
                objectName: "bluetoothLogCopy"
                iconName: "content_copy"
                iconSize: 22
                Accessible.name: qsTr("common.copyAll")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("common.copyAll")
                onClicked: controller.copyLogs()
            }
            IconButton {
                objectName: "bluetoothLogClear"
                iconName: "delete_sweep"
                iconSize: 22
                Accessible.name: qsTr("common.clear")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("common.clear")
                onClicked: controller.clearLogs()
            }
            IconButton {
                objectName: "bluetoothLogCloseIcon"
                iconName: "close"
                iconSize: 22
                Accessible.name: qsTr("common.close")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("common.close")
                onClicked: controller.close()
            }
        }
        AppText {
            objectName: "bluetoothLogCount"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            text: I18n.fill(qsTr("printer.logEntries", "", controller.count), {count: controller.count})
            font.pixelSize: 13
            muted: true
        }
    }

    contentItem: Rectangle {
        objectName: "bluetoothLogPanel"
        color: Theme.logBackground
        radius: Theme.controlRadius
        clip: true

        Text {
            textFormat: Text.PlainText
            objectName: "bluetoothLogEmpty"
            anchors.centerIn: parent
            width: parent.width - 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            visible: controller.count === 0
            text: qsTr("printer.noLogsYet")
            color: Theme.logTime
            font.pixelSize: 14
        }

        ListView {
            id: log
            objectName: "bluetoothLogList"
            anchors.fill: parent
            anchors.margins: 8
            visible: controller.count > 0
            model: controller.entries
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            // Animated to the last line, only while the list is shown.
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
            NumberAnimation {
                id: scroll
                target: log
                property: "contentY"
                duration: 200
                easing.type: Easing.OutCubic
            }

            delegate: RowLayout {
                id: line
                required property string time
                required property string message
                required property int tone
                width: ListView.view ? ListView.view.width - 12 : 0
                spacing: 0
                TextEdit {
                    Layout.alignment: Qt.AlignTop
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    text: "[" + line.time + "] "
                    color: Theme.logTime
                    font.family: "monospace"
                    font.pixelSize: 12
                }
                TextEdit {
                    objectName: "bluetoothLogMessage"
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: line.message
                    color: line.tone === BluetoothLogTone.Error ? Theme.logError
                         : line.tone === BluetoothLogTone.Warning ? Theme.logWarning
                         : line.tone === BluetoothLogTone.Success ? Theme.logSuccess
                         : line.tone === BluetoothLogTone.Progress ? Theme.logProgress
                         : Theme.logText
                    font.family: "monospace"
                    font.pixelSize: 12
                }
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "bluetoothLogClose"
            variant: "text"
            text: qsTr("common.close")
            onClicked: controller.close()
        }
        AppButton {
            objectName: "bluetoothLogCopyAll"
            variant: "text"
            iconName: "content_copy"
            text: qsTr("common.copyAll")
            onClicked: controller.copyLogs()
        }
    }
}
