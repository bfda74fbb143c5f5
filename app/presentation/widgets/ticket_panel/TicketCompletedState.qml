import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The last step of the ticket panel: how the current ticket ended, what was sold and paid, its
// refunds, and print, tips and new ticket. The host handles `printRequested` and
// `newTicketRequested`. Below 450 px of height the layout tightens and the buttons shorten.
Item {
    id: view
    objectName: "ticketCompletedState"
    property alias controller: controller
    readonly property bool compact: height < 450
    readonly property var ticket: controller.view
    signal printRequested()
    signal newTicketRequested()

    TicketCompletedStateController {
        id: controller
        locale: I18n.locale
    }

    function toneColor(tone) {
        switch (tone) {
        case "info": return Theme.info
        case "accent": return Theme.accentText
        case "positive": return Theme.positive
        case "error": return Theme.error
        case "warning": return Theme.warning
        case "muted": return Theme.muted
        }
        return Theme.onSurface
    }

    component InfoSection: Rectangle {
        id: section
        property string title: ""
        property color accent: Theme.accentText
        default property alias rows: body.data
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + (view.compact ? 16 : 24)
        radius: Theme.cardRadius
        color: Theme.surface
        border.width: 1
        border.color: Theme.fieldBorder
        ColumnLayout {
            id: body
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: view.compact ? 8 : 12 }
            spacing: view.compact ? 2 : 6
            AppText {
                Layout.fillWidth: true
                visible: section.title.length > 0
                text: section.title
                font.pixelSize: view.compact ? 14 : 16
                font.bold: true
                color: section.accent
                elide: Text.ElideRight
            }
        }
    }

    // Placed by anchors rather than a row layout: a layout squeezed the label while the view was
    // built hidden and did not give the width back.
    component InfoRow: Item {
        id: infoRow
        property string icon: ""
        property string label: ""
        property string value: ""
        property color valueColor: Theme.onSurface
        implicitHeight: Math.max(rowIcon.height, rowLabel.implicitHeight, rowValue.implicitHeight)
        Icon {
            id: rowIcon
            anchors { left: parent.left; verticalCenter: rowLabel.verticalCenter }
            name: infoRow.icon
            size: view.compact ? 16 : 18
            color: Theme.muted
        }
        AppText {
            id: rowLabel
            anchors { left: rowIcon.right; leftMargin: 8; top: parent.top }
            // Its own width up to half the row; a long value wraps instead.
            width: Math.min(implicitWidth, infoRow.width * 0.5)
            text: infoRow.label
            textFormat: Text.PlainText
            muted: true
            font.pixelSize: view.compact ? 12 : 14
            elide: Text.ElideRight
        }
        AppText {
            id: rowValue
            objectName: infoRow.objectName + "Value"
            anchors { left: rowLabel.right; leftMargin: 8; right: parent.right; top: parent.top }
            text: infoRow.value
            textFormat: Text.PlainText
            color: infoRow.valueColor
            horizontalAlignment: Text.AlignRight
            font.pixelSize: view.compact ? 12 : 14
            font.bold: true
            wrapMode: Text.Wrap
        }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: controller.hasTicket
        spacing: 0

        Rectangle {
            objectName: "completedBanner"
            // How the ticket ended: a notice does not lie over it.
            readonly property bool toastKeepsClear: true
            readonly property color tone: view.toneColor(view.ticket.bannerTone)
            Layout.fillWidth: true
            implicitHeight: bannerRow.implicitHeight + (view.compact ? 12 : 24)
            color: Qt.rgba(tone.r, tone.g, tone.b, 0.06)
            RowLayout {
                id: bannerRow
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 16)
                spacing: 8
                Icon {
                    name: view.ticket.bannerIcon || "check_circle"
                    size: view.compact ? 22 : 32
                    color: parent.parent.tone
                }
                AppText {
                    objectName: "completedBannerText"
                    Layout.fillWidth: true
                    text: qsTr(view.ticket.bannerKey || "ticketPanel.paymentSuccessful")
                    color: parent.parent.tone
                    font.pixelSize: view.compact ? 16 : 20
                    font.bold: true
                    elide: Text.ElideRight
                }
            }
        }

        // The sections and the products as one list: only the lines in sight are made.
        SectionListView {
            id: scroll
            objectName: "completedScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            margin: view.compact ? 8 : 12
            cardPadding: view.compact ? 8 : 12
            sectionSpacing: view.compact ? 6 : 12
            model: controller.lines
            above: Component {
                ColumnLayout {
                    spacing: scroll.sectionSpacing
                    // Money this till took for a ticket another till's sale closed: it stands until
                    // refunded or marked settled with a reason.
                    InfoSection {
                        id: takenHere
                        objectName: "completedTakenHere"
                        readonly property var entry: takenTwice.tickets.length > 0 ? takenTwice.tickets[0] : null
                        visible: entry !== null
                        title: qsTr("ticketPanel.takenHereTitle")
                        accent: Theme.warning
                        TakenTwiceController {
                            id: takenTwice
                            ticketUuid: view.ticket.uuid || ""
                            host: view
                        }
                        AppText {
                            objectName: "completedTakenHereText"
                            Layout.fillWidth: true
                            text: takenHere.entry ? takenHere.entry.text : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: view.compact ? 12 : 14
                        }
                        AppButton {
                            objectName: "completedRefundTaken"
                            visible: takenHere.entry !== null && takenHere.entry.refundable === true
                            enabled: !takenTwice.busy
                            Layout.fillWidth: true
                            variant: "outlined"
                            iconName: "undo"
                            text: qsTr("ticketPanel.refundOnTerminal")
                            onClicked: takenTwice.refund(takenHere.entry.ticketUuid)
                        }
                        AppTextField {
                            id: settleReason
                            objectName: "completedSettleReason"
                            Layout.fillWidth: true
                            placeholderText: qsTr("takenTwice.reasonHint")
                            maximumLength: 300
                        }
                        AppButton {
                            objectName: "completedMarkSettled"
                            enabled: !takenTwice.busy && settleReason.text.trim().length > 0
                            Layout.fillWidth: true
                            variant: "outlined"
                            iconName: "done_all"
                            text: qsTr("ticketPanel.markSettled")
                            onClicked: takenTwice.settle(takenHere.entry.ticketUuid, settleReason.text)
                        }
                    }

                    InfoSection {
                        objectName: "completedInfo"
                        title: qsTr("ticketPanel.ticketInfo")
                        Repeater {
                            model: view.ticket.info || []
                            InfoRow {
                                required property var modelData
                                objectName: "completed_" + modelData.name
                                Layout.fillWidth: true
                                icon: modelData.icon
                                label: modelData.key.length > 0 ? qsTr(modelData.key) : modelData.label
                                value: modelData.valueIsKey ? qsTr(modelData.value) : modelData.value
                                valueColor: view.toneColor(modelData.tone)
                            }
                        }
                    }
                }
            }
            cardTop: AppText {
                objectName: "completedProducts"
                text: qsTr("ticketPanel.products")
                font.pixelSize: view.compact ? 14 : 16
                font.bold: true
                color: Theme.accentText
                elide: Text.ElideRight
            }
            // A guest's heading, or one line with its modifiers. Positioners rather than
            // layouts: a wrapped title's height follows its width here, which nested layouts
            // lose on resize.
            delegate: Item {
                id: cell
                required property var row
                readonly property bool guest: row.kind === "guest"
                width: scroll.width
                implicitHeight: (guest ? guestHeader.implicitHeight : line.implicitHeight) + (view.compact ? 2 : 6)
                AppText {
                    id: guestHeader
                    objectName: "completedGuestHeader"
                    visible: cell.guest
                    x: scroll.rowX
                    width: scroll.rowWidth
                    text: cell.guest ? I18n.fill(qsTr("ticketPanel.guestNumber"), {number: cell.row.number}) : ""
                    font.bold: true
                    color: Theme.accentText
                    font.pixelSize: view.compact ? 12 : 14
                }
                Item {
                    id: line
                    objectName: "completedLine"
                    visible: !cell.guest
                    x: scroll.rowX
                    width: scroll.rowWidth
                    height: implicitHeight
                    implicitHeight: cell.guest ? 0 : Math.max(lineText.implicitHeight, lineTotal.implicitHeight)
                    Column {
                        id: lineText
                        anchors.left: parent.left
                        anchors.right: lineTotal.left
                        anchors.rightMargin: 8
                        AppText {
                            width: parent.width
                            text: cell.row.title || ""
                            textFormat: Text.PlainText
                            font.pixelSize: view.compact ? 13 : 15
                            wrapMode: Text.Wrap
                        }
                        AppText {
                            objectName: "completedLineQuantity"
                            width: parent.width
                            text: cell.row.quantityText || ""
                            textFormat: Text.PlainText
                            muted: true
                            font.pixelSize: view.compact ? 11 : 12
                        }
                        Repeater {
                            model: cell.row.modifiers || []
                            Item {
                                id: modifier
                                required property var modelData
                                width: parent.width
                                implicitHeight: Math.max(modifierText.implicitHeight, modifierPrice.implicitHeight)
                                AppText {
                                    id: modifierText
                                    objectName: "completedModifier"
                                    anchors.left: parent.left
                                    anchors.right: modifierPrice.left
                                    anchors.rightMargin: modifierPrice.visible ? 6 : 0
                                    text: modifier.modelData.text
                                    textFormat: Text.PlainText
                                    muted: true
                                    font.pixelSize: view.compact ? 11 : 12
                                    elide: Text.ElideRight
                                }
                                AppText {
                                    id: modifierPrice
                                    objectName: "completedModifierPrice"
                                    anchors.right: parent.right
                                    width: visible ? implicitWidth : 0
                                    visible: modifier.modelData.priceText.length > 0
                                    text: modifier.modelData.priceText
                                    textFormat: Text.PlainText
                                    muted: true
                                    font.pixelSize: view.compact ? 11 : 12
                                }
                            }
                        }
                    }
                    AppText {
                        id: lineTotal
                        objectName: "completedLineTotal"
                        anchors.right: parent.right
                        anchors.top: parent.top
                        text: cell.row.totalText || ""
                        textFormat: Text.PlainText
                        font.bold: true
                        font.pixelSize: view.compact ? 13 : 15
                    }
                }
            }
            below: Component {
                ColumnLayout {
                    spacing: scroll.sectionSpacing
                    InfoSection {
                        objectName: "completedComment"
                        visible: (view.ticket.comment || "").length > 0
                        title: qsTr("ticketPanel.comment")
                        AppText {
                            Layout.fillWidth: true
                            text: view.ticket.comment || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                        }
                    }

                    InfoSection {
                        title: ""
                        TicketCompletedSummary {
                            Layout.fillWidth: true
                            summary: view.ticket.summary || ({})
                            compact: view.compact
                        }
                    }

                    InfoSection {
                        objectName: "completedRefunds"
                        visible: (view.ticket.refunds || []).length > 0
                        title: qsTr("ticketPanel.refunds")
                        accent: Theme.error
                        // A list of a few lines that scrolls on: only the refunds in sight are made.
                        ListView {
                            id: refundList
                            objectName: "completedRefundList"
                            // Six refunds show whole; more scroll, the seventh cut to say that more follow.
                            readonly property bool scrolls: count > 6
                            Layout.fillWidth: true
                            Layout.preferredHeight: scrolls ? 170 : contentHeight
                            spacing: view.compact ? 2 : 6
                            clip: true
                            interactive: scrolls
                            boundsBehavior: Flickable.StopAtBounds
                            model: RowListModel { rows: view.ticket.refunds || [] }
                            ScrollBar.vertical: ScrollBar {
                                id: refundBar
                                policy: refundList.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                            }
                            delegate: RowLayout {
                                id: refund
                                required property var row
                                // Clear of the bar while there is one, on the side it stands.
                                readonly property real gutter: refundList.scrolls ? refundBar.width + 4 : 0
                                x: I18n.rightToLeft ? gutter : 0
                                width: refundList.width - gutter
                                spacing: 8
                                Icon { name: "undo"; size: 16; color: Theme.error }
                                AppText {
                                    objectName: "completedRefund"
                                    Layout.fillWidth: true
                                    text: qsTr("ticketPanel.refund") + ": " + refund.row.count + " " + qsTr("ticketPanel.itemsShort")
                                    font.pixelSize: view.compact ? 12 : 14
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            visible: !!view.ticket.refundOnTerminal
                            spacing: 8
                            Icon { name: "credit_card"; size: 16; color: Theme.warning }
                            AppText {
                                objectName: "completedRefundOnTerminal"
                                Layout.fillWidth: true
                                text: qsTr("ticketPanel.refundOnTerminalHint")
                                font.pixelSize: view.compact ? 12 : 14
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "completedFooter"
            Layout.fillWidth: true
            implicitHeight: footerRow.implicitHeight + (view.compact ? 12 : 24)
            color: Theme.surface
            Rectangle {
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: 1
                color: Theme.fieldBorder
            }
            RowLayout {
                id: footerRow
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter
                          margins: view.compact ? 6 : 12 }
                spacing: view.compact ? 6 : 8
                AppButton {
                    objectName: "completedPrint"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: view.compact ? 44 : 52
                    variant: "outlined"
                    iconName: "print"
                    leftPadding: 8
                    rightPadding: 8
                    // The icon alone when compact, or when its share is too narrow for the word.
                    text: view.compact || width < 100 ? "" : qsTr("ticketPanel.print")
                    Accessible.name: qsTr("ticketPanel.print")
                    onClicked: view.printRequested()
                }
                TipButton {
                    objectName: "completedTips"
                    visible: view.ticket.tipsShown === true
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: view.compact ? 44 : 52
                    ticketId: view.ticket.tipsShown === true ? view.ticket.ticketId : 0
                    dark: Theme.dark
                    // Its icon alone when its share is too narrow for the word.
                    compact: view.compact || width < 100
                }
                AppButton {
                    id: newTicketButton
                    objectName: "completedNewTicket"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    Layout.preferredHeight: view.compact ? 44 : 52
                    iconName: "add"
                    // The short word when compact, or when its share is too narrow for the whole one.
                    readonly property bool wordsFit: newTicketWords.width + 24 + leftPadding + rightPadding <= width
                    text: view.compact || !wordsFit ? qsTr("ticketPanel.new") : qsTr("ticketPanel.newTicket")
                    onClicked: view.newTicketRequested()
                    TextMetrics {
                        id: newTicketWords
                        font: newTicketButton.font
                        text: qsTr("ticketPanel.newTicket")
                    }
                }
            }
        }
    }
}
