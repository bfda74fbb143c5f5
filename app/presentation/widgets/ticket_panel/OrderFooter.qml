import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The order step's footer: the total, why payment cannot start yet, the kitchen send and the
// move to payment. The order step sets the four inputs and handles `proceed`.
Rectangle {
    id: footer
    objectName: "orderFooter"
    property real total: 0
    property bool hasLines: false
    property bool hasType: false
    property bool isDark: Theme.dark
    property alias controller: controller
    signal proceed()
    // Notices keep off the total and the buttons.
    readonly property bool toastKeepsClear: true

    implicitHeight: column.implicitHeight + 24
    color: Theme.surface

    OrderFooterController {
        id: controller
        total: footer.total
        hasLines: footer.hasLines
        hasType: footer.hasType
        isDark: footer.isDark
        footerWidth: footer.width
        onProceed: footer.proceed()
    }
    Component.onDestruction: controller.hidden()

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: Theme.muted
        opacity: 0.3
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.total")
                font.pixelSize: 18
                font.bold: true
            }
            AppText {
                objectName: "orderFooterTotal"
                text: controller.totalText
                font.pixelSize: 20
                font.bold: true
                horizontalAlignment: Text.AlignRight
            }
        }

        AppText {
            objectName: "orderFooterHint"
            Layout.fillWidth: true
            visible: controller.hintKey.length > 0
            text: controller.hintKey.length > 0 ? qsTr(controller.hintKey) : ""
            color: Theme.error
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppButton {
                id: kitchen
                objectName: "orderFooterKitchen"
                // Narrow: half the row, so the send keeps its label beside the shorter "Pay".
                Layout.preferredWidth: controller.narrow ? (column.width - 8) / 2 : (column.width - 8) / 3
                Layout.preferredHeight: 48
                variant: "outlined"
                enabled: controller.kitchenEnabled
                text: qsTr("ticketPanel.sendToRunners")
                iconName: controller.sending ? "" : "send"
                leftPadding: 8
                rightPadding: 8
                font.pixelSize: 14
                Accessible.name: qsTr("ticketPanel.sendToRunners")
                onClicked: controller.kitchenTapped()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: controller.sending
                    running: visible
                }
            }
            AppButton {
                objectName: "orderFooterPay"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                enabled: controller.canProceed
                text: controller.narrow ? qsTr("ticketPanel.pay") : qsTr("ticketPanel.moveToPayment")
                iconName: "payment"
                onClicked: controller.proceedTapped()
            }
        }
    }
}
