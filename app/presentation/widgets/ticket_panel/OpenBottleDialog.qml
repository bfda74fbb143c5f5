import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Records the opening of a bottle on a ticket line by its excise stamp, typed or scanned.
AppDialog {
    id: dialog
    objectName: "openBottleDialog"
    property alias controller: controller
    readonly property real screenWidth: parent ? parent.width : 420

    width: Math.min(screenWidth * 0.8 + 40, screenWidth - 16)
    closePolicy: controller.processing ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)

    OpenBottleDialogController {
        id: controller
        onFinished: dialog.close()
    }
    onClosed: controller.dialogClosed()
    onOpened: if (controller.selectedIndex >= 0) stampField.forceActiveFocus()

    header: RowLayout {
        spacing: 8
        Icon {
            Layout.leftMargin: 20
            Layout.topMargin: 16
            name: "wine_bar"
            size: 24
            color: Theme.accentText
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.rightMargin: 20
            text: qsTr("ticketPanel.openBottle")
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.WordWrap
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        AppText {
            Layout.fillWidth: true
            text: qsTr("ticketPanel.selectProduct")
            font.bold: true
            wrapMode: Text.WordWrap
        }
        AppComboBox {
            id: lines
            objectName: "bottleLine"
            Layout.fillWidth: true
            enabled: !controller.processing
            model: controller.lineTitles
            currentIndex: controller.selectedIndex
            displayText: currentIndex < 0 ? qsTr("ticketPanel.selectProductHint") : currentText
            onActivated: (index) => controller.selectLine(index)
        }

        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: qsTr("ticketPanel.exciseStamp")
            font.bold: true
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppTextField {
                id: stampField
                objectName: "bottleStamp"
                Layout.fillWidth: true
                enabled: !controller.processing
                text: controller.stamp
                placeholderText: qsTr("ticketPanel.exciseStampHint")
                leadingInset: 28
                onTextEdited: controller.stampEdited(text)
                onAccepted: controller.openBottle()
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    x: I18n.rightToLeft ? parent.width - width - 10 : 10
                    name: "qr_code_scanner"
                    size: 20
                    color: Theme.muted
                }
            }
            Item {
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                IconButton {
                    objectName: "bottleScan"
                    anchors.fill: parent
                    visible: !controller.scanning
                    enabled: !controller.processing
                    iconName: "photo_camera"
                    iconSize: 24
                    iconColor: Theme.accentText
                    Accessible.name: qsTr("ticketPanel.scanBarcode")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("ticketPanel.scanBarcode")
                    onClicked: controller.scan()
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    visible: controller.scanning
                    running: visible
                }
            }
        }
        AppText {
            Layout.fillWidth: true
            text: qsTr("ticketPanel.exciseStampHelp")
            muted: true
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
        Rectangle {
            objectName: "bottleError"
            Layout.fillWidth: true
            visible: controller.errorText.length > 0
            implicitHeight: errorRow.implicitHeight + 20
            radius: Theme.controlRadius
            color: Theme.surface
            border.color: Theme.error
            border.width: 1
            RowLayout {
                id: errorRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8
                Icon { name: "error_outline"; size: 20; color: Theme.error }
                AppText {
                    objectName: "bottleErrorText"
                    Layout.fillWidth: true
                    text: controller.errorText
                    textFormat: Text.PlainText
                    color: Theme.error
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "bottleOpen"
            enabled: !controller.processing
            text: qsTr("ticketPanel.openBottle")
            iconName: controller.processing ? "" : "wine_bar"
            onClicked: controller.openBottle()
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                width: 20
                height: 20
                visible: controller.processing
                running: visible
            }
        }
        AppButton {
            objectName: "bottleCancel"
            variant: "text"
            enabled: !controller.processing
            text: qsTr("common.cancel")
            onClicked: controller.cancel()
        }
    }
}
