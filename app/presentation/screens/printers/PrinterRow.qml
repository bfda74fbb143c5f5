import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One printer of the printers dialog's list: kind, name, address and state; a tap picks it.
ItemDelegate {
    id: row
    // One row of the controller's rows.
    property var printer: ({id: "", name: "", detail: "", tooltip: "", kind: "", connected: false, offline: false, selected: false})
    readonly property color stateColor: printer.selected ? Theme.accent
                                      : printer.connected ? Theme.positive
                                      : printer.offline ? Theme.error : Theme.fieldBorder

    objectName: "printerRow_" + printer.id
    padding: 10
    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.delay: 500
    ToolTip.text: printer.tooltip

    background: Rectangle {
        radius: Theme.controlRadius
        color: Qt.rgba(row.stateColor.r, row.stateColor.g, row.stateColor.b,
                       row.printer.selected || row.printer.connected || row.printer.offline ? 0.08 : 0)
        border.color: row.stateColor
        border.width: row.printer.selected || row.printer.connected ? 2 : 1
    }

    contentItem: RowLayout {
        spacing: 10
        Item {
            implicitWidth: 28
            implicitHeight: 28
            Icon {
                objectName: "printerRowKind"
                anchors.centerIn: parent
                name: row.printer.kind === "bluetooth" ? "bluetooth" : row.printer.kind === "usb" ? "usb" : "lan"
                size: 24
                color: row.printer.offline ? Theme.error : Theme.accentText
            }
            Icon {
                visible: row.printer.offline
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                name: "warning"
                size: 12
                color: Theme.error
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            AppText {
                Layout.fillWidth: true
                text: row.printer.name
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                font.bold: true
                opacity: row.printer.offline ? 0.75 : 1
            }
            AppText {
                Layout.fillWidth: true
                visible: row.printer.detail.length > 0
                text: row.printer.detail
                textFormat: Text.PlainText
                // Whole on a phone's width: the address and the kind wrap rather than be cut.
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: 12
                muted: true
            }
        }
        StatusBadge {
            objectName: "printerRowBadge"
            text: row.printer.connected ? qsTr("printer.on") : row.printer.offline ? qsTr("printer.offline") : qsTr("printer.available")
            ink: row.printer.connected ? Theme.positive : row.printer.offline ? Theme.error : Theme.info
        }
    }
}
