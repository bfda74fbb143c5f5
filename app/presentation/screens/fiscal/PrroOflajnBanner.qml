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

    PrroOflajnBannerController { id: controller }
    Component.onCompleted: controller.start()

    visible: controller.shown
    implicitHeight: visible ? column.implicitHeight + 24 : 0
    radius: Theme.controlRadius
    color: controller.urgent ? "#B71C1C" : "#E65100"
    Accessible.role: Accessible.AlertMessage
    Accessible.name: qsTr("fiscalSync.oflajnTitle")

    RowLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Icon { name: "cloud_off"; size: 24; color: "white"; Layout.alignment: Qt.AlignTop }
        ColumnLayout {
            id: column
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
