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

    header: Label {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        text: "\u26A0  " + qsTr("staffShifts.closeConfirmTitle")
        padding: 20
        bottomPadding: 4
        font.pixelSize: 19
        font.bold: true
        color: Theme.error
        wrapMode: Text.WordWrap
    }
    contentItem: Label {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        text: I18n.fill(qsTr("staffShifts.closeConfirmMessage"), { name: dialog.name })
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Theme.onSurface
    }
    footer: RowLayout {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        Item { Layout.fillWidth: true }
        AppButton {
            objectName: "staffShiftConfirmCancel"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.reply(false)
            Layout.bottomMargin: 16
        }
        AppButton {
            id: confirm
            objectName: "staffShiftConfirmClose"
            text: qsTr("staffShifts.closeShift")
            onClicked: dialog.reply(true)
            Layout.bottomMargin: 16
            Layout.rightMargin: 16
            background: Rectangle { implicitHeight: 44; radius: Theme.controlRadius; color: "#E53935"; opacity: confirm.down ? 0.8 : 1 }
        }
    }
}
