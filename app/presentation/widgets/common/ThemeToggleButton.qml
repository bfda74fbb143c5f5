import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A floating button at the top-right corner of its holder that opens the theme choice.
Item {
    id: toggle
    anchors.top: parent ? parent.top : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.margins: 16
    width: 48
    height: 48


    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: Theme.surface
        opacity: 0.9
    }
    ToolButton {
        id: button
        anchors.fill: parent
        text: ["\u25D0", "\u2600", "\u263E"][Theme.mode]  // system, light, dark
        font.pixelSize: 22
        palette.buttonText: Theme.onSurface
        ToolTip.visible: hovered
        ToolTip.text: qsTr("theme.selectTheme")
        Accessible.name: qsTr("theme.selectTheme")
        onClicked: dialog.open()
    }

    AppDialog {
        id: dialog
        objectName: "themeDialog"
        parent: Overlay.overlay
        title: qsTr("theme.selectTheme")
        contentItem: ColumnLayout {
            spacing: 0
            LayoutMirroring.enabled: I18n.rightToLeft
            LayoutMirroring.childrenInherit: true
            Repeater {
                model: [
                    { name: "theme.system", icon: "\u25D0" },
                    { name: "theme.light", icon: "\u2600" },
                    { name: "theme.dark", icon: "\u263E" }
                ]
                ItemDelegate {
                    required property int index
                    required property var modelData
                    Layout.fillWidth: true
                    background: Rectangle { color: parent.down ? Qt.rgba(0.5, 0.5, 0.5, 0.2) : "transparent" }
                    onClicked: { Theme.setMode(index); dialog.close() }
                    contentItem: RowLayout {
                        spacing: 12
                        RadioButton {
                            checked: Theme.mode === index
                            Accessible.name: qsTr(modelData.name)
                            onClicked: { Theme.setMode(index); dialog.close() }
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            text: qsTr(modelData.name)
                            color: Theme.onSurface
                            font.pixelSize: 16
                        }
                        Label {
                            text: modelData.icon
                            font.pixelSize: 20
                            color: Theme.mode === index ? Theme.accent : Theme.onSurface
                        }
                    }
                }
            }
        }
        footer: DialogButtonBox {
            background: null
            LayoutMirroring.enabled: I18n.rightToLeft
            LayoutMirroring.childrenInherit: true
            AppButton {
                variant: "text"
                text: qsTr("common.cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }
}
