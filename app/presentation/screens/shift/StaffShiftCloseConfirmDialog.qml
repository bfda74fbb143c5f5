import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Asks before a colleague's staff shift is closed; tapping away answers no.
AppDialog {
    id: dialog
    objectName: "staffShiftCloseConfirm"
    property string name: ""
    property bool answered: false
    signal answer(bool confirmed)

    width: Math.min(420, (parent ? parent.width : 420) - 32)
    onAboutToShow: answered = false
    onClosed: if (!answered) { answered = true; answer(false) }

    function reply(confirmed) {
        answered = true
        answer(confirmed)
    }

    header: RowLayout {
        spacing: 10
        Icon {
            name: "warning"
            size: 24
            color: Theme.error
            Layout.leftMargin: 20
            Layout.topMargin: 20
            Layout.alignment: Qt.AlignTop
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.rightMargin: 20
            text: qsTr("staffShifts.closeConfirmTitle")
            font.pixelSize: 19
            font.bold: true
            wrapMode: Text.WordWrap
            color: Theme.error
        }
    }
    contentItem: AppText {
        text: I18n.fill(qsTr("staffShifts.closeConfirmMessage"), { name: dialog.name })
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
    }
    footer: DialogButtons {
        AppButton {
            objectName: "staffShiftConfirmClose"
            tone: "danger"
            text: qsTr("staffShifts.closeShift")
            onClicked: dialog.reply(true)
        }
        AppButton {
            objectName: "staffShiftConfirmCancel"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.reply(false)
        }
    }
}
