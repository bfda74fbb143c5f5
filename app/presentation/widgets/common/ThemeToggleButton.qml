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
    IconButton {
        id: button
        objectName: "themeButton"
        anchors.fill: parent
        iconName: themeToggle.modeIcons[Theme.mode]
        iconSize: 24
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
            LayoutRepeater {
                model: ["theme.system", "theme.light", "theme.dark"]
                ChoiceRow {
                    required property int index
                    required property string modelData
                    Layout.fillWidth: true
                    text: qsTr(modelData)
                    chosen: Theme.mode === index
                    trailingIcon: themeToggle.modeIcons[index]
                    trailingColor: chosen ? Theme.accentText : Theme.onSurface
                    onClicked: { Theme.setMode(index); dialog.close() }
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
