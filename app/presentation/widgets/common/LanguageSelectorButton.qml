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
    ToolButton {
        objectName: "languageButton"
        anchors.fill: parent
        ToolTip.visible: hovered
        ToolTip.text: qsTr("settings.language")
        Accessible.name: qsTr("settings.language")
        onClicked: dialog.open()
        contentItem: Icon {
            name: "language"
            size: 24
        }
    }

    AppDialog {
        id: dialog
        objectName: "languageDialog"
        parent: Overlay.overlay
        title: qsTr("settings.language")
        contentItem: ColumnLayout {
            spacing: 0
            Repeater {
                model: Shell.locales
                ItemDelegate {
                    id: row
                    required property string modelData
                    readonly property bool chosen: Shell.chosenLocale === modelData
                    readonly property bool sameLanguage: Shell.chosenLocale.split("_")[0] === modelData.split("_")[0]
                    Layout.fillWidth: true
                    background: Rectangle { color: parent.down ? Qt.rgba(0.5, 0.5, 0.5, 0.2) : "transparent" }
                    onClicked: { Shell.changeLanguage(modelData); dialog.close() }
                    Accessible.name: Shell.languageName(row.modelData)
                    contentItem: RowLayout {
                        spacing: 12
                        Icon {
                            name: row.chosen ? "radio_button_checked" : "radio_button_unchecked"
                            color: row.chosen ? Theme.accentText : Theme.muted
                            size: 22
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: Shell.languageName(row.modelData)
                            font.pixelSize: 16
                        }
                        Icon {
                            visible: row.sameLanguage
                            name: "check"
                            color: Theme.accentText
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
