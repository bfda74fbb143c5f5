import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The kind of a new ticket: one option per type the institution serves; a tap on an option
// chooses it, cancelling or a tap outside chooses nothing.
AppDialog {
    id: dialog
    objectName: "ticketTypeDialog"
    property alias controller: controller
    title: qsTr(controller.titleKey)

    TicketTypeDialogController {
        id: controller
        onCloseRequested: dialog.close()
    }
    onClosed: controller.sheetClosed()

    function toneColor(tone) {
        return tone === "warning" ? Theme.warning : tone === "positive" ? Theme.positive
             : tone === "info" ? Theme.info : tone === "purple" ? Theme.tertiary : Theme.accent
    }

    contentItem: ColumnLayout {
        spacing: 12
        LayoutRepeater {
            model: controller.options
            delegate: ItemDelegate {
                id: option
                required property var modelData
                required property int index
                objectName: "ticketType_" + modelData.type
                Layout.fillWidth: true
                padding: 12
                readonly property color tint: dialog.toneColor(modelData.tone)
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: option.down ? Qt.rgba(option.tint.r, option.tint.g, option.tint.b, 0.12) : "transparent"
                    border.width: 1
                    border.color: Theme.fieldBorder
                }
                contentItem: RowLayout {
                    spacing: 12
                    Rectangle {
                        Layout.preferredWidth: 48
                        Layout.preferredHeight: 48
                        radius: Theme.controlRadius
                        color: Qt.rgba(option.tint.r, option.tint.g, option.tint.b, 0.15)
                        Icon {
                            anchors.centerIn: parent
                            name: option.modelData.icon
                            size: 26
                            color: option.tint
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText {
                            Layout.fillWidth: true
                            text: qsTr(option.modelData.title)
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: qsTr(option.modelData.description)
                            muted: true
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                        }
                    }
                    Icon {
                        name: "arrow_forward"
                        flipInRightToLeft: true
                        color: Theme.muted
                    }
                }
                onClicked: controller.choose(index)
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "ticketTypeCancel"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.close()
        }
    }
}
