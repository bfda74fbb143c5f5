import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Offline, sending or waiting edits (and edits the back office refused); nothing while online
// with nothing pending. One line: a cut text shows whole as a tooltip. A tap asks for the sync
// status sheet.
AbstractButton {
    id: banner
    objectName: "offlineBanner"
    property alias controller: controller
    signal sheetRequested()
    readonly property string line: controller.textKey.length === 0 ? ""
                                    : controller.count >= 0 ? I18n.fill(qsTr(controller.textKey, "", controller.count), {count: controller.count})
                                    : qsTr(controller.textKey)

    OfflineBannerController { id: controller }

    visible: controller.view !== OfflineBannerController.None
    implicitHeight: visible ? Math.max(implicitContentHeight, Theme.touchTarget) : 0
    Accessible.role: Accessible.AlertMessage
    Accessible.name: line
    ToolTip.visible: hovered && lineText.truncated
    ToolTip.text: line
    ToolTip.delay: 500
    onClicked: banner.sheetRequested()
    padding: 0
    leftPadding: 12
    rightPadding: 12

    background: Item {
        // Raised a little over the content.
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: Theme.controlRadius
            color: "#33000000"
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.controlRadius
            color: controller.color
        }
    }
    contentItem: RowLayout {
        spacing: 10
        Icon { name: controller.iconName; size: 20; color: "white" }
        AppText {
            id: lineText
            objectName: "offlineBannerText"
            Layout.fillWidth: true
            text: banner.line
            color: "white"
            font.pixelSize: 13
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        BusyIndicator {
            objectName: "offlineBannerSpinner"
            visible: controller.view === OfflineBannerController.Syncing
            running: visible
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            padding: 0
            palette.dark: "white"
        }
    }
}
