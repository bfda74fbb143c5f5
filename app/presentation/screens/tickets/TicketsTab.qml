import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The tickets of the shift under four filters, 10 more at a time; a tap opens one in the ticket
// panel. Without a shift and without tickets only a notice shows.
Item {
    id: tab
    objectName: "ticketsTab"
    property alias controller: controller

    TicketsTabController {
        id: controller
        host: tab
    }
    // The first load waits for the first frame.
    Component.onCompleted: Qt.callLater(controller.start)


    ColumnLayout {
        objectName: "ticketsNoShift"
        anchors.centerIn: parent
        width: Math.min(tab.width - 32, 420)
        visible: controller.view === TicketsTabController.NoShift
        spacing: 12
        Icon { Layout.alignment: Qt.AlignHCenter; name: "schedule"; size: 56; color: Theme.muted }
        AppText {
            Layout.fillWidth: true
            text: qsTr("tickets.noShiftOpen")
            font.pixelSize: 18
            font.bold: true
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        AppText {
            Layout.fillWidth: true
            text: qsTr("tickets.openShiftToViewTickets")
            muted: true
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        visible: controller.view !== TicketsTabController.NoShift
        spacing: 8

        Flow {
            objectName: "ticketsFilters"
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: [
                    {icon: "list", key: "tickets.filterAll"},
                    {icon: "pending_actions", key: "tickets.filterActive"},
                    {icon: "check_circle", key: "tickets.filterCompleted"},
                    {icon: "undo", key: "tickets.filterRefunded"}
                ]
                delegate: HeaderButton {
                    required property var modelData
                    required property int index
                    objectName: "ticketsFilter" + index
                    iconName: modelData.icon
                    text: qsTr(modelData.key)
                    ink: controller.filter === index ? Theme.accentText : Theme.onSurface
                    font.bold: controller.filter === index
                    onClicked: controller.filter = index
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 2
                        color: Theme.accent
                        visible: controller.filter === parent.index
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppText {
                objectName: "ticketsShowing"
                Layout.fillWidth: true
                text: I18n.fill(qsTr("tickets.showing"), {count: controller.shownCount, total: controller.total})
                muted: true
                elide: Text.ElideRight
            }
            BusyIndicator {
                visible: controller.loading
                running: visible
                implicitWidth: 24
                implicitHeight: 24
            }
            AppButton {
                objectName: "ticketsNewTicket"
                visible: controller.shiftOpen
                variant: "text"
                iconName: "add"
                text: qsTr("tickets.newTicket")
                onClicked: typeSheet.open()
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: Math.max(0, controller.view - 1)

            ColumnLayout {
                objectName: "ticketsLoading"
                spacing: 12
                Item { Layout.fillHeight: true }
                BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
                AppText { Layout.alignment: Qt.AlignHCenter; text: qsTr("tickets.loadingTickets"); muted: true }
                Item { Layout.fillHeight: true }
            }

            ColumnLayout {
                objectName: "ticketsError"
                spacing: 12
                Item { Layout.fillHeight: true }
                AppText {
                    Layout.fillWidth: true
                    text: qsTr("tickets.errorLoading")
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                ErrorView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 180
                    message: controller.errorText
                    onAction: controller.reload()
                }
                Item { Layout.fillHeight: true }
            }

            ListView {
                id: list
                objectName: "ticketsList"
                clip: true
                spacing: 8
                model: controller.cards
                boundsBehavior: Flickable.DragAndOvershootBounds
                // Pulled down past the top: the tickets load again.
                onDragEnded: if (contentY < -64) controller.reload()
                delegate: Loader {
                    required property int kind
                    required property var row
                    width: ListView.view.width
                    sourceComponent: kind === TicketCardsModel.MoreRow ? moreItem : cardItem
                    property var rowData: row
                }
            }

            ColumnLayout {
                objectName: "ticketsEmpty"
                spacing: 8
                Item { Layout.fillHeight: true }
                Icon { Layout.alignment: Qt.AlignHCenter; name: "receipt_long"; size: 56; color: Theme.muted }
                AppText {
                    Layout.fillWidth: true
                    text: qsTr(controller.emptyKey)
                    font.pixelSize: 17
                    font.bold: true
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                AppText {
                    Layout.fillWidth: true
                    text: I18n.fill(qsTr(controller.emptyHintKey), {action: qsTr("ticketPanel.refundTicket")})
                    muted: true
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Item { Layout.fillHeight: true }
            }
        }
    }

    // The new-ticket sheet: one choice per type the institution allows.
    BottomSheet {
        id: typeSheet
        objectName: "ticketsTypeSheet"
        parent: Overlay.overlay
        readonly property var tones: ({info: Theme.info, positive: Theme.positive, purple: Theme.tertiary})

        padding: 0
        topPadding: 24

        contentItem: Item {
            implicitHeight: choices.implicitHeight + 20
            ColumnLayout {
                id: choices
                anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 16; rightMargin: 16 }
                spacing: 8
                AppText {
                    Layout.fillWidth: true
                    text: qsTr("tickets.selectTicketType")
                    font.pixelSize: 18
                    font.bold: true
                    wrapMode: Text.Wrap
                }
                LayoutRepeater {
                    model: controller.ticketTypes
                    delegate: AbstractButton {
                        id: option
                        required property var modelData
                        readonly property color tone: typeSheet.tones[modelData.tone] || Theme.accentText
                        objectName: "ticketsType" + modelData.type
                        Layout.fillWidth: true
                        implicitHeight: Math.max(Theme.touchTarget, optionRow.implicitHeight + 20)
                        Accessible.name: qsTr(modelData.titleKey)
                        onClicked: {
                            typeSheet.close()
                            controller.createTicket(modelData.type)
                        }
                        background: Rectangle {
                            radius: Theme.cardRadius
                            color: option.down ? Qt.rgba(option.tone.r, option.tone.g, option.tone.b, 0.12)
                                               : Qt.rgba(option.tone.r, option.tone.g, option.tone.b, 0.05)
                            border.width: 1
                            border.color: Qt.rgba(option.tone.r, option.tone.g, option.tone.b, 0.4)
                        }
                        contentItem: RowLayout {
                            id: optionRow
                            spacing: 12
                            Icon {
                                Layout.leftMargin: 12
                                name: option.modelData.icon
                                size: 28
                                color: option.tone
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.rightMargin: 12
                                spacing: 2
                                AppText {
                                    Layout.fillWidth: true
                                    text: qsTr(option.modelData.titleKey)
                                    font.pixelSize: 16
                                    font.bold: true
                                    wrapMode: Text.Wrap
                                }
                                AppText {
                                    Layout.fillWidth: true
                                    text: qsTr(option.modelData.descriptionKey)
                                    muted: true
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: moreItem
        Item {
            implicitHeight: moreButton.implicitHeight + 8
            AppButton {
                id: moreButton
                objectName: "ticketsLoadMore"
                anchors.centerIn: parent
                variant: "outlined"
                text: I18n.fill(qsTr("tickets.loadMore"), {count: parent.parent.rowData.count})
                onClicked: controller.loadMore()
            }
        }
    }

    Component {
        id: cardItem
        TicketCard {
            ticket: parent.rowData
            onTapped: controller.select(ticket.uuid)
        }
    }
}
