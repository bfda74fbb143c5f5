import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Closes one fiscal shift left open by the force close, with its end amount and a Z report,
// or skips it. A tap outside does not close it.
AppDialog {
    id: dialog
    objectName: "fiscalShiftCloseDialog"

    property FiscalShiftCloseController controller: null
    readonly property bool closing: controller ? controller.closing : false
    property bool _answered: false

    signal answered(bool closed)

    function answer(closed) {
        if (_answered) return
        _answered = true
        answered(closed)
        close()
    }

    closePolicy: Popup.NoAutoClose

    Connections {
        target: dialog.controller
        function onFinished(closed) { dialog.answer(closed) }
    }

    header: ColumnLayout {
        spacing: 2
        RowLayout {
            Layout.topMargin: 20
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 10
            Icon { name: "receipt_long"; size: 22 }
            AppText {
                Layout.fillWidth: true
                text: qsTr("lock.closeFiscalShift")
                font.pixelSize: 20
                font.bold: true
                wrapMode: Text.WordWrap
            }
        }
        AppText {
            objectName: "fiscalShiftPosition"
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            visible: dialog.controller ? dialog.controller.total > 1 : false
            text: dialog.controller ? dialog.controller.position + " / " + dialog.controller.total : ""
            font.pixelSize: 13
            muted: true
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: facts.implicitHeight + 24
            radius: Theme.controlRadius
            color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.05)
            GridLayout {
                id: facts
                x: 12
                y: 12
                width: parent.width - 24
                columns: 2
                rowSpacing: 6
                AppText { text: qsTr("lock.cashRegister"); muted: true }
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: dialog.controller ? dialog.controller.cashRegisterName : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.onSurface
                }
                AppText { text: qsTr("lock.openedAt"); muted: true }
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: dialog.controller ? dialog.controller.openedAt : ""
                    textFormat: Text.PlainText
                    color: Theme.onSurface
                }
                AppText { text: qsTr("lock.startAmount"); muted: true }
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: dialog.controller ? dialog.controller.startAmount : ""
                    color: Theme.onSurface
                }
            }
        }

        AppText { Layout.fillWidth: true; text: qsTr("lock.endAmount"); font.pixelSize: 13 }
        AppTextField {
            id: amount
            objectName: "fiscalShiftAmount"
            Layout.fillWidth: true
            enabled: !dialog.closing
            placeholderText: qsTr("lock.enterAmount")
            leadingInset: 28
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            text: dialog.controller ? dialog.controller.amountText : ""
            onTextEdited: if (dialog.controller) dialog.controller.amountText = text
            Icon {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "payments"
                color: Theme.muted
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Icon { name: "info"; size: 16; color: Theme.muted; Layout.alignment: Qt.AlignTop }
            AppText {
                Layout.fillWidth: true
                text: qsTr("lock.zReportWillBeSent")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                muted: true
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            id: closeButton
            objectName: "fiscalShiftClose"
            enabled: !dialog.closing
            tone: "positive"
            text: dialog.closing ? "" : qsTr("lock.closeAndSendZReport")
            onClicked: if (dialog.controller) dialog.controller.submit()
            BusyIndicator {
                anchors.centerIn: parent
                width: 22
                height: 22
                visible: dialog.closing
                running: visible
            }
        }
        AppButton {
            objectName: "fiscalShiftSkip"
            variant: "text"
            enabled: !dialog.closing
            text: qsTr("common.skip")
            onClicked: dialog.controller ? dialog.controller.skip() : dialog.answer(false)
        }
    }
}
