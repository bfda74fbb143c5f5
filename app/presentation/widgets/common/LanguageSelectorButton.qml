import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A floating button at the top leading corner of its holder that opens the language choice.
Item {
    id: selector
    anchors.top: parent ? parent.top : undefined
    anchors.left: parent ? parent.left : undefined
    anchors.margins: 16
    width: 48
    height: 48

    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: Theme.surface
    }
    IconButton {
        objectName: "languageButton"
        anchors.fill: parent
        iconName: "language"
        iconSize: 24
        ToolTip.visible: hovered
        ToolTip.text: qsTr("settings.language")
        Accessible.name: qsTr("settings.language")
        onClicked: dialog.open()
    }

    AppDialog {
        id: dialog
        objectName: "languageDialog"
        parent: Overlay.overlay
        title: qsTr("settings.language")
        contentItem: ColumnLayout {
            spacing: 0
            LayoutRepeater {
                model: Shell.locales
                ChoiceRow {
                    required property string modelData
                    Layout.fillWidth: true
                    text: Shell.languageName(modelData)
                    chosen: Shell.chosenLocale === modelData
                    trailingIcon: Shell.chosenLocale.split("_")[0] === modelData.split("_")[0] ? "check" : ""
                    trailingColor: Theme.accentText
                    onClicked: { Shell.changeLanguage(modelData); dialog.close() }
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
