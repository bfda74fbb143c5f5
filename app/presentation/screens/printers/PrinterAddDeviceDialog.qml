import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// What to add from the printers dialog: a card terminal or a network printer.
AppDialog {
    id: dialog
    signal terminalChosen()
    signal networkChosen()
    signal back()

    parent: Overlay.overlay
    title: qsTr("printer.addDevice")

    component Option: ItemDelegate {
        id: option
        property string iconName
        property string heading
        property string subtitle
        Layout.fillWidth: true
        padding: 12
        background: Rectangle {
            radius: Theme.controlRadius
            color: option.down ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1) : "transparent"
            border.color: Theme.fieldBorder
        }
        contentItem: RowLayout {
            spacing: 12
            Icon { name: option.iconName; size: 28; color: Theme.accentText }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                AppText { Layout.fillWidth: true; text: option.heading; font.bold: true; wrapMode: Text.Wrap }
                AppText { Layout.fillWidth: true; text: option.subtitle; font.pixelSize: 13; muted: true; wrapMode: Text.Wrap }
            }
            Icon { name: "arrow_forward"; size: 20; flipInRightToLeft: true; color: Theme.muted }
        }
    }

    contentItem: ColumnLayout {
        spacing: 10
        AppText { Layout.fillWidth: true; text: qsTr("printer.chooseDeviceType"); wrapMode: Text.Wrap; muted: true }
        Option {
            objectName: "printerAddTerminal"
            iconName: "point_of_sale"
            heading: qsTr("posTerminal.title")
            subtitle: qsTr("printer.posTerminalDesc")
            onClicked: dialog.terminalChosen()
        }
        Option {
            objectName: "printerAddNetwork"
            iconName: "lan"
            heading: qsTr("printer.networkPrinter")
            subtitle: qsTr("printer.manualEntry")
            onClicked: dialog.networkChosen()
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "printerAddBack"
            variant: "text"
            text: qsTr("common.back")
            onClicked: dialog.back()
        }
    }
}
