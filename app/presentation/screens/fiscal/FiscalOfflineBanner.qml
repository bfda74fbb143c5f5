import QtQuick
import QtQuick.Layouts
import Quenla

// The software register works offline: dark red when little time is left, else deep orange.
Rectangle {
    id: banner
    objectName: "prroOflajnBanner"
    property alias showBanner: controller.showBanner
    property alias pollInBackground: controller.pollInBackground
    property alias controller: controller

    FiscalOfflineBannerController { id: controller }
    Component.onCompleted: controller.start()

    visible: controller.shown
    implicitHeight: visible && content.item ? content.item.implicitHeight + 24 : 0
    radius: Theme.controlRadius
    color: controller.urgent ? "#B71C1C" : "#E65100"
    Accessible.role: Accessible.AlertMessage
    Accessible.name: qsTr("fiscalSync.oflajnTitle")

    // Made only while shown: a hidden banner has no width, and laying out its wrapped texts in
    // none loops the layout when a language switch rewraps them.
    Loader {
        id: content
        x: 12
        y: 12
        width: Math.max(0, banner.width - 24)
        active: banner.visible
        sourceComponent: RowLayout {
            spacing: 12
            Icon { name: "cloud_off"; size: 24; color: "white"; Layout.alignment: Qt.AlignTop }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText { Layout.fillWidth: true; text: qsTr("fiscalSync.oflajnTitle"); font.bold: true; color: "white"; wrapMode: Text.WordWrap }
                AppText { Layout.fillWidth: true; text: qsTr("fiscalSync.oflajnDescription"); color: "white"; wrapMode: Text.WordWrap }
                AppText {
                    objectName: "prroOflajnRemainder"
                    Layout.fillWidth: true
                    visible: controller.remainder.length > 0
                    text: controller.remainder
                    color: "white"
                    font.bold: true
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
