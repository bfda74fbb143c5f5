import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A newer build of the till: its version, the download's progress or failure, and the button
// that downloads it and then, when the cashier chooses, restarts the till to install it. Where
// the till does not install itself, one line says that the version exists. Nothing without an
// offer. Compact: the title over the subtitle, each on one line; a cut text
// shows whole as a tooltip and in full after a tap, which a second tap folds again. On a phone's
// width both wrap: nothing is cut.
Rectangle {
    id: banner
    objectName: "obnovlenieBanner"
    property alias controller: controller
    readonly property color ink: "#0D47A1"
    property bool expanded: false
    readonly property bool unfolded: expanded || width < 600
    readonly property bool cut: title.truncated || subtitle.truncated
    readonly property string fullText: subtitle.text.length > 0 ? title.text + "\n" + subtitle.text : title.text

    UpdateBannerController { id: controller; host: banner }

    visible: controller.shown
    implicitHeight: visible ? Math.max(row.implicitHeight + 8, Theme.touchTarget) : 0
    radius: Theme.controlRadius
    color: ink
    // Announced when it appears.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title.text
    Accessible.description: subtitle.text

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && banner.cut && !banner.unfolded
    ToolTip.text: banner.fullText
    ToolTip.delay: 500
    TapHandler {
        objectName: "obnovlenieUnfold"
        enabled: banner.width >= 600 && (banner.cut || banner.expanded)
        onTapped: banner.expanded = !banner.expanded
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: install.visible ? 4 : 12
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 10
        Icon { name: "system_update"; size: 20; color: "white" }
        // A positioner: unfolded lines keep the banner's height in step with its width.
        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 0
            AppText {
                id: title
                objectName: "obnovlenieTitle"
                width: parent.width
                text: I18n.fill(qsTr("update.available"), {version: controller.version})
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 13
                color: "white"
                elide: banner.unfolded ? Text.ElideNone : Text.ElideRight
                wrapMode: banner.unfolded ? Text.WordWrap : Text.NoWrap
                maximumLineCount: banner.unfolded ? 4 : 1
            }
            AppText {
                id: subtitle
                objectName: "obnovlenieSubtitle"
                width: parent.width
                visible: text.length > 0
                text: controller.subtitleKey.length > 0 ? I18n.fill(qsTr(controller.subtitleKey), controller.subtitleArgs) : ""
                font.pixelSize: 13
                color: "white"
                elide: banner.unfolded ? Text.ElideNone : Text.ElideRight
                wrapMode: banner.unfolded ? Text.WordWrap : Text.NoWrap
                maximumLineCount: banner.unfolded ? 6 : 1
            }
        }
        Button {
            id: install
            objectName: "obnovlenieButton"
            visible: controller.installs
            enabled: controller.buttonEnabled
            // The second step restarts the till to install what was downloaded.
            text: controller.downloaded ? qsTr("update.restartButton") : qsTr("update.button")
            leftPadding: 14
            rightPadding: 14
            topInset: 0
            bottomInset: 0
            onClicked: controller.install()
            contentItem: Label {
                textFormat: Text.PlainText
                text: install.text
                color: banner.ink
                font.pixelSize: 14
                font.bold: true
                opacity: install.enabled ? 1 : 0.6
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 80
                implicitHeight: Theme.touchTarget
                radius: Theme.controlRadius
                color: "white"
                opacity: install.enabled ? 1 : 0.7
            }
        }
    }
}
