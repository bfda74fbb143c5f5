import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Opens a cash-register shift: the start sum, or a deposit per active legal entity on a fiscal
// register, and a comment. A tap outside does not close it, nor Escape while the shift is being
// opened.
AppDialog {
    id: dialog
    objectName: "openShiftDialog"

    property alias controller: controller

    closePolicy: controller.loading ? Popup.NoAutoClose : Popup.CloseOnEscape
    width: Math.min(520, (parent ? parent.width : 520) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 720) - 32)

    OpenShiftController {
        id: controller
        onFinished: dialog.close()
    }

    header: RowLayout {
        spacing: 10
        Item { implicitWidth: 10 }
        Icon {
            name: controller.allowed ? "play_circle" : "block"
            size: 24
            color: controller.allowed ? Theme.accentText : Theme.error
            Layout.topMargin: 18
        }
        AppText {
            objectName: "openShiftTitle"
            text: controller.allowed ? qsTr("shift.openShift") : qsTr("shift.notAllowedTitle")
            font.pixelSize: 20
            font.bold: true
            elide: Text.ElideRight
            Layout.fillWidth: !controller.fiscal
            Layout.topMargin: 18
        }
        StatusBadge {
            visible: controller.allowed && controller.fiscal
            icon: "receipt_long"
            text: qsTr("shift.fiscal.label")
            ink: Theme.positive
            Layout.topMargin: 18
        }
        Item { Layout.fillWidth: controller.fiscal; implicitWidth: 10 }
    }

    contentItem: ScrollArea {
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight

        Column {
            id: body
            width: parent.width
            spacing: 14

            AppText {
                visible: !controller.allowed
                width: parent.width
                text: qsTr("permissions.noOpenShift")
                wrapMode: Text.WordWrap
            }

            AppText {
                visible: controller.allowed
                width: parent.width
                text: controller.fiscal ? qsTr("shift.fiscal.openInstructions") : qsTr("shift.openShiftInstructions")
                wrapMode: Text.WordWrap
                muted: true
            }

            Repeater {
                model: controller.allowed ? controller.entities : []
                delegate: Rectangle {
                    id: entityCard
                    required property var modelData
                    width: body.width
                    implicitHeight: entityColumn.implicitHeight + 24
                    radius: Theme.controlRadius
                    color: modelData.hasKey ? Theme.surface : Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, Theme.dark ? 0.14 : 0.06)
                    border.width: 1
                    border.color: modelData.hasKey ? Theme.fieldBorder : Theme.error

                    Column {
                        id: entityColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 8
                        Row {
                            width: parent.width
                            spacing: 8
                            Rectangle {
                                radius: 6
                                color: Theme.accent
                                width: badge.implicitWidth + 12
                                height: 22
                                Label { id: badge; textFormat: Text.PlainText; anchors.centerIn: parent; text: entityCard.modelData.badge; color: Theme.onAccent; font.pixelSize: 12; font.bold: true }
                            }
                            AppText {
                                width: parent.width - 80
                                text: entityCard.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 15
                                font.bold: true
                            }
                        }
                        ShiftAmountField {
                            objectName: "entityAmount_" + entityCard.modelData.id
                            visible: entityCard.modelData.hasKey
                            width: parent.width
                            filterSource: controller
                            labelIcon: "check_circle"
                            label: qsTr("shift.fiscal.serviceDeposit")
                            currency: controller.currencySymbol
                            errorKey: controller.fieldErrors[String(entityCard.modelData.id)] || ""
                            enabled: !controller.loading
                            Component.onCompleted: text = controller.amount(entityCard.modelData.id)
                            onEdited: (value) => controller.setAmount(entityCard.modelData.id, value)
                        }
                        Row {
                            visible: !entityCard.modelData.hasKey
                            width: parent.width
                            spacing: 6
                            Icon { name: "warning"; size: 18; color: Theme.error }
                            AppText {
                                width: parent.width - 24
                                text: I18n.fill(qsTr("shift.fiscal.noCashierKeyWarning"),
                                                { action: qsTr("shift.fiscal.openShiftAction"), name: controller.staffName })
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.pixelSize: 13
                                color: Theme.error
                            }
                        }
                    }
                }
            }

            ShiftAmountField {
                id: startField
                objectName: "startSum"
                visible: controller.allowed && controller.showStartSum
                width: parent.width
                filterSource: controller
                label: qsTr("shift.startingCash")
                helper: qsTr("shift.startingCashHelper")
                currency: controller.currencySymbol
                errorKey: controller.fieldErrors["startSum"] || ""
                enabled: !controller.loading
                text: "0"
                onEdited: (value) => controller.startSum = value
                // The last close's count, while the cashier has typed nothing.
                Connections {
                    target: controller
                    function onStartSumSuggested(text) {
                        if (startField.text === "0") startField.text = text
                    }
                }
            }

            Column {
                visible: controller.allowed
                width: parent.width
                spacing: 4
                Row {
                    width: parent.width
                    spacing: 4
                    Icon { name: "edit_note"; size: 18; color: Theme.muted }
                    AppText { width: parent.width - 22; text: qsTr("shift.comment") }
                }
                AppTextArea {
                    objectName: "openShiftComment"
                    width: parent.width
                    placeholderText: qsTr("shift.commentOptional")
                    enabled: !controller.loading
                    onTextChanged: {
                        if (text.length > 200) text = text.substring(0, 200)
                        else if (lineCount > 2) text = controller.comment
                        else controller.comment = text
                    }
                }
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "openShiftSubmit"
            visible: controller.allowed
            enabled: !controller.loading
            iconName: controller.loading ? "" : "check"
            text: controller.loading ? qsTr("common.opening") : qsTr("shift.openShift")
            onClicked: controller.submit()
            BusyIndicator {
                visible: controller.loading
                running: controller.loading
                width: 20
                height: 20
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        AppButton {
            objectName: controller.allowed ? "openShiftCancel" : "openShiftNotAllowedClose"
            variant: "text"
            text: controller.allowed ? qsTr("common.cancel") : qsTr("common.close")
            enabled: !controller.loading
            onClicked: controller.cancel()
        }
    }

    FiscalConflictDialog {
        parent: dialog.parent
        visible: controller.conflictOpen
        onChoice: (answer) => controller.answerConflict(answer)
    }
}
