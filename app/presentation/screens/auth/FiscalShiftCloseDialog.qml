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
    readonly property color green: "#2E7D32"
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
            Label { text: "\u25A4"; font.pixelSize: 20; color: Theme.onSurface }
            Label {
                Layout.fillWidth: true
                text: qsTr("lock.closeFiscalShift")
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                color: Theme.onSurface
            }
        }
        Label {
            objectName: "fiscalShiftPosition"
            Layout.leftMargin: 20
            visible: dialog.controller ? dialog.controller.total > 1 : false
            text: dialog.controller ? dialog.controller.position + " / " + dialog.controller.total : ""
            font.pixelSize: 13
            color: Theme.onSurface
            opacity: 0.7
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
                Label { text: qsTr("lock.cashRegister"); color: Theme.onSurface; opacity: 0.7 }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: dialog.controller ? dialog.controller.cashRegisterName : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.onSurface
                }
                Label { text: qsTr("lock.openedAt"); color: Theme.onSurface; opacity: 0.7 }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: dialog.controller ? dialog.controller.openedAt : ""
                    textFormat: Text.PlainText
                    color: Theme.onSurface
                }
                Label { text: qsTr("lock.startAmount"); color: Theme.onSurface; opacity: 0.7 }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: dialog.controller ? dialog.controller.startAmount : ""
                    color: Theme.onSurface
                }
            }
        }

        Label { text: qsTr("lock.endAmount"); font.pixelSize: 13; color: Theme.onSurface }
        TextField {
            id: amount
            objectName: "fiscalShiftAmount"
            Layout.fillWidth: true
            enabled: !dialog.closing
            placeholderText: qsTr("lock.enterAmount")
            leftPadding: 36
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            text: dialog.controller ? dialog.controller.amountText : ""
            onTextEdited: if (dialog.controller) dialog.controller.amountText = text
            color: Theme.onSurface
            placeholderTextColor: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.45)
            Label {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                text: "\u00A4"
                font.pixelSize: 16
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Label { text: "\u24D8"; color: Theme.onSurface; opacity: 0.6 }
            Label {
                Layout.fillWidth: true
                text: qsTr("lock.zReportWillBeSent")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.onSurface
                opacity: 0.6
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AppButton {
            objectName: "fiscalShiftSkip"
            Layout.bottomMargin: 16
            variant: "text"
            enabled: !dialog.closing
            text: qsTr("common.skip")
            onClicked: dialog.controller ? dialog.controller.skip() : dialog.answer(false)
        }
        AppButton {
            id: closeButton
            objectName: "fiscalShiftClose"
            Layout.bottomMargin: 16
            Layout.rightMargin: 16
            enabled: !dialog.closing
            text: dialog.closing ? "" : qsTr("lock.closeAndSendZReport")
            background: Rectangle {
                implicitWidth: 96
                implicitHeight: 44
                radius: Theme.controlRadius
                color: dialog.closing ? "#9E9E9E" : dialog.green
            }
            onClicked: if (dialog.controller) dialog.controller.submit()
            BusyIndicator {
                anchors.centerIn: parent
                width: 22
                height: 22
                visible: dialog.closing
                running: visible
            }
        }
    }
}
