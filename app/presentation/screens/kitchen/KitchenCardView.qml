import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One card of the kitchen board: whose order, the waiter, a timer coloured by urgency, the
// runner's comment, the item lines and a footer. Every tap is a cook's action (`action`).
Rectangle {
    id: cardView
    // cardView of the controller; its clock comes apart, as it moves every second.
    property var card: ({})
    property string timer: ""
    // 0 norm, 1 warn, 2 late.
    property int urgency: 0
    signal action(var ids, int action)

    // KitchenAction.
    readonly property int take: 0
    readonly property int ready: 1
    readonly property int dismiss: 3
    readonly property color urgencyTone: urgency === 2 ? Theme.error : Theme.warning
    readonly property color urgencyInk: urgency === 2 ? Theme.onError : Theme.onWarning

    objectName: "kitchenCard"
    implicitHeight: content.implicitHeight + 24
    radius: Theme.cardRadius
    color: Theme.surface
    border.width: urgency === 0 ? 1 : 3
    border.color: urgency === 0 ? Theme.fieldBorder : urgencyTone

    ColumnLayout {
        id: content
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    objectName: "kitchenCardTitle"
                    Layout.fillWidth: true
                    text: cardView.card.title || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 20
                    font.bold: true
                }
                AppText {
                    objectName: "kitchenCardPart"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: cardView.card.part || ""
                    font.bold: true
                    color: Theme.accentText
                }
                AppText {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: cardView.card.waiter || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    muted: true
                }
            }
            Rectangle {
                objectName: "kitchenCardTimer"
                Layout.alignment: Qt.AlignTop
                implicitWidth: timerRow.implicitWidth + 16
                implicitHeight: timerRow.implicitHeight + 8
                radius: height / 2
                color: cardView.urgency === 0 ? Theme.background : cardView.urgencyTone
                Row {
                    id: timerRow
                    anchors.centerIn: parent
                    spacing: 4
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: cardView.urgency === 2 ? "local_fire_department" : cardView.urgency === 1 ? "warning" : "schedule"
                        size: 18
                        color: timerText.color
                    }
                    AppText {
                        id: timerText
                        text: cardView.timer
                        font.pixelSize: 16
                        font.bold: true
                        color: cardView.urgency === 0 ? Theme.onSurface : cardView.urgencyInk
                    }
                }
            }
        }

        AppText {
            Layout.fillWidth: true
            visible: text.length > 0
            text: cardView.card.cancelledLine || ""
            wrapMode: Text.Wrap
            font.bold: true
            color: Theme.error
        }
        AppText {
            Layout.fillWidth: true
            visible: text.length > 0
            text: cardView.card.comment || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.italic: true
        }

        LayoutRepeater {
            model: cardView.card.items || []
            delegate: Rectangle {
                id: line
                required property var modelData
                objectName: "kitchenItem_" + modelData.id
                Layout.fillWidth: true
                implicitHeight: Math.max(64, lineRow.implicitHeight + 16)
                radius: 8
                color: modelData.inWork ? Qt.rgba(Theme.info.r, Theme.info.g, Theme.info.b, 0.12) : "transparent"
                Accessible.role: modelData.cancelled ? Accessible.StaticText : Accessible.Button
                Accessible.name: modelData.accessibleName

                MouseArea {
                    objectName: "kitchenItemTap"
                    anchors.fill: parent
                    enabled: !line.modelData.cancelled && line.modelData.tapAction >= 0
                    onClicked: cardView.action([line.modelData.id], line.modelData.tapAction)
                }
                RowLayout {
                    id: lineRow
                    x: 8
                    y: 8
                    width: parent.width - 16
                    spacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Row {
                            spacing: 6
                            visible: line.modelData.addition || line.modelData.cancelled
                            KitchenLabel {
                                visible: line.modelData.addition
                                text: qsTr("kuhnya.kartochka.dozakaz")
                                tone: Theme.accent
                                ink: Theme.onAccent
                            }
                            KitchenLabel {
                                visible: line.modelData.cancelled
                                text: qsTr("kuhnya.doska.otmena")
                                tone: Theme.error
                                ink: Theme.onError
                            }
                        }
                        AppText {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: line.modelData.quantity + "  " + line.modelData.name
                            wrapMode: Text.Wrap
                            font.pixelSize: 18
                            font.bold: true
                            font.strikeout: line.modelData.cancelled
                        }
                        // Only the modifiers in sight are made: past some ten lines they
                        // scroll within the dish.
                        ScrollList {
                            id: modifierList
                            objectName: "kitchenItemModifiers"
                            Layout.fillWidth: true
                            Layout.preferredHeight: Math.min(contentHeight, 240)
                            visible: count > 0
                            interactive: contentHeight - height >= 1
                            spacing: 2
                            model: RowListModel { rows: line.modelData.modifiers }
                            delegate: AppText {
                                required property var row
                                required property int index
                                readonly property var modelData: row
                                objectName: "kitchenModifier_" + index
                                width: modifierList.width - (modifierList.interactive ? modifierList.gutter : 0)
                                x: modifierList.interactive ? modifierList.gutterStart : 0
                                leftPadding: 16
                                textFormat: Text.PlainText
                                text: modelData.text
                                wrapMode: Text.Wrap
                                font.bold: modelData.kind !== "plain"
                                color: modelData.kind === "removed" ? Theme.error
                                     : modelData.kind === "changed" ? Theme.accentText : Theme.muted
                            }
                        }
                        AppText {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            leftPadding: 16
                            textFormat: Text.PlainText
                            text: line.modelData.comment
                            wrapMode: Text.Wrap
                            font.italic: true
                        }
                    }
                    AppButton {
                        objectName: "kitchenItemRemove"
                        visible: line.modelData.cancelled
                        Layout.minimumWidth: 80
                        Layout.minimumHeight: 48
                        variant: "outlined"
                        tone: "danger"
                        text: qsTr("kuhnya.doska.ubrat")
                        onClicked: cardView.action([line.modelData.id], cardView.dismiss)
                    }
                    KitchenLabel {
                        visible: !line.modelData.cancelled
                        text: line.modelData.inWork ? qsTr("kuhnya.doska.vRabote") : qsTr("kuhnya.doska.novoe")
                        filled: line.modelData.inWork
                        tone: line.modelData.inWork ? Theme.info : Theme.muted
                        ink: Theme.onInfo
                    }
                }
            }
        }

        AppButton {
            objectName: "kitchenCardFooter"
            visible: (cardView.card.footer || "").length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            tone: cardView.card.footer === "clear" ? "danger" : "positive"
            font.bold: true
            text: cardView.card.footer === "clear" ? qsTr("kuhnya.doska.ubratVse") : qsTr("kuhnya.doska.vseGotovo")
            onClicked: cardView.action(cardView.card.footerIds, cardView.card.footer === "clear" ? cardView.dismiss : cardView.ready)
        }
    }
}
