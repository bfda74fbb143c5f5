import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A failure in the middle of the space it fills, with an optional action.
Item {
    id: view
    // Already translated; outside texts are shown as plain text.
    property string message
    property string actionText: qsTr("common.retry")
    property bool showAction: true
    signal action()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(view.width - 32, 480)
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            size: 48
            color: Theme.error
        }
        AppText {
            Layout.fillWidth: true
            text: view.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 16
        }
        AppButton {
            Layout.alignment: Qt.AlignHCenter
            visible: view.showAction
            text: view.actionText
            onClicked: view.action()
        }
    }
}
