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
        Accessible.role: Accessible.Button
        ToolTip.visible: hovered
        ToolTip.text: qsTr("settings.language")
        Accessible.name: qsTr("settings.language")
        onClicked: dialog.open()

        // A globe: the outline, the equator and a meridian.
        Canvas {
            id: globe
            anchors.centerIn: parent
            width: 24
            height: 24
            property color ink: Theme.onSurface
            onInkChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = ink
                ctx.lineWidth = 1.6
                ctx.beginPath(); ctx.arc(12, 12, 10, 0, 2 * Math.PI); ctx.stroke()
                ctx.beginPath(); ctx.ellipse(7, 2, 10, 20); ctx.stroke()
                ctx.beginPath(); ctx.moveTo(2, 12); ctx.lineTo(22, 12); ctx.stroke()
                ctx.beginPath(); ctx.moveTo(4, 7); ctx.lineTo(20, 7); ctx.moveTo(4, 17); ctx.lineTo(20, 17); ctx.stroke()
            }
        }
    }

    AppDialog {
        id: dialog
        objectName: "languageDialog"
        parent: Overlay.overlay
        title: qsTr("settings.language")
        contentItem: ColumnLayout {
            spacing: 0
            LayoutMirroring.enabled: I18n.rightToLeft
            LayoutMirroring.childrenInherit: true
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
                    contentItem: RowLayout {
                        spacing: 12
                        RadioButton {
                            checked: row.chosen
                            Accessible.name: Shell.languageName(row.modelData)
                            onClicked: { Shell.changeLanguage(row.modelData); dialog.close() }
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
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
