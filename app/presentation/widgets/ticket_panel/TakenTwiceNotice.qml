import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Money this till took for tickets another till's sale or a cancel closed, on the home screen
// until a person settles each: the terminal's refund, or marked settled with a reason. A card
// purchase left without a verdict offers "It was charged" and, with a reason, "It was not
// charged". Nothing while there are none. Compact (a phone's width): each ticket folds to its
// title line, which unfolds it.
Column {
    id: notice
    objectName: "takenTwiceNotice"
    property alias controller: controller
    readonly property int count: controller.tickets.length
    readonly property bool compact: width < 600

    visible: count > 0
    spacing: 4

    TakenTwiceController {
        id: controller
        host: notice
    }

    Repeater {
        model: controller.tickets
        delegate: Rectangle {
            id: card
            required property var modelData
            // Folded to its title on a phone until tapped.
            property bool unfolded: false
            readonly property bool open: !notice.compact || unfolded
            objectName: "takenTwice_" + modelData.ticketUuid
            width: notice.width
            implicitHeight: body.implicitHeight + 16
            radius: Theme.controlRadius
            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, Theme.dark ? 0.16 : 0.08)
            border.width: 1
            border.color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.45)

            ColumnLayout {
                id: body
                x: 8
                y: 8
                width: card.width - 16
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    AppText {
                        objectName: "takenTwiceTitle"
                        Layout.fillWidth: true
                        text: card.modelData.title
                        textFormat: Text.PlainText
                        font.bold: true
                        color: Theme.error
                        wrapMode: Text.Wrap
                        maximumLineCount: card.open ? 4 : 2
                        elide: Text.ElideRight
                    }
                    IconButton {
                        objectName: "takenTwiceFold"
                        visible: notice.compact
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: -8
                        Layout.bottomMargin: -8
                        iconName: card.open ? "expand_less" : "expand_more"
                        iconColor: Theme.error
                        Accessible.name: qsTr("common.details")
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("common.details")
                        onClicked: card.unfolded = !card.unfolded
                    }
                }
                AppText {
                    objectName: "takenTwiceText"
                    visible: card.open
                    Layout.fillWidth: true
                    text: card.modelData.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                }
                // The field takes what the row leaves; below 520 px the buttons go under it.
                GridLayout {
                    visible: card.open
                    Layout.fillWidth: true
                    columns: notice.width < 520 ? 1 : (card.modelData.refundable || card.modelData.withoutVerdict ? 3 : 2)
                    columnSpacing: 8
                    rowSpacing: 4
                    AppButton {
                        objectName: "takenTwiceRefund"
                        visible: card.modelData.refundable === true
                        enabled: !controller.busy
                        Layout.fillWidth: notice.width < 520
                        variant: "outlined"
                        iconName: "undo"
                        text: qsTr("ticketPanel.refundOnTerminal")
                        onClicked: controller.refund(card.modelData.ticketUuid)
                    }
                    AppButton {
                        objectName: "takenTwiceCharged"
                        visible: card.modelData.withoutVerdict === true
                        enabled: !controller.busy
                        Layout.fillWidth: notice.width < 520
                        variant: "outlined"
                        iconName: "credit_score"
                        text: qsTr("takenTwice.wasCharged")
                        onClicked: controller.wasCharged(card.modelData.ticketUuid)
                    }
                    AppTextField {
                        id: why
                        objectName: "takenTwiceReason"
                        Layout.fillWidth: true
                        placeholderText: qsTr("takenTwice.reasonHint")
                        maximumLength: 300
                    }
                    AppButton {
                        objectName: "takenTwiceSettle"
                        enabled: !controller.busy && why.text.trim().length > 0
                        Layout.fillWidth: notice.width < 520
                        variant: "outlined"
                        iconName: card.modelData.withoutVerdict ? "money_off" : "done_all"
                        text: card.modelData.withoutVerdict ? qsTr("takenTwice.notCharged") : qsTr("ticketPanel.markSettled")
                        onClicked: controller.settle(card.modelData.ticketUuid, why.text)
                    }
                }
            }
        }
    }
}
