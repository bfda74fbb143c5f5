import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A newer build of the till: its version, the install's progress or failure, and the install
// button. Where the till does not install itself, one line says that the version exists.
// Nothing without an offer.
Rectangle {
    id: banner
    objectName: "obnovlenieBanner"
    property alias controller: controller
    readonly property color ink: "#0D47A1"

    ObnovlenieBannerController { id: controller }

    visible: controller.shown
    implicitHeight: visible ? Math.max(row.implicitHeight + 24, 56) : 0
    radius: Theme.controlRadius
    color: ink
    // Announced when it appears.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title.text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Icon { name: "system_update"; size: 24; color: "white" }
        // A positioner: wrapped lines keep the banner's height in step with its width.
        Column {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                id: title
                objectName: "obnovlenieTitle"
                width: parent.width
                text: I18n.fill(qsTr("update.available"), {version: controller.version})
                textFormat: Text.PlainText
                font.bold: true
                color: "white"
                wrapMode: Text.WordWrap
            }
            AppText {
                objectName: "obnovlenieSubtitle"
                width: parent.width
                text: controller.subtitleKey.length > 0 ? I18n.fill(qsTr(controller.subtitleKey), controller.subtitleArgs) : ""
                color: "white"
                wrapMode: Text.WordWrap
            }
        }
        Button {
            id: install
            objectName: "obnovlenieButton"
            visible: controller.installs
            enabled: controller.buttonEnabled
            text: qsTr("update.button")
            leftPadding: 16
            rightPadding: 16
            onClicked: controller.install()
            contentItem: Label {
                text: install.text
                color: banner.ink
                font.pixelSize: 14
                font.bold: true
                opacity: install.enabled ? 1 : 0.6
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 88
                implicitHeight: Theme.touchTarget
                radius: Theme.controlRadius
                color: "white"
                opacity: install.enabled ? 1 : 0.7
            }
        }
    }
}
