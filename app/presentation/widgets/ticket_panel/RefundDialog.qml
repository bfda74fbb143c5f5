import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The refund of a paid ticket: how much of each line still left goes back, the reason and a
// comment; the amount follows every change. The choice is sent after the dialog has closed.
AppDialog {
    id: dialog
    objectName: "refundDialog"
    property alias controller: controller
    readonly property real screenHeight: parent ? parent.height : 720

    width: Math.min(480, (parent ? parent.width : 480) - 32)
    height: Math.min(implicitHeight, screenHeight - 32)
    padding: 16
    topPadding: 8

    RefundDialogController {
        id: controller
        onCloseRequested: dialog.close()
    }
    onClosed: controller.sheetClosed()

    header: RowLayout {
        spacing: 12
        Item { Layout.preferredWidth: 4 }
        Icon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 18; name: "currency_exchange"; size: 26; color: Theme.error }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.rightMargin: 16
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.refundTicket")
                font.pixelSize: 20
                font.bold: true
                wrapMode: Text.WordWrap
            }
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.refundConfirmMessage")
                muted: true
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
        }
    }

    // The ticket's lines are a list that makes only the lines in sight; the summary above them
    // and the reason and comment below are its header and footer, so the dialog scrolls as one page.
    contentItem: ScrollList {
        id: scroller
        objectName: "refundLines"
        implicitHeight: contentHeight
        spacing: 10
        model: RowListModel { rows: controller.rows; keyName: "uuid" }

        header: ColumnLayout {
            width: scroller.width
            spacing: 10

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: summary.implicitHeight + 20
                radius: Theme.cardRadius
                color: Theme.background
                border.width: 1
                border.color: Theme.fieldBorder
                ColumnLayout {
                    id: summary
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        AppText { Layout.fillWidth: true; text: qsTr("ticketPanel.ticketNumberLabel"); muted: true }
                        AppText {
                            objectName: "refundTicketNumber"
                            text: "#" + controller.ticketNumber
                            textFormat: Text.PlainText
                            font.bold: true
                        }
                    }
                    // Paid partly with points: the money handed back, and the points' share apart
                    // (the back office settles it); the two add up to the chosen lines' share.
                    RowLayout {
                        Layout.fillWidth: true
                        AppText {
                            objectName: "refundTotalLabel"
                            Layout.fillWidth: true
                            text: controller.pointsShown ? qsTr("ticketPanel.refundInMoney") : qsTr("ticketPanel.totalAmount")
                            muted: true
                            wrapMode: Text.WordWrap
                        }
                        AppText {
                            objectName: "refundTotal"
                            text: controller.totalText
                            color: Theme.error
                            font.pixelSize: 18
                            font.bold: true
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        visible: controller.pointsShown
                        AppText {
                            objectName: "refundPointsLabel"
                            Layout.fillWidth: true
                            text: qsTr("ticketPanel.refundPaidWithPoints")
                            muted: true
                            wrapMode: Text.WordWrap
                        }
                        AppText {
                            objectName: "refundPoints"
                            text: controller.pointsText
                            font.bold: true
                        }
                    }
                }
            }

            AppText { text: qsTr("ticketPanel.refundItems"); font.bold: true }
            Item { Layout.preferredHeight: 0 }
        }

        delegate: Rectangle {
            id: row
            required property var row
            objectName: "refundRow_" + row.row.uuid
            width: ListView.view ? ListView.view.width : 0
            implicitHeight: Math.max(rowLayout.implicitHeight + 12, Theme.touchTarget)
            radius: Theme.controlRadius
            color: Theme.surface
            border.width: 1
            border.color: row.row.chosen > 0 ? Theme.accent : Theme.fieldBorder
            RowLayout {
                id: rowLayout
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 6
                spacing: 6
                AppText {
                    Layout.fillWidth: true
                    text: row.row.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                IconButton {
                    objectName: "refundMinus_" + row.row.uuid
                    visible: !row.row.weight
                    enabled: row.row.canDecrease
                    iconName: "remove"
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("ticketPanel.refundLess")
                    Accessible.name: qsTr("ticketPanel.refundLess")
                    onClicked: controller.decrease(row.row.uuid)
                }
                AppText {
                    objectName: "refundAmount_" + row.row.uuid
                    visible: !row.row.weight
                    Layout.minimumWidth: 44
                    horizontalAlignment: Text.AlignHCenter
                    text: row.row.amountText
                    font.bold: true
                }
                IconButton {
                    objectName: "refundPlus_" + row.row.uuid
                    visible: !row.row.weight
                    enabled: row.row.canIncrease
                    iconName: "add"
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("ticketPanel.refundMore")
                    Accessible.name: qsTr("ticketPanel.refundMore")
                    onClicked: controller.increase(row.row.uuid)
                }
                AbstractButton {
                    objectName: "refundWhole_" + row.row.uuid
                    visible: row.row.weight
                    implicitWidth: Theme.touchTarget
                    implicitHeight: Theme.touchTarget
                    checkable: true
                    checked: row.row.whole
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: row.row.title
                    onToggled: controller.setWhole(row.row.uuid, checked)
                    contentItem: Item {
                        Rectangle {
                            anchors.centerIn: parent
                            width: 22
                            height: 22
                            radius: 4
                            color: row.row.whole ? Theme.accent : "transparent"
                            border.width: row.row.whole ? 0 : 2
                            border.color: Theme.muted
                            Icon {
                                anchors.centerIn: parent
                                visible: row.row.whole
                                name: "check"
                                size: 18
                                color: Theme.onAccent
                            }
                        }
                    }
                }
            }
        }

        footer: ColumnLayout {
            width: scroller.width
            spacing: 10

            Item { Layout.preferredHeight: 0 }
            AppText { Layout.topMargin: 4; text: qsTr("ticketPanel.refundReasonType"); font.bold: true }
            LayoutRepeater {
                model: controller.reasons
                delegate: ChoiceRow {
                    required property var modelData
                    objectName: "refundReason_" + modelData.code
                    Layout.fillWidth: true
                    text: modelData.label
                    chosen: modelData.chosen
                    onClicked: controller.chooseReason(modelData.code)
                }
            }

            AppText { Layout.topMargin: 4; text: qsTr("ticketPanel.refundComment"); font.bold: true }
            AppTextArea {
                id: comment
                objectName: "refundCommentInput"
                Layout.fillWidth: true
                Layout.maximumHeight: 2 * font.pixelSize * 1.4 + topPadding + bottomPadding
                textFormat: TextEdit.PlainText
                placeholderText: qsTr("ticketPanel.refundCommentHint")
                onTextChanged: controller.comment = text
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "refundConfirm"
            tone: "danger"
            iconName: "currency_exchange"
            text: qsTr("ticketPanel.processRefund")
            enabled: controller.canRefund
            onClicked: controller.refund()
        }
        AppButton {
            objectName: "refundCancel"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.close()
        }
    }
}
