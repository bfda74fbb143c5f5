import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Fiscal shifts waiting for sync (orange) or a failed check of them (grey).
Rectangle {
    id: banner
    objectName: "pendingFiscalBanner"
    property alias showBanner: controller.showBanner
    property alias pollInBackground: controller.pollInBackground
    property alias controller: controller
    readonly property bool failed: controller.view === PendingFiscalSyncBannerController.CheckFailed
    readonly property color tint: failed ? "#757575" : "#FF9800"
    // Narrower than this the sync button of a failed check goes below the text.
    readonly property bool buttonInRow: width >= 420

    PendingFiscalSyncBannerController { id: controller }
    Component.onCompleted: controller.start()

    visible: controller.shown
    implicitHeight: visible && content.item ? content.item.implicitHeight + 24 : 0
    radius: Theme.controlRadius
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    border.color: tint

    // Made only while shown: a hidden banner has no width, and laying out its wrapped texts in
    // none loops the layout.
    Loader {
        id: content
        x: 12
        y: 12
        width: Math.max(0, banner.width - 24)
        active: banner.visible
        sourceComponent: GridLayout {
            columns: !banner.failed || banner.buttonInRow ? 3 : 2
            columnSpacing: 12
            Icon {
                name: banner.failed && !controller.noNetwork ? "help_outline" : "cloud_off"
                size: 24
                color: banner.failed ? Theme.muted : Theme.warning
                Layout.alignment: Qt.AlignTop
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    Layout.fillWidth: true
                    font.bold: true
                    wrapMode: Text.WordWrap
                    text: !banner.failed ? qsTr("fiscalSync.pendingTitle")
                                         : controller.noNetwork ? qsTr("fiscalSync.bezSetiTitle") : qsTr("fiscalSync.checkFailedTitle")
                }
                AppText {
                    objectName: "pendingFiscalText"
                    Layout.fillWidth: true
                    muted: true
                    wrapMode: Text.WordWrap
                    text: !banner.failed ? I18n.fill(qsTr("fiscalSync.pendingDescription"), {count: controller.pendingCount})
                                         : controller.noNetwork ? qsTr("fiscalSync.bezSetiDescription") : qsTr("fiscalSync.checkFailedDescription")
                }
            }
            Item {
                objectName: "pendingFiscalAction"
                Layout.columnSpan: !banner.failed || banner.buttonInRow ? 1 : 2
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                Layout.fillWidth: banner.failed && !banner.buttonInRow
                implicitWidth: button.implicitWidth
                implicitHeight: button.implicitHeight
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    visible: !banner.failed && controller.syncing
                    running: visible
                }
                AppButton {
                    id: button
                    objectName: "pendingFiscalSync"
                    anchors.right: parent.right
                    visible: banner.failed || !controller.syncing
                    enabled: !controller.syncing
                    variant: banner.failed ? "text" : "raised"
                    iconName: "sync"
                    text: qsTr("fiscalSync.syncButton")
                    onClicked: controller.sync()
                }
            }
        }
    }
}
