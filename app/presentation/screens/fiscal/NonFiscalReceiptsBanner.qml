import QtQuick
import QtQuick.Layouts
import Quenla

// Receipts the tax server has not registered yet, with a resend; orange.
Rectangle {
    id: banner
    objectName: "nefiskalniBanner"
    property alias showBanner: controller.showBanner
    property alias pollInBackground: controller.pollInBackground
    property alias controller: controller
    readonly property color orange: "#FF9800"
    // Narrower than this the resend button goes below the text.
    readonly property bool buttonInRow: width >= 420

    NonFiscalReceiptsBannerController { id: controller }
    Component.onCompleted: controller.start()

    visible: controller.shown
    implicitHeight: visible && content.item ? content.item.implicitHeight + 24 : 0
    radius: Theme.controlRadius
    color: Qt.rgba(orange.r, orange.g, orange.b, 0.12)
    border.color: orange

    // Made only while shown: a hidden banner has no width, and laying out its wrapped texts in
    // none loops the layout when a language switch rewraps them.
    Loader {
        id: content
        x: 12
        y: 12
        width: Math.max(0, banner.width - 24)
        active: banner.visible
        sourceComponent: GridLayout {
            columns: banner.buttonInRow ? 3 : 2
            columnSpacing: 12
            Icon { name: "receipt_long"; size: 24; color: Theme.warning; Layout.alignment: Qt.AlignTop }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    Layout.fillWidth: true
                    text: I18n.fill(qsTr("fiscalSync.nefiskalni.title"), {count: controller.count})
                    font.bold: true
                    wrapMode: Text.WordWrap
                }
                AppText {
                    objectName: "nefiskalniText"
                    Layout.fillWidth: true
                    text: qsTr("fiscalSync.nefiskalni.description")
                    wrapMode: Text.WordWrap
                    muted: true
                }
            }
            AppButton {
                objectName: "nefiskalniResend"
                Layout.columnSpan: banner.buttonInRow ? 1 : 2
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                variant: "text"
                iconName: "send"
                enabled: !controller.sending
                text: qsTr("fiscalSync.nefiskalni.button")
                onClicked: controller.resend()
            }
        }
    }
}
