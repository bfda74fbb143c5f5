import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The payment step of the ticket panel. Everything it shows and does comes from its
// PaymentStepModel; the panel wires the completion and handles `back`. Below 450 px of height the
// layout tightens and drops the fiscal note.
Item {
    id: step
    objectName: "ticketStepTwo"
    property alias model: stepModel
    readonly property bool compact: height < 450
    signal back()

    PaymentStepModel {
        id: stepModel
        host: step
        onBackRequested: step.back()
    }
    Component.onDestruction: stepModel.dispose()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Flickable {
        id: scroll
        objectName: "paymentScroll"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: footer.top }
        visible: stepModel.hasTicket
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * column.y
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}
        // The change box that just came up is scrolled into view once the column has grown.
        property bool revealChange: false
        onContentHeightChanged: if (revealChange) Qt.callLater(scroll.showChange)
        function showChange() {
            if (!revealChange) return
            revealChange = false
            if (!changeBox.visible) return
            const bottom = changeBox.mapToItem(column, 0, changeBox.height).y + column.y + column.spacing
            if (bottom > contentY + height) contentY = Math.min(bottom - height, Math.max(0, contentHeight - height))
        }

        ColumnLayout {
            id: column
            x: step.compact ? 8 : 12
            y: step.compact ? 4 : 8
            width: scroll.width - 2 * x
            spacing: step.compact ? 6 : 12

            AppButton {
                objectName: "paymentBack"
                variant: "text"
                iconName: I18n.rightToLeft ? "arrow_forward" : "arrow_back"
                text: qsTr("ticketPanel.backToOrder")
                enabled: !stepModel.processing
                onClicked: stepModel.back()
            }

            Rectangle {
                objectName: "takenNotice"
                Layout.fillWidth: true
                // While a payment runs, the charge it holds is the one being recorded.
                visible: stepModel.takenNotice !== "" && !stepModel.processing
                implicitHeight: takenColumn.implicitHeight + 16
                radius: Theme.controlRadius
                color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.06)
                border.color: Theme.warning
                ColumnLayout {
                    id: takenColumn
                    x: 8
                    y: 8
                    width: parent.width - 16
                    spacing: 4
                    AppText {
                        objectName: "takenNoticeText"
                        Layout.fillWidth: true
                        text: stepModel.takenNotice
                        wrapMode: Text.Wrap
                    }
                    AppButton {
                        objectName: "markTakenSettled"
                        Layout.alignment: Qt.AlignRight
                        variant: "text"
                        text: qsTr("ticketPanel.markSettled")
                        enabled: !stepModel.processing
                        onClicked: stepModel.markTakenSettled()
                    }
                }
            }

            Rectangle {
                objectName: "paidOnlineBox"
                Layout.fillWidth: true
                visible: stepModel.paidOnline
                implicitHeight: paidColumn.implicitHeight + 24
                radius: Theme.controlRadius
                color: Qt.rgba(Theme.positive.r, Theme.positive.g, Theme.positive.b, 0.06)
                border.color: Theme.positive
                ColumnLayout {
                    id: paidColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    PaidOnlineBadge {}
                    AppText {
                        objectName: "paidOnlineText"
                        Layout.fillWidth: true
                        text: qsTr("ticketPanel.paidOnlineNote")
                        wrapMode: Text.Wrap
                    }
                    AppButton {
                        objectName: "closePaidOnline"
                        Layout.alignment: Qt.AlignRight
                        iconName: "check"
                        text: qsTr("ticketPanel.closePaidOnline")
                        enabled: !stepModel.processing
                        onClicked: stepModel.closePaidOnline()
                    }
                }
            }

            // Taking money: not for a ticket paid online.
            ColumnLayout {
                objectName: "takingMoney"
                Layout.fillWidth: true
                visible: !stepModel.paidOnline
                spacing: column.spacing

                AppText {
                    text: qsTr("ticketPanel.paymentType")
                    font.pixelSize: 16
                    font.bold: true
                }

                GridLayout {
                    objectName: "paymentMethods"
                    Layout.fillWidth: true
                    visible: !stepModel.splitMode
                    columns: 2
                    columnSpacing: 8
                    rowSpacing: 8
                    LayoutRepeater {
                        model: stepModel.methods
                        ModernPaymentTypeButton {
                            required property var modelData
                            objectName: "paymentMethod_" + modelData.code
                            Layout.fillWidth: true
                            Layout.preferredWidth: (column.width - 8) / 2
                            text: modelData.name
                            form: modelData.form
                            selected: modelData.selected
                            enabled: modelData.enabled
                            compact: step.compact
                            onClicked: stepModel.selectMethod(modelData.code)
                        }
                    }
                }

                SplitPaymentSection {
                    objectName: "splitSection"
                    Layout.fillWidth: true
                    visible: stepModel.splitMode
                    payment: stepModel
                }

                AppCheckRow {
                    objectName: "splitPayment"
                    Layout.fillWidth: true
                    checkable: false
                    checked: stepModel.splitMode
                    text: qsTr("ticketPanel.splitPayment")
                    onClicked: stepModel.setSplitMode(!stepModel.splitMode)
                }

                ColumnLayout {
                    objectName: "cashSection"
                    Layout.fillWidth: true
                    visible: stepModel.cashShown
                    spacing: 6
                    AppText {
                        text: qsTr("ticketPanel.cashAmount")
                        font.bold: true
                    }
                    PaymentMoneyField {
                        id: cash
                        objectName: "cashField"
                        Layout.fillWidth: true
                        text: stepModel.cashText
                        placeholderText: stepModel.cashHint
                        currency: stepModel.currencySymbol
                        clearable: true
                        filterSource: stepModel
                        onEdited: (t) => stepModel.setCashText(t)
                        onActiveFocusChanged: stepModel.setCashFocused(activeFocus)
                    }
                    Rectangle {
                        id: changeBox
                        objectName: "changeBox"
                        Layout.fillWidth: true
                        visible: stepModel.changeShown
                        onVisibleChanged: if (visible) {
                            scroll.revealChange = true
                            Qt.callLater(scroll.showChange)
                        }
                        implicitHeight: changeRow.implicitHeight + 16
                        radius: Theme.controlRadius
                        color: Qt.rgba(Theme.positive.r, Theme.positive.g, Theme.positive.b, 0.12)
                        RowLayout {
                            id: changeRow
                            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 10 }
                            AppText {
                                Layout.fillWidth: true
                                text: qsTr("ticketPanel.change")
                                font.bold: true
                            }
                            AppText {
                                objectName: "changeAmount"
                                text: stepModel.changeText
                                textFormat: Text.PlainText
                                color: Theme.positive
                                font.pixelSize: 18
                                font.bold: true
                            }
                        }
                    }
                }

                ColumnLayout {
                    objectName: "clientSection"
                    Layout.fillWidth: true
                    visible: stepModel.hasClient
                    spacing: 6
                    AppText {
                        text: qsTr("ticketPanel.client")
                        font.bold: true
                    }
                    Rectangle {
                        objectName: "clientCard"
                        Layout.fillWidth: true
                        implicitHeight: clientColumn.implicitHeight + 20
                        radius: Theme.cardRadius
                        color: Theme.surface
                        border.width: 1
                        border.color: Theme.fieldBorder
                        ColumnLayout {
                            id: clientColumn
                            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 10 }
                            spacing: 2
                            AppText {
                                objectName: "clientName"
                                Layout.fillWidth: true
                                text: stepModel.clientName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.bold: true
                            }
                            AppText {
                                objectName: "clientPoints"
                                visible: stepModel.clientPointsShown
                                text: I18n.fill(qsTr("loyalty.bonusPointsCount", "", stepModel.clientPoints), {count: stepModel.clientPoints})
                                muted: true
                            }
                        }
                    }
                    AppCheckRow {
                        objectName: "applyClientDiscount"
                        Layout.fillWidth: true
                        visible: stepModel.clientDiscountShown
                        checkable: false
                        checked: stepModel.applyClientDiscount
                        text: I18n.fill(qsTr("ticketPanel.applyClientDiscount"), {percent: stepModel.clientPercentText})
                        description: qsTr("ticketPanel.clientDiscountDesc")
                        onClicked: stepModel.setApplyClientDiscount(!stepModel.applyClientDiscount)
                    }
                    BonusPointsSection {
                        objectName: "bonusSection"
                        Layout.fillWidth: true
                        visible: stepModel.bonusSectionShown
                        compact: step.compact
                        payment: stepModel
                    }
                }

                AppText {
                    text: qsTr("ticketPanel.manualDiscount")
                    font.bold: true
                }
                AppCheckRow {
                    objectName: "manualDiscount"
                    Layout.fillWidth: true
                    visible: stepModel.roleLimit > 0
                    checkable: false
                    checked: stepModel.manualDiscountOn
                    text: qsTr("ticketPanel.enableManualDiscount")
                    description: stepModel.roleLimit >= 100 ? qsTr("ticketPanel.manualDiscountDesc")
                                 : I18n.fill(qsTr("permissions.manualDiscountUpTo"), {limit: stepModel.roleLimitText})
                    onClicked: stepModel.setManualDiscountOn(!stepModel.manualDiscountOn)
                }
                AppText {
                    objectName: "noManualDiscount"
                    Layout.fillWidth: true
                    visible: stepModel.roleLimit <= 0
                    text: qsTr("permissions.noManualDiscount")
                    muted: true
                    wrapMode: Text.WordWrap
                }
                RowLayout {
                    objectName: "manualPercentRow"
                    Layout.fillWidth: true
                    visible: stepModel.manualDiscountOn
                    spacing: 8
                    AppTextField {
                        objectName: "percentField"
                        Layout.preferredWidth: 88
                        text: stepModel.percentText
                        placeholderText: "0"
                        inputMethodHints: Qt.ImhDigitsOnly
                        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                        trailingInset: 14
                        Accessible.name: qsTr("ticketPanel.manualDiscount")
                        onActiveFocusChanged: if (activeFocus) selectAll()
                        onTextEdited: stepModel.setPercentText(text)
                        AppText {
                            x: I18n.rightToLeft ? 10 : parent.width - width - 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: "%"
                            muted: true
                        }
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 6
                        Repeater {
                            model: stepModel.quickPercents
                            AppButton {
                                required property var modelData
                                objectName: "quickPercent" + modelData
                                width: Math.max(72, implicitWidth)
                                variant: stepModel.manualPercent === modelData ? "raised" : "outlined"
                                text: modelData + "%"
                                onClicked: stepModel.quickPercent(modelData)
                            }
                        }
                    }
                }

                AppText {
                    text: qsTr("ticketPanel.printOptions")
                    font.bold: true
                }
                AppCheckRow {
                    objectName: "printReceipt"
                    Layout.fillWidth: true
                    checkable: false
                    checked: stepModel.printReceipt
                    text: qsTr("ticketPanel.printReceipt")
                    onClicked: stepModel.togglePrint()
                }
                Rectangle {
                    objectName: "nonFiscalReason"
                    Layout.fillWidth: true
                    visible: stepModel.nonFiscalReason.length > 0
                    implicitHeight: reasonRow.implicitHeight + 16
                    radius: Theme.controlRadius
                    color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.05)
                    border.width: 1
                    border.color: Theme.error
                    RowLayout {
                        id: reasonRow
                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 10 }
                        spacing: 8
                        Icon {
                            name: "warning"
                            size: 20
                            color: Theme.error
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: stepModel.nonFiscalReason.length > 0 ? qsTr(stepModel.nonFiscalReason) : ""
                            wrapMode: Text.WordWrap
                        }
                    }
                }
                AppCheckRow {
                    objectName: "fiscalReceipt"
                    Layout.fillWidth: true
                    visible: stepModel.fiscalShown
                    checkable: false
                    checked: stepModel.fiscalChoice
                    text: qsTr("ticketPanel.fiscalReceipt")
                    description: step.compact ? "" : qsTr("ticketPanel.fiscalReceiptNote")
                    onClicked: stepModel.toggleFiscal()
                }
            }
        }
    }

    ModernPaymentFooter {
        id: footer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        visible: stepModel.hasTicket
        subtotalText: stepModel.subtotalText
        discountShown: stepModel.discountShown
        discountPercentText: stepModel.discountPercentText
        discountText: stepModel.discountText
        bonusShown: stepModel.bonusShown
        bonusText: stepModel.bonusText
        toPayText: stepModel.toPayText
        canComplete: stepModel.canComplete
        paidOnline: stepModel.paidOnline
        compact: step.compact
        onPay: stepModel.pay()
    }
}
