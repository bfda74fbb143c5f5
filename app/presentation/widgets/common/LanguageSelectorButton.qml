import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A floating button at the top-left corner of its holder that opens the language choice.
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
        opacity: 0.9
    }
    ToolButton {
        anchors.fill: parent
        text: "\u{1F310}"
        font.pixelSize: 22
        palette.buttonText: Theme.onSurface
        ToolTip.visible: hovered
        ToolTip.text: qsTr("settings.language")
        Accessible.name: qsTr("settings.language")
        onClicked: dialog.open()
    }

    AppDialog {
        id: dialog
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
                    onClicked: { Shell.changeLanguage(modelData); dialog.close() }
                    contentItem: RowLayout {
                        spacing: 12
                        RadioButton {
                            checked: row.chosen
                            Accessible.name: Shell.languageName(row.modelData)
                            onClicked: { Shell.changeLanguage(row.modelData); dialog.close() }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: Shell.languageName(row.modelData)
                            color: Theme.onSurface
                            font.pixelSize: 16
                        }
                        Label {
                            visible: row.sameLanguage
                            text: "\u2713"
                            font.pixelSize: 20
                            color: Theme.accent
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
