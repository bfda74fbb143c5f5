import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The progress of one connection attempt: the printer, three steps moved on by time, and cancel.
// Only cancel closes it.
AppDialog {
    id: dialog
    property string printerName: ""
    property string address: ""
    // "bluetooth", "network" or "usb".
    property string kind: ""
    property var stepKeys: []
    // Steps done, 0 to 3.
    property int step: 0
    signal cancelled()

    parent: Overlay.overlay
    closePolicy: Popup.NoAutoClose

    contentItem: ColumnLayout {
        spacing: 10
        Rectangle {
            id: halo
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 72
            implicitHeight: 72
            radius: 36
            property real pulse: 0
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1 + 0.1 * pulse)
            SequentialAnimation on pulse {
                running: dialog.visible
                loops: Animation.Infinite
                NumberAnimation { from: 0; to: 1; duration: 1000 }
                NumberAnimation { from: 1; to: 0; duration: 1000 }
            }
            Icon {
                anchors.centerIn: parent
                name: dialog.kind === "bluetooth" ? "bluetooth_searching"
                    : dialog.kind === "usb" ? "usb" : "lan"
                size: 36
                color: Theme.accentText
            }
        }
        AppText {
            objectName: "printerProgressName"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: dialog.printerName
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.bold: true
            wrapMode: Text.Wrap
        }
        AppText {
            Layout.fillWidth: true
            visible: text.length > 0
            horizontalAlignment: Text.AlignHCenter
            text: dialog.address
            textFormat: Text.PlainText
            muted: true
            wrapMode: Text.Wrap
        }
        LayoutRepeater {
            model: dialog.stepKeys
            delegate: RowLayout {
                id: step
                required property string modelData
                required property int index
                readonly property bool done: index < dialog.step
                readonly property bool current: index === dialog.step
                objectName: "printerStep_" + index
                Layout.fillWidth: true
                spacing: 10
                Rectangle {
                    implicitWidth: 24
                    implicitHeight: 24
                    radius: 12
                    color: step.done ? Theme.positive : step.current ? Theme.accent : Theme.fieldBorder
                    Icon {
                        anchors.centerIn: parent
                        visible: step.done
                        name: "check"
                        size: 16
                        color: Theme.onPositive
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: step.current
                        running: visible
                        implicitWidth: 20
                        implicitHeight: 20
                    }
                }
                AppText {
                    Layout.fillWidth: true
                    text: qsTr(step.modelData)
                    font.bold: step.current
                    muted: !step.done && !step.current
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "printerProgressCancel"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.cancelled()
        }
    }
}
