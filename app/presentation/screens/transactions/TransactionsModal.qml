import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Records a collection, an expense or an income of the cash register: the type tabs, the amount,
// the category, the accounts (the drawer is one of them), fiscalisation through the drawer of a
// fiscal register, and a comment. A tap outside closes it.
AppDialog {
    id: dialog
    objectName: "transactionsModal"

    property alias controller: controller

    width: Math.min(500, (parent ? parent.width : 500) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 720) * 0.85)

    TransactionsModalController {
        id: controller
        onFinished: dialog.close()
    }

    header: RowLayout {
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.topMargin: 16
            spacing: 2
            AppText {
                objectName: "transactionsTitle"
                Layout.fillWidth: true
                text: qsTr("transactions.title")
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
            }
            AppText {
                Layout.fillWidth: true
                text: qsTr("transactions.subtitle")
                muted: true
                wrapMode: Text.WordWrap
                font.pixelSize: 13
            }
        }
        IconButton {
            objectName: "transactionsClose"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 6
            Layout.rightMargin: 6
            iconName: "close"
            Accessible.name: qsTr("common.close")
            onClicked: controller.cancel()
        }
    }

    contentItem: StackLayout {
        implicitHeight: controller.view === TransactionsModalController.Form ? form.implicitHeight : 220
        currentIndex: controller.view === TransactionsModalController.Loading ? 0
                    : controller.view === TransactionsModalController.LoadError ? 1 : 2

        LoadingView { objectName: "transactionsLoading" }

        ErrorView {
            objectName: "transactionsLoadError"
            message: qsTr("transactions.loadError") + "\n" + controller.loadError.split("\n").slice(0, 3).join("\n")
            onAction: controller.retry()
        }

        ScrollArea {
            id: form
            implicitHeight: body.implicitHeight
            contentHeight: body.implicitHeight

            Column {
                id: body
                width: form.width
                spacing: 14

                // Operations like it may have been recorded: the cashier says which one this is, or a new one.
                Rectangle {
                    objectName: "transactionsLikeQuestion"
                    visible: controller.likeQuestion !== ""
                    width: parent.width
                    height: visible ? likeColumn.implicitHeight + 24 : 0
                    radius: Theme.cardRadius
                    color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, Theme.dark ? 0.2 : 0.1)
                    border.color: Theme.warning
                    Column {
                        id: likeColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 10
                        AppText {
                            width: parent.width
                            text: controller.likeQuestion
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                        }
                        // One answer for each operation it may be, oldest first; named when
                        // there are several (the question names a single one).
                        Repeater {
                            model: controller.likeOperations
                            delegate: Flow {
                                id: likeRow
                                required property int index
                                required property var modelData
                                width: likeColumn.width
                                spacing: 8
                                AppText {
                                    visible: controller.likeOperations.length > 1
                                    width: likeRow.width
                                    text: likeRow.modelData.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                }
                                AppButton {
                                    objectName: "transactionsLikeSame_" + likeRow.index
                                    text: qsTr("transactions.likeSame")
                                    onClicked: controller.answerSame(likeRow.index)
                                }
                            }
                        }
                        AppButton {
                            objectName: "transactionsLikeNew"
                            variant: "outlined"
                            text: qsTr("transactions.likeNew")
                            onClicked: controller.answerNew()
                        }
                    }
                }

                // Type tabs.
                Rectangle {
                    width: parent.width
                    height: 44
                    radius: Theme.controlRadius
                    color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.06)
                    Row {
                        id: tabs
                        anchors.fill: parent
                        anchors.margins: 3
                        Repeater {
                            model: [qsTr("transactions.collection"), qsTr("transactions.expense"), qsTr("transactions.income")]
                            delegate: AbstractButton {
                                id: tab
                                required property int index
                                required property string modelData
                                objectName: "transactionsType" + index
                                width: tabs.width / 3
                                height: tabs.height
                                checked: controller.type === index
                                Accessible.role: Accessible.PageTab
                                Accessible.name: modelData
                                onClicked: controller.selectType(index)
                                background: Rectangle {
                                    radius: Theme.controlRadius - 2
                                    color: tab.checked ? Theme.accent : "transparent"
                                }
                                contentItem: Text {
                                    textFormat: Text.PlainText
                                    text: tab.modelData
                                    color: tab.checked ? Theme.onAccent : Theme.onSurface
                                    font.pixelSize: 14
                                    font.bold: tab.checked
                                    elide: Text.ElideRight
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    leftPadding: 4
                                    rightPadding: 4
                                }
                            }
                        }
                    }
                }

                // Amount.
                ShiftAmountField {
                    objectName: "transactionsAmount"
                    width: parent.width
                    filterSource: controller
                    label: qsTr("transactions.amount")
                    currency: controller.currencySymbol
                    enabled: !controller.submitting
                    Component.onCompleted: text = controller.amount
                    onEdited: (value) => controller.amount = value
                }

                // Category: expenses and income only.
                Column {
                    visible: controller.showCategory
                    width: parent.width
                    spacing: 4
                    AppText { width: parent.width; text: qsTr("transactions.category") }
                    AppComboBox {
                        objectName: "transactionsCategory"
                        width: parent.width
                        enabled: controller.categoryItems.length > 0 && !controller.submitting
                        model: controller.categoryItems
                        textRole: "name"
                        currentIndex: controller.categoryIndex
                        displayText: controller.categoryItems.length === 0 ? qsTr("transactions.noCategories")
                                   : currentIndex < 0 ? qsTr("transactions.selectCategory") : currentText
                        onActivated: (index) => controller.chooseCategory(index)
                    }
                    AppText {
                        objectName: "transactionsCategoryWarning"
                        visible: controller.categoryItems.length === 0
                        width: parent.width
                        text: qsTr("transactions.loadCategoriesError")
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: Theme.warning
                    }
                }

                // The drawer of this register as the fixed source of a collection.
                Column {
                    visible: controller.type === 0
                    width: parent.width
                    spacing: 4
                    AppText { width: parent.width; text: qsTr("transactions.cashRegisterSource") }
                    Rectangle {
                        width: parent.width
                        height: 48
                        radius: Theme.controlRadius
                        color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.06)
                        border.width: 1
                        border.color: Theme.fieldBorder
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            spacing: 8
                            Icon { name: "point_of_sale"; size: 20; color: Theme.muted }
                            AppText {
                                objectName: "transactionsRegisterName"
                                Layout.fillWidth: true
                                text: controller.registerName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                            }
                            Icon { name: "lock"; size: 18; color: Theme.muted }
                        }
                    }
                }

                // The paying account of an expense, the receiving one of an income or a collection.
                Column {
                    width: parent.width
                    spacing: 4
                    AppText {
                        width: parent.width
                        text: controller.type === 1 ? qsTr("transactions.fromAccount") : qsTr("transactions.toAccount")
                    }
                    AppComboBox {
                        objectName: "transactionsAccount"
                        width: parent.width
                        enabled: controller.accountItems.length > 0 && !controller.submitting
                        model: controller.accountItems
                        textRole: "name"
                        currentIndex: controller.accountIndex
                        displayText: controller.accountItems.length === 0 ? qsTr("transactions.noAccounts")
                                   : currentIndex >= 0 ? currentText
                                   : controller.type === 1 ? qsTr("transactions.selectFromAccount")
                                   : qsTr("transactions.selectToAccount")
                        onActivated: (index) => controller.chooseAccount(index)
                    }
                    AppText {
                        objectName: "transactionsAccountWarning"
                        visible: controller.accountItems.length === 0
                        width: parent.width
                        text: qsTr("transactions.loadAccountsError")
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: Theme.warning
                    }
                }

                // Fiscalisation: only through the drawer of a fiscal register.
                AppCheckRow {
                    objectName: "transactionsFiscalization"
                    visible: controller.showFiscalization
                    width: parent.width
                    text: qsTr("transactions.fiscalization")
                    description: qsTr("transactions.fiscalizationDesc")
                    checked: controller.fiscalization
                    enabled: !controller.submitting
                    onToggled: controller.setFiscalization(checked)
                }

                Column {
                    visible: controller.showOrganization
                    width: parent.width
                    spacing: 4
                    AppText { width: parent.width; text: qsTr("transactions.organization") }
                    AppComboBox {
                        objectName: "transactionsOrganization"
                        width: parent.width
                        enabled: !controller.submitting
                        model: controller.organizationItems
                        textRole: "name"
                        currentIndex: controller.organizationIndex
                        displayText: currentIndex < 0 ? qsTr("transactions.selectOrganization") : currentText
                        onActivated: (index) => controller.chooseOrganization(index)
                    }
                }

                Column {
                    width: parent.width
                    spacing: 4
                    AppText { width: parent.width; text: qsTr("transactions.comment") }
                    AppTextArea {
                        objectName: "transactionsComment"
                        width: parent.width
                        placeholderText: qsTr("transactions.commentHint")
                        enabled: !controller.submitting
                        onTextChanged: {
                            if (lineCount > 3) text = controller.comment
                            else controller.comment = text
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "transactionsCreate"
            enabled: controller.view === TransactionsModalController.Form && controller.likeQuestion === ""
            text: controller.submitting ? "" : qsTr("transactions.create")
            Accessible.name: qsTr("transactions.create")
            implicitWidth: Math.max(implicitContentWidth + leftPadding + rightPadding, 120)
            onClicked: controller.submit()
            BusyIndicator {
                visible: controller.submitting
                running: controller.submitting
                width: 22
                height: 22
                anchors.centerIn: parent
            }
        }
        AppButton {
            objectName: "transactionsCancel"
            variant: "text"
            text: qsTr("common.cancel")
            enabled: !controller.submitting
            onClicked: controller.cancel()
        }
    }
}
