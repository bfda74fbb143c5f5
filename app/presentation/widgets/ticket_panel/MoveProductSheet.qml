import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Moves one line to another guest of the ticket: one row per other guest, in ticket order.
BottomSheet {
    id: sheet
    scrollArea: scrollBody
    objectName: "moveProductSheet"
    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720

    height: Math.min(layout.implicitHeight + topPadding + bottomPadding, screenHeight * 0.9)
    padding: 0
    topPadding: 24

    MoveProductSheetController {
        id: controller
        onCloseRequested: sheet.close()
    }
    onClosed: controller.sheetClosed()

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Icon { name: "swap_horiz"; size: 24; color: Theme.accentText }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                AppText {
                    Layout.fillWidth: true
                    text: qsTr("ticketPanel.moveProduct")
                    font.pixelSize: 17
                    font.bold: true
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "moveProductTitle"
                    Layout.fillWidth: true
                    text: controller.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    muted: true
                    font.pixelSize: 13
                }
            }
        }
        AppText {
            Layout.fillWidth: true
            text: qsTr("ticketPanel.selectTargetGuest")
            wrapMode: Text.Wrap
            muted: true
        }
        ScrollArea {
            id: scrollBody
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(targets.implicitHeight, sheet.screenHeight * 0.5)
            contentHeight: targets.implicitHeight
            ColumnLayout {
                id: targets
                width: parent.width
                spacing: 4
                LayoutRepeater {
                    model: controller.targets
                    delegate: ItemDelegate {
                        id: target
                        required property var modelData
                        objectName: "moveTarget_" + modelData.number
                        Layout.fillWidth: true
                        implicitHeight: Theme.touchTarget + 4
                        onClicked: controller.choose(modelData.guestUuid)
                        background: Rectangle {
                            radius: Theme.controlRadius
                            color: target.down ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : "transparent"
                            border.width: 1
                            border.color: Theme.fieldBorder
                        }
                        contentItem: RowLayout {
                            spacing: 10
                            Icon { name: "person"; color: Theme.accentText }
                            AppText {
                                Layout.fillWidth: true
                                text: I18n.fill(qsTr("ticketPanel.guestNumber"), {number: target.modelData.number})
                                elide: Text.ElideRight
                            }
                            Icon { name: "arrow_forward"; flipInRightToLeft: true; color: Theme.muted }
                        }
                    }
                }
            }
        }
        AppButton {
            objectName: "moveProductCancel"
            Layout.fillWidth: true
            variant: "outlined"
            text: qsTr("common.cancel")
            onClicked: sheet.close()
        }
    }
}
