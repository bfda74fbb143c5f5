import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Items a guest added to an accepted order beside what the order held: accept into the ticket,
// reject, or put off with "Later". A tap outside does not close it.
AppDialog {
    id: dialog
    objectName: "qrItemsAddedDialog"

    property QrItemsAddedView view
    readonly property real windowWidth: parent ? parent.width : 1280
    readonly property bool phone: !!view && view.phoneForm(windowWidth)
    property bool _answered: false

    // 0 accepted, 1 rejected, 2 later.
    signal answered(int result)

    function answer(result) {
        if (_answered) return
        _answered = true
        answered(result)
        close()
    }

    closePolicy: Popup.NoAutoClose
    width: phone ? windowWidth - 32 : 380 + 40
    padding: phone ? 12 : 20
    onClosed: answer(2)

    readonly property int textSize: phone ? 13 : 14

    header: RowLayout {
        spacing: 10
        Icon {
            Layout.leftMargin: dialog.padding
            Layout.topMargin: dialog.padding
            name: "notification_add"
            size: dialog.phone ? 22 : 26
            color: Theme.accentText
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: dialog.padding
            Layout.rightMargin: dialog.padding
            spacing: 2
            AppText { text: qsTr("qr.itemsAdded.title"); font.pixelSize: dialog.phone ? 17 : 20; font.bold: true; wrapMode: Text.WordWrap; Layout.fillWidth: true }
            AppText { text: dialog.view ? dialog.view.newItemsText : ""; muted: true }
        }
    }

    contentItem: ScrollArea {
        implicitHeight: Math.min(body.implicitHeight, (dialog.parent ? dialog.parent.height : 600) - 220)
        contentHeight: body.implicitHeight

        ColumnLayout {
            id: body
            width: parent.width
            spacing: 12

            // The order: table, type and time.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: info.implicitHeight + 16
                radius: Theme.controlRadius
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                GridLayout {
                    id: info
                    x: 8; y: 8
                    width: parent.width - 16
                    columns: dialog.phone ? 2 : 4
                    columnSpacing: 10
                    rowSpacing: 4
                    Row {
                        visible: !!dialog.view && dialog.view.tableLabel.length > 0
                        spacing: 4
                        Icon { name: "table_restaurant"; size: 16 }
                        AppText { text: dialog.view ? dialog.view.tableLabel : ""; textFormat: Text.PlainText; font.pixelSize: dialog.textSize }
                    }
                    Row {
                        spacing: 4
                        Icon { name: dialog.view ? dialog.view.orderTypeIcon : ""; size: 16 }
                        AppText { text: dialog.view ? dialog.view.orderTypeLabel : ""; font.pixelSize: dialog.textSize }
                    }
                    Item { visible: !dialog.phone; Layout.fillWidth: true }
                    Row {
                        Layout.columnSpan: dialog.phone ? 2 : 1
                        spacing: 4
                        Icon { name: "schedule"; size: 16; color: Theme.muted }
                        AppText { objectName: "itemsTime"; text: dialog.view ? dialog.view.timeText : ""; muted: true; font.pixelSize: dialog.textSize }
                    }
                }
            }

            // What the guest added.
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    implicitWidth: newBadge.implicitWidth + 10
                    implicitHeight: newBadge.implicitHeight + 4
                    radius: 4
                    color: Theme.positive
                    AppText { id: newBadge; anchors.centerIn: parent; text: qsTr("qr.itemsAdded.newBadge"); color: Theme.onPositive; font.pixelSize: 11; font.bold: true }
                }
                AppText { Layout.fillWidth: true; text: qsTr("qr.itemsAdded.addedItems"); font.bold: true; font.pixelSize: dialog.textSize }
                AppText { objectName: "addedSum"; text: dialog.view ? dialog.view.addedSum : ""; color: Theme.positive; font.bold: true; font.pixelSize: dialog.textSize }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: addedList.height + 2
                radius: Theme.controlRadius
                color: "transparent"
                border.color: Theme.positive
                ListView {
                    id: addedList
                    objectName: "addedList"
                    x: 1; y: 1
                    width: parent.width - 2
                    height: dialog.view ? dialog.view.addedListHeight(count) : 40
                    clip: true
                    cacheBuffer: 0  // no hidden rows beyond the frame
                    boundsBehavior: Flickable.StopAtBounds
                    model: dialog.view ? dialog.view.addedRows : []
                    // Rows not wholly in the frame below it.
                    readonly property int below: Math.max(0, count - Math.floor((contentY - originY + height) / 40 + 0.01))
                    delegate: RowLayout {
                        required property var modelData
                        width: addedList.width
                        height: 40
                        spacing: 8
                        Rectangle {
                            Layout.leftMargin: 6
                            implicitWidth: 24; implicitHeight: 24
                            radius: 4
                            color: Theme.positive
                            AppText { anchors.centerIn: parent; text: modelData.quantity; color: Theme.onPositive; font.pixelSize: 12; font.bold: true }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            AppText { Layout.fillWidth: true; text: modelData.title; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: dialog.textSize }
                            AppText {
                                Layout.fillWidth: true
                                visible: modelData.modifiers.length > 0
                                text: modelData.modifiers
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                muted: true
                                font.pixelSize: 11
                            }
                        }
                        AppText { Layout.rightMargin: 6; text: modelData.amount; font.pixelSize: dialog.textSize }
                    }
                }
            }

            AppText {
                objectName: "addedMore"
                Layout.fillWidth: true
                visible: addedList.below > 0
                text: dialog.view ? dialog.view.moreBelow(addedList.below) : ""
                muted: true
                font.pixelSize: 11
                wrapMode: Text.WordWrap
            }

            // What the order held before.
            ColumnLayout {
                objectName: "previousSection"
                visible: !!dialog.view && dialog.view.previousCount > 0
                Layout.fillWidth: true
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    Icon { name: "receipt_long"; size: 16; color: Theme.muted }
                    AppText { objectName: "previousCount"; Layout.fillWidth: true; text: dialog.view ? dialog.view.previousItemsText : ""; muted: true; font.pixelSize: dialog.textSize }
                    AppText { text: dialog.view ? dialog.view.previousTotal : ""; muted: true; font.pixelSize: dialog.textSize }
                }
                ListView {
                    id: previousList
                    objectName: "previousList"
                    // Lines not wholly in the frame below it.
                    readonly property int below: Math.max(0, count - Math.floor((contentY - originY + height) / 24 + 0.01))
                    Layout.fillWidth: true
                    Layout.preferredHeight: dialog.view ? dialog.view.previousListHeight(count) : 24
                    clip: true
                    cacheBuffer: 0
                    boundsBehavior: Flickable.StopAtBounds
                    model: dialog.view ? dialog.view.previousRows : []
                    delegate: RowLayout {
                        required property var modelData
                        width: previousList.width
                        height: 24
                        AppText { Layout.fillWidth: true; text: modelData.quantity + "x " + modelData.title; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 12 }
                        AppText { text: modelData.amount; font.pixelSize: 12; muted: true }
                    }
                }
                AppText {
                    objectName: "previousMore"
                    Layout.fillWidth: true
                    visible: previousList.below > 0
                    text: dialog.view ? dialog.view.moreBelow(previousList.below) : ""
                    muted: true
                    font.pixelSize: 11
                    wrapMode: Text.WordWrap
                }
            }

            // The totals before and after.
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ColumnLayout {
                    spacing: 0
                    AppText { text: qsTr("qr.itemsAdded.previousTotal"); muted: true; font.pixelSize: 11 }
                    AppText { text: dialog.view ? dialog.view.previousTotal : ""; font.pixelSize: dialog.textSize }
                }
                Icon { name: "arrow_forward"; size: 18; flipInRightToLeft: true; color: Theme.muted }
                ColumnLayout {
                    spacing: 0
                    AppText { text: qsTr("qr.itemsAdded.newTotal"); muted: true; font.pixelSize: 11 }
                    AppText { objectName: "newTotal"; text: dialog.view ? dialog.view.newTotal : ""; color: Theme.positive; font.bold: true; font.pixelSize: dialog.textSize + 2 }
                }
                Item { Layout.fillWidth: true }
                Rectangle {
                    implicitWidth: chip.implicitWidth + 16
                    implicitHeight: chip.implicitHeight + 8
                    radius: height / 2
                    color: Qt.rgba(Theme.positive.r, Theme.positive.g, Theme.positive.b, 0.15)
                    AppText { id: chip; anchors.centerIn: parent; text: dialog.view ? dialog.view.addedSum : ""; color: Theme.positive; font.bold: true; font.pixelSize: 12 }
                }
            }
        }
    }

    footer: ColumnLayout {
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: dialog.padding
            Layout.rightMargin: dialog.padding
            spacing: 8
            AppButton {
                objectName: "itemsReject"
                Layout.fillWidth: true
                variant: "outlined"
                tone: "danger"
                iconName: "close"
                text: qsTr("qr.actions.reject")
                onClicked: dialog.answer(1)
            }
            AppButton {
                objectName: "itemsAccept"
                Layout.fillWidth: true
                tone: "positive"
                iconName: "check"
                text: qsTr("qr.itemsAdded.accept")
                onClicked: dialog.answer(0)
            }
        }
        AppButton {
            objectName: "itemsLater"
            Layout.fillWidth: true
            Layout.leftMargin: dialog.padding
            Layout.rightMargin: dialog.padding
            Layout.bottomMargin: dialog.padding
            variant: "text"
            text: qsTr("qr.itemsAdded.later")
            onClicked: dialog.answer(2)
        }
    }
}
