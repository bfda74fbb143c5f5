import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Holds the place of a screen that is not built yet: its name in words and a way back to the
// start, which sends the till where it belongs.
Item {
    id: page
    objectName: "placeholderScreen"
    // Message keys of the screens that are still placeholders, by path.
    readonly property var titles: ({})
    readonly property string titleKey: titles[Shell.path] || ""

    StartBackground {}

    AppCard {
        anchors.centerIn: parent
        width: Math.min(360, page.width - 32)
        height: column.implicitHeight + 2 * padding
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 12
            QuenlaLogo {
                Layout.alignment: Qt.AlignHCenter
                size: 64
            }
            AppText {
                objectName: "placeholderTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: page.titleKey.length > 0 ? qsTr(page.titleKey) : qsTr("common.notReady")
                wrapMode: Text.Wrap
                font.pixelSize: 20
                font.bold: true
            }
            AppText {
                Layout.fillWidth: true
                visible: page.titleKey.length > 0
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("common.notReady")
                wrapMode: Text.Wrap
                font.pixelSize: 15
                muted: true
            }
            AppButton {
                objectName: "placeholderBack"
                Layout.alignment: Qt.AlignHCenter
                variant: "outlined"
                iconName: I18n.rightToLeft ? "arrow_forward" : "arrow_back"
                text: qsTr("common.back")
                onClicked: Shell.go("/")
            }
        }
    }
}
