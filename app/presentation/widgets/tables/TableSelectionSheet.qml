import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The table of a new dine-in ticket, or the new table of an open one: the free tables and every
// bar of one floor, floor chips with two floors or more, and a way on without a table when the
// caller allows it. The chosen table reaches the caller after the sheet has closed; closing it
// otherwise chooses nothing.
BottomSheet {
    id: sheet
    scrollArea: grid
    objectName: "tableSelectionSheet"
    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720

    height: screenHeight * 0.75
    padding: 0

    TableSelectionSheetController {
        id: controller
        onCloseRequested: sheet.close()
    }
    onClosed: controller.sheetClosed()

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 22
        spacing: 0

        // The header on an orange tint: what to do, and skip or close at its end.
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            implicitHeight: header.implicitHeight + 20
            radius: Theme.cardRadius
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.1 : 0.1)

            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 4
                spacing: 10
                Rectangle {
                    implicitWidth: 44
                    implicitHeight: 44
                    radius: Theme.controlRadius + 2
                    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.08 : 0.12)
                    Icon {
                        anchors.centerIn: parent
                        name: "table_restaurant"
                        size: 22
                        color: Theme.accentText
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    AppText {
                        objectName: "tableSelectionTitle"
                        Layout.fillWidth: true
                        text: qsTr("ticketPanel.selectTable")
                        font.pixelSize: 17
                        font.bold: true
                        wrapMode: Text.Wrap
                    }
                    // Without a way on without a table the sheet seats an open ticket.
                    AppText {
                        objectName: "tableSelectionHint"
                        Layout.fillWidth: true
                        text: controller.allowSkip ? qsTr("ticketPanel.selectTableHint") : qsTr("ticketPanel.moveTableHint")
                        muted: true
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
                AppButton {
                    objectName: "tableSelectionSkip"
                    visible: controller.allowSkip
                    variant: "text"
                    text: qsTr("common.skip")
                    onClicked: controller.skip()
                }
                IconButton {
                    objectName: "tableSelectionClose"
                    visible: !controller.allowSkip
                    iconName: "close"
                    iconSize: 22
                    Accessible.name: qsTr("common.close")
                    onClicked: sheet.close()
                }
            }
        }

        // One chip per floor, with two floors or more.
        ListView {
            objectName: "tableSelectionFloors"
            visible: controller.showFloorChips
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.preferredHeight: Theme.touchTarget
            leftMargin: 12
            rightMargin: 12
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: controller.floors
            delegate: ItemDelegate {
                id: chip
                required property var modelData
                readonly property bool shown: modelData.id === controller.floorId
                objectName: "tableSelectionFloor_" + modelData.id
                height: Theme.touchTarget
                leftPadding: 16
                rightPadding: 16
                topInset: 4
                bottomInset: 4
                background: Rectangle {
                    radius: height / 2
                    color: chip.shown ? Theme.accent : "transparent"
                    border.width: chip.shown ? 0 : 1
                    border.color: Theme.fieldBorder
                }
                contentItem: Label {
                    text: chip.modelData.name
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: chip.shown ? Font.DemiBold : Font.Normal
                    color: chip.shown ? Theme.onAccent : Theme.onSurface
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: controller.selectFloor(modelData.id)
            }
        }

        // The free tables in square cells, as many columns as the width takes, a line of them a
        // row of the list: only the lines in sight are made. The bars and the load's state are
        // its header, the empty floor its footer.
        ScrollList {
            id: grid
            objectName: "tableSelectionGrid"
            readonly property bool shown: !controller.loading && controller.errorText.length === 0 && controller.tableCount > 0
            readonly property bool emptyShown: !controller.loading && controller.errorText.length === 0 && controller.tableCount === 0
            readonly property real inner: width - 24
            readonly property int columns: controller.columnsFor(inner)
            readonly property int cell: Math.floor((inner - (columns - 1) * spacing) / columns)
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 10
            spacing: 10
            Binding { target: controller; property: "columns"; value: grid.columns }
            model: grid.shown ? controller.tableLines : null

            header: Item {
                width: grid.width
                implicitHeight: content.implicitHeight + (content.implicitHeight > 0 && (grid.shown || grid.emptyShown) ? 10 : 0)

                ColumnLayout {
                    id: content
                    x: 12
                    width: grid.inner
                    spacing: 10

                    // Bars take another ticket whatever their state.
                    ColumnLayout {
                        objectName: "tableSelectionBars"
                        visible: controller.showBars
                        Layout.fillWidth: true
                        spacing: 6
                        AppText {
                            Layout.fillWidth: true
                            text: qsTr("tables.bar")
                            font.pixelSize: 15
                            font.bold: true
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: qsTr("tables.barAlwaysAvailable")
                            muted: true
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            Repeater {
                                model: controller.showBars ? controller.bars : []
                                delegate: ItemDelegate {
                                    id: bar
                                    required property var modelData
                                    objectName: "tableSelectionBar_" + modelData.id
                                    width: Math.min(implicitWidth, content.width)
                                    padding: 10
                                    background: Rectangle {
                                        radius: Theme.cardRadius
                                        color: Qt.rgba(Theme.tertiary.r, Theme.tertiary.g, Theme.tertiary.b,
                                                       bar.down ? 0.22 : Theme.dark ? 0.16 : 0.08)
                                        border.width: 1
                                        border.color: Theme.tertiary
                                    }
                                    contentItem: RowLayout {
                                        spacing: 8
                                        Icon {
                                            name: "local_bar"
                                            size: 22
                                            color: Theme.tertiary
                                        }
                                        ColumnLayout {
                                            spacing: 0
                                            Layout.fillWidth: true
                                            AppText {
                                                Layout.fillWidth: true
                                                text: bar.modelData.label
                                                textFormat: Text.PlainText
                                                font.bold: true
                                                elide: Text.ElideRight
                                            }
                                            AppText {
                                                text: qsTr("tables.newReceipt")
                                                font.pixelSize: 11
                                                color: Theme.tertiary
                                            }
                                        }
                                        Icon {
                                            name: "add_circle"
                                            size: 20
                                            color: Theme.tertiary
                                        }
                                    }
                                    onClicked: controller.pick(modelData.id)
                                }
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            implicitHeight: 1
                            color: Theme.fieldBorder
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: qsTr("tables.tables")
                            font.pixelSize: 15
                            font.bold: true
                        }
                    }

                    BusyIndicator {
                        objectName: "tableSelectionLoading"
                        visible: controller.loading
                        running: visible
                        palette.dark: Theme.accent
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 40
                    }

                    // A failed load: the holder's text and a retry.
                    ColumnLayout {
                        objectName: "tableSelectionError"
                        visible: !controller.loading && controller.errorText.length > 0
                        Layout.fillWidth: true
                        Layout.topMargin: 32
                        spacing: 10
                        Icon {
                            Layout.alignment: Qt.AlignHCenter
                            name: "error_outline"
                            size: 44
                            color: Theme.error
                        }
                        AppText {
                            objectName: "tableSelectionErrorText"
                            Layout.fillWidth: true
                            text: controller.errorText
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                        }
                        AppButton {
                            objectName: "tableSelectionRetry"
                            Layout.alignment: Qt.AlignHCenter
                            variant: "outlined"
                            iconName: "refresh"
                            text: qsTr("common.retry")
                            onClicked: controller.retry()
                        }
                    }
                }
            }

            delegate: Row {
                id: line
                required property var row
                x: 12
                width: grid.inner
                spacing: grid.spacing
                Repeater {
                    // By place: a new plan updates the cards in sight rather than making them again.
                    model: line.row.cards.length
                    delegate: ItemDelegate {
                        id: card
                        required property int index
                        readonly property var modelData: line.row.cards[index]
                        readonly property bool tall: height >= 80
                        objectName: "tableSelectionTable_" + modelData.id
                        enabled: !controller.checking
                        width: grid.cell
                        height: grid.cell
                        padding: 6
                        background: Rectangle {
                            radius: card.modelData.round ? Math.min(100, card.width / 2) : 12
                            color: Qt.rgba(Theme.positive.r, Theme.positive.g, Theme.positive.b,
                                           card.down ? 0.18 : Theme.dark ? 0.08 : 0.06)
                            border.width: 1.5
                            border.color: Theme.positive
                        }
                        contentItem: ColumnLayout {
                            spacing: card.tall ? 4 : 2
                            Item { Layout.fillHeight: true }
                            Rectangle {
                                Layout.alignment: Qt.AlignHCenter
                                implicitWidth: card.tall ? 36 : 24
                                implicitHeight: implicitWidth
                                radius: width / 2
                                color: Qt.rgba(Theme.positive.r, Theme.positive.g, Theme.positive.b, Theme.dark ? 0.1 : 0.12)
                                Icon {
                                    anchors.centerIn: parent
                                    name: "table_restaurant"
                                    size: card.tall ? 20 : 14
                                    color: Theme.positive
                                }
                            }
                            AppText {
                                objectName: "tableSelectionLabel"
                                Layout.fillWidth: true
                                text: card.modelData.label
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                font.pixelSize: card.tall ? 15 : 12
                                font.bold: true
                                elide: Text.ElideRight
                            }
                            AppText {
                                objectName: "tableSelectionGuests"
                                visible: card.tall && card.modelData.guests >= 0
                                Layout.fillWidth: true
                                text: I18n.fill(qsTr("common.guestsCount", "", card.modelData.guests),
                                                {count: card.modelData.guests})
                                muted: true
                                horizontalAlignment: Text.AlignHCenter
                                font.pixelSize: 11
                                elide: Text.ElideRight
                            }
                            Item { Layout.fillHeight: true }
                        }
                        onClicked: controller.pick(modelData.id)
                    }
                }
            }

            footer: Item {
                width: grid.width
                implicitHeight: (grid.emptyShown ? empty.y + empty.implicitHeight : 0) + 16

                // No free table on this floor.
                ColumnLayout {
                    id: empty
                    objectName: "tableSelectionEmpty"
                    visible: grid.emptyShown
                    x: 12
                    y: 24
                    width: grid.inner
                    spacing: 8
                    Icon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "table_restaurant"
                        size: 48
                        color: Theme.muted
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: qsTr("ticketPanel.noFreeTables")
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 16
                        font.bold: true
                        wrapMode: Text.Wrap
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: qsTr("ticketPanel.noFreeTablesHint")
                        muted: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    AppButton {
                        objectName: "tableSelectionContinue"
                        visible: controller.allowSkip
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 8
                        text: qsTr("ticketPanel.continueWithoutTable")
                        onClicked: controller.skip()
                    }
                }
            }
        }
    }
}
