import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The sync status sheet: the network, the sync, the edits waiting and the last sync, live while
// it is open, and "send now" while online and idle.
BottomSheet {
    id: sheet
    objectName: "syncStatusSheet"
    property alias controller: controller

    SyncStatusController {
        id: controller
        shown: sheet.opened
    }

    padding: 0
    topPadding: 24
    scrollArea: scroll
    height: Math.min(layout.implicitHeight + topPadding + 16, (parent ? parent.height : 720) * 0.9)

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Icon { name: "sync"; size: 24; color: Theme.accentText }
            AppText {
                Layout.fillWidth: true
                text: qsTr("sync.panel.title")
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
            }
            IconButton {
                objectName: "syncStatusClose"
                iconName: "close"
                Accessible.name: qsTr("common.close")
                onClicked: sheet.close()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.fieldBorder
        }

        // The cards and the sales that cannot go scroll; "send now" stays below them.
        ScrollArea {
            id: scroll
            objectName: "syncSheetScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: content.implicitHeight
            implicitHeight: content.implicitHeight
            contentHeight: content.implicitHeight

            ColumnLayout {
                id: content
                x: scroll.gutterStart
                width: scroll.width - (scroll.contentHeight > scroll.height ? scroll.gutter : 0)
                spacing: 12

                LayoutRepeater {
                    model: controller.cards
                    delegate: Rectangle {
                        id: card
                        required property var modelData
                        required property int index
                        readonly property color tone: modelData.tone === "positive" ? Theme.positive
                                                     : modelData.tone === "warning" ? Theme.warning
                                                     : modelData.tone === "info" ? Theme.info : Theme.muted
                        objectName: "syncCard_" + index
                        Layout.fillWidth: true
                        implicitHeight: cardRow.implicitHeight + 24
                        radius: Theme.cardRadius
                        color: Theme.background
                        border.color: Theme.fieldBorder
                        RowLayout {
                            id: cardRow
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            Rectangle {
                                Layout.preferredWidth: 40
                                Layout.preferredHeight: 40
                                radius: 8
                                color: Qt.rgba(card.tone.r, card.tone.g, card.tone.b, 0.1)
                                Icon { anchors.centerIn: parent; name: card.modelData.icon; size: 22; color: card.tone }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                AppText {
                                    Layout.fillWidth: true
                                    text: qsTr(card.modelData.label)
                                    muted: true
                                    font.pixelSize: 12
                                    elide: Text.ElideRight
                                }
                                AppText {
                                    objectName: "syncCardValue_" + card.index
                                    Layout.fillWidth: true
                                    text: card.modelData.count >= 0
                                          ? I18n.fill(qsTr(card.modelData.value, "", card.modelData.count), {count: card.modelData.count})
                                          : qsTr(card.modelData.value)
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    wrapMode: Text.WordWrap
                                }
                            }
                        }
                    }
                }

                SalesThatCannotGo {
                    objectName: "syncCannotGo"
                    Layout.fillWidth: true
                    visible: count > 0
                }
            }
        }

        AppButton {
            objectName: "syncNowButton"
            Layout.fillWidth: true
            variant: "outlined"
            iconName: "sync"
            text: qsTr("sync.panel.syncNow")
            enabled: controller.canSyncNow
            onClicked: controller.syncNow()
        }
    }
}
