import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Opens a cash-register shift: the start sum, or a deposit per active legal entity on a fiscal
// register, and a comment. A tap outside does not close it.
AppDialog {
    id: dialog
    objectName: "openShiftDialog"

    property alias controller: controller

    closePolicy: Popup.CloseOnEscape
    width: Math.min(520, (parent ? parent.width : 520) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 720) - 32)

    OpenShiftController {
        id: controller
        onFinished: dialog.close()
    }

    header: RowLayout {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 10
        Item { width: 10 }
        Label {
            text: controller.allowed ? "\u25B6" : "\u26D4"
            font.pixelSize: 22
            color: controller.allowed ? Theme.accent : Theme.error
            Layout.topMargin: 18
        }
        Label {
            objectName: "openShiftTitle"
            text: controller.allowed ? qsTr("shift.openShift") : qsTr("shift.notAllowedTitle")
            font.pixelSize: 20
            font.bold: true
            color: Theme.onSurface
            elide: Text.ElideRight
            Layout.fillWidth: !controller.fiscal
            Layout.topMargin: 18
        }
        Rectangle {
            visible: controller.allowed && controller.fiscal
            radius: 10
            color: "#2E7D32"
            implicitWidth: fiscalLabel.implicitWidth + 16
            implicitHeight: 22
            Layout.topMargin: 18
            Label {
                id: fiscalLabel
                anchors.centerIn: parent
                text: "\u2261 " + qsTr("shift.fiscal.label")
                font.pixelSize: 12
                color: "white"
            }
        }
        Item { Layout.fillWidth: controller.fiscal; width: 10 }
    }

    contentItem: Flickable {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: body
            width: parent.width
            spacing: 14

            Label {
                visible: !controller.allowed
                width: parent.width
                text: qsTr("permissions.noOpenShift")
                wrapMode: Text.WordWrap
                color: Theme.onSurface
            }

            Label {
                visible: controller.allowed
                width: parent.width
                text: controller.fiscal ? qsTr("shift.fiscal.openInstructions") : qsTr("shift.openShiftInstructions")
                wrapMode: Text.WordWrap
                font.pixelSize: 14
                color: Theme.onSurface
                opacity: 0.8
            }

            Repeater {
                model: controller.allowed ? controller.entities : []
                delegate: Rectangle {
                    id: entityCard
                    required property var modelData
                    width: body.width
                    implicitHeight: entityColumn.implicitHeight + 24
                    radius: Theme.controlRadius
                    color: modelData.hasKey ? Theme.surface : Qt.rgba(0.9, 0.2, 0.2, Theme.dark ? 0.22 : 0.08)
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
                                Label { id: badge; anchors.centerIn: parent; text: entityCard.modelData.badge; color: Theme.onAccent; font.pixelSize: 12; font.bold: true }
                            }
                            Label {
                                width: parent.width - 80
                                text: entityCard.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 15
                                font.bold: true
                                color: Theme.onSurface
                            }
                        }
                        ShiftAmountField {
                            objectName: "entityAmount_" + entityCard.modelData.id
                            visible: entityCard.modelData.hasKey
                            width: parent.width
                            filterSource: controller
                            label: "\u2714 " + qsTr("shift.fiscal.serviceDeposit")
                            currency: controller.currencySymbol
                            errorKey: controller.fieldErrors[String(entityCard.modelData.id)] || ""
                            enabled: !controller.loading
                            Component.onCompleted: text = controller.amount(entityCard.modelData.id)
                            onEdited: (value) => controller.setAmount(entityCard.modelData.id, value)
                        }
                        Label {
                            visible: !entityCard.modelData.hasKey
                            width: parent.width
                            text: "\u26A0 " + I18n.fill(qsTr("shift.fiscal.noCashierKeyWarning"),
                                                        { action: qsTr("shift.fiscal.openShiftAction"), name: controller.staffName })
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: 13
                            color: Theme.error
                        }
                    }
                }
            }

            ShiftAmountField {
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
            }

            Column {
                visible: controller.allowed
                width: parent.width
                spacing: 4
                Label { text: "\u270E " + qsTr("shift.comment"); font.pixelSize: 14; color: Theme.onSurface; opacity: 0.8 }
                TextArea {
                    objectName: "openShiftComment"
                    width: parent.width
                    placeholderText: qsTr("shift.commentOptional")
                    wrapMode: TextEdit.Wrap
                    color: Theme.onSurface
                    enabled: !controller.loading
                    onTextChanged: {
                        if (text.length > 200) text = text.substring(0, 200)
                        else if (lineCount > 2) text = controller.comment
                        else controller.comment = text
                    }
                    background: Rectangle {
                        implicitHeight: 56
                        radius: Theme.controlRadius
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.fieldBorder
                    }
                }
            }
        }
    }

    footer: RowLayout {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 8
        Item { Layout.fillWidth: true }
        AppButton {
            objectName: controller.allowed ? "openShiftCancel" : "openShiftNotAllowedClose"
            variant: "text"
            text: controller.allowed ? qsTr("common.cancel") : qsTr("common.close")
            enabled: !controller.loading
            onClicked: controller.cancel()
            Layout.bottomMargin: 16
        }
        AppButton {
            objectName: "openShiftSubmit"
            visible: controller.allowed
            enabled: !controller.loading
            text: controller.loading ? qsTr("common.opening") : "\u2713 " + qsTr("shift.openShift")
            onClicked: controller.submit()
            Layout.bottomMargin: 16
            Layout.rightMargin: 16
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
    }

    FiscalConflictDialog {
        parent: dialog.parent
        visible: controller.conflictOpen
        onChoice: (answer) => controller.answerConflict(answer)
    }
}
