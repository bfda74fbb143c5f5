import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A floating button at the top trailing corner of its holder that opens the theme choice.
Item {
    id: themeToggle
    anchors.top: parent ? parent.top : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.margins: 16
    width: 48
    height: 48

    // Icons of the modes, in the order of Theme.mode: system, light, dark.
    readonly property var modeIcons: ["brightness_medium", "light_mode", "dark_mode"]

    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: Theme.surface
    }
    ToolButton {
        id: button
        objectName: "themeButton"
        anchors.fill: parent
        ToolTip.visible: hovered
        ToolTip.text: qsTr("theme.selectTheme")
        Accessible.name: qsTr("theme.selectTheme")
        onClicked: dialog.open()
        contentItem: Icon {
            name: themeToggle.modeIcons[Theme.mode]
            size: 24
        }
    }

    AppDialog {
        id: dialog
        objectName: "themeDialog"
        parent: Overlay.overlay
        title: qsTr("theme.selectTheme")
        contentItem: ColumnLayout {
            spacing: 0
            Repeater {
                model: ["theme.system", "theme.light", "theme.dark"]
                ItemDelegate {
                    required property int index
                    required property string modelData
                    Layout.fillWidth: true
                    background: Rectangle { color: parent.down ? Qt.rgba(0.5, 0.5, 0.5, 0.2) : "transparent" }
                    onClicked: { Theme.setMode(index); dialog.close() }
                    contentItem: RowLayout {
                        spacing: 12
                        Icon {
                            name: Theme.mode === index ? "radio_button_checked" : "radio_button_unchecked"
                            color: Theme.mode === index ? Theme.accentText : Theme.muted
                            size: 22
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: qsTr(modelData)
                            font.pixelSize: 16
                        }
                        Icon {
                            name: themeToggle.modeIcons[index]
                            color: Theme.mode === index ? Theme.accentText : Theme.onSurface
                        }
                    }
                }
            }
        }
        footer: DialogButtonBox {
            background: null
            AppButton {
                variant: "text"
                text: qsTr("common.cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }
}
