import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The path "/kuhnya-privyazka": the code of a kitchen display from the back office turns this
// till into the kitchen board.
Item {
    id: screen
    // Reached because the back office unpaired the board.
    property bool unpaired: false

    KitchenPairingController { id: controller }

    StartBackground {}

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(column.implicitHeight + 2 * column.y, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(480, screen.width - 48)
            x: (screen.width - width) / 2
            y: Math.max(24, (screen.height - implicitHeight) / 2)
            spacing: 16

            QuenlaLogo {
                Layout.alignment: Qt.AlignHCenter
                size: 72
                raised: true
            }
            AppText {
                objectName: "kitchenPairingTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("kuhnya.privyazka.zagolovok")
                wrapMode: Text.Wrap
                font.pixelSize: 24
                font.bold: true
            }
            AppText {
                objectName: "kitchenUnpairedNotice"
                Layout.fillWidth: true
                visible: screen.unpaired
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("kuhnya.privyazka.otvyazan")
                wrapMode: Text.Wrap
                color: Theme.warning
                font.bold: true
            }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("kuhnya.privyazka.poyasnenie")
                wrapMode: Text.Wrap
                muted: true
            }
            AppText {
                Layout.fillWidth: true
                text: qsTr("kuhnya.privyazka.kod")
                font.pixelSize: 13
                muted: true
            }
            AppTextField {
                id: codeField
                objectName: "kitchenCodeField"
                Layout.fillWidth: true
                focus: true
                hasError: controller.errorKey.length > 0
                horizontalAlignment: TextInput.AlignHCenter
                font.pixelSize: 28
                font.bold: true
                font.letterSpacing: 6
                maximumLength: 7
                validator: RegularExpressionValidator { regularExpression: /[A-Za-z0-9 \-]{0,7}/ }
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhPreferUppercase
                                  | Qt.ImhSensitiveData
                text: controller.code
                onTextEdited: {
                    controller.code = text
                    if (text !== controller.code) text = controller.code
                }
                onAccepted: controller.connectScreen()
                Component.onCompleted: forceActiveFocus()
            }
            AppText {
                objectName: "kitchenCodeError"
                Layout.fillWidth: true
                visible: controller.errorKey.length > 0
                text: visible ? qsTr(controller.errorKey) : ""
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Theme.error
            }
            AppButton {
                objectName: "kitchenConnectButton"
                Layout.fillWidth: true
                enabled: controller.canConnect
                text: controller.busy ? "" : qsTr("kuhnya.privyazka.podklyuchit")
                onClicked: controller.connectScreen()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: controller.busy
                    running: visible
                    palette.dark: Theme.onAccent
                }
            }
            AppButton {
                objectName: "kitchenPairingBack"
                Layout.alignment: Qt.AlignHCenter
                variant: "text"
                text: qsTr("kuhnya.privyazka.nazad")
                onClicked: controller.back()
            }
        }
    }
}
