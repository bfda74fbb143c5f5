import QtQuick
import QtQuick.Controls
import Quenla

// The sales the back office will not complete or has not taken for long, each named with its
// lines, its words and what the cashier can do; what a person may choose for it: send it without
// its refused lines, or set it aside with a reason. Shown by the
// sync sheet and the close-shift dialog; nothing while there are none. The sales are a list
// that makes only those in sight, at most some 60 % of the window tall, inside the page that holds it.
Column {
    id: list
    objectName: "salesThatCannotGo"
    property alias controller: controller
    readonly property int count: controller.sales.length
    // The tallest the list of sales grows before it scrolls on its own.
    property real listMaxHeight: Math.max(360, (Window.window ? Window.window.height : 720) * 0.6)
    // The reasons typed so far by sale, kept while a sale's card is out of sight.
    property var drafts: ({})

    visible: count > 0
    spacing: 8

    SalesThatCannotGoController { id: controller }

    AppText {
        width: list.width
        text: qsTr("sync.cannotGo.title")
        font.bold: true
        color: Theme.error
        wrapMode: Text.WordWrap
    }

    ScrollList {
        id: sales
        objectName: "cannotGoList"
        width: list.width
        height: Math.min(contentHeight, list.listMaxHeight)
        spacing: 8
        model: controller.rows
        delegate: Rectangle {
            id: sale
            required property var row
            readonly property var modelData: row
            objectName: "cannotGo_" + modelData.ticketUuid
            width: ListView.view ? ListView.view.width - ListView.view.gutter : 0
            x: ListView.view ? ListView.view.gutterStart : 0
            implicitHeight: saleBody.implicitHeight + 24
            radius: Theme.controlRadius
            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, Theme.dark ? 0.16 : 0.08)
            border.width: 1
            border.color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.45)

            Column {
                id: saleBody
                x: 12
                y: 12
                width: sale.width - 24
                spacing: 6
                AppText {
                    objectName: "cannotGoNumber"
                    width: parent.width
                    text: I18n.fill(qsTr("sync.cannotGo.sale"), { number: sale.modelData.number })
                    textFormat: Text.PlainText
                    font.bold: true
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "cannotGoLines"
                    width: parent.width
                    visible: text.length > 0
                    text: sale.modelData.lines
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                AppText {
                    objectName: "cannotGoReason"
                    width: parent.width
                    visible: text.length > 0
                    text: sale.modelData.reason
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    muted: true
                }
                AppText {
                    objectName: "cannotGoTodo"
                    width: parent.width
                    text: I18n.fill(qsTr(sale.modelData.todoKey), { since: sale.modelData.since })
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                AppButton {
                    objectName: "cannotGoSendWithout"
                    // At most the card's width: a long label is cut short, not the card.
                    width: Math.min(implicitWidth, parent.width)
                    visible: sale.modelData.canGoWithout
                    variant: "outlined"
                    iconName: "send"
                    text: qsTr("sync.cannotGo.sendWithout")
                    onClicked: controller.sendWithout(sale.modelData.ticketUuid)
                }
                AppTextField {
                    id: why
                    objectName: "cannotGoWhy"
                    width: parent.width
                    placeholderText: qsTr("sync.cannotGo.whyHint")
                    maximumLength: 500
                    Component.onCompleted: text = list.drafts[sale.modelData.ticketUuid] || ""
                    onTextEdited: list.drafts[sale.modelData.ticketUuid] = text
                }
                AppButton {
                    objectName: "cannotGoSetAside"
                    // At most the card's width: a long label is cut short, not the card.
                    width: Math.min(implicitWidth, parent.width)
                    variant: "outlined"
                    tone: "danger"
                    iconName: "person"
                    text: qsTr("sync.cannotGo.setAside")
                    enabled: why.text.trim().length > 0
                    onClicked: controller.setAside(sale.modelData.ticketUuid, why.text)
                }
            }
        }
    }
}
