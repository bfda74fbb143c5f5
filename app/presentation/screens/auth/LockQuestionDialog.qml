import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The confirmation of logout (from the lock screen or the more tab) or of the force close of all
// staff shifts; a tap outside cancels.
AppDialog {
    id: dialog
    objectName: "lockQuestionDialog"

    // "logout", "menuLogout" or "forceLogoutAll"
    property string kind: "logout"
    readonly property bool menu: kind === "menuLogout"
    readonly property bool logout: kind === "logout" || menu
    // The register's shift the logout leaves open; empty when none.
    property string shiftRegister: ""
    property string shiftNumber: ""
    property bool _answered: false

    signal answered(bool yes)

    function answer(yes) {
        if (_answered) return
        _answered = true
        answered(yes)
        close()
    }

    onClosed: answer(false)

    header: RowLayout {
        spacing: 10
        Icon {
            Layout.leftMargin: 20
            Layout.topMargin: 20
            name: dialog.logout ? "logout" : "group_off"
            flipInRightToLeft: dialog.logout
            size: 22
            color: dialog.menu ? Theme.error : dialog.logout ? Theme.onSurface : Theme.warning
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.rightMargin: 20
            text: dialog.logout ? qsTr("auth.logout") : qsTr("lock.forceLogoutAll")
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.WordWrap
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        AppText {
            Layout.fillWidth: true
            text: dialog.menu ? qsTr("more.logoutConfirm")
                              : dialog.logout ? qsTr("lock.logoutConfirm") : qsTr("lock.forceLogoutAllConfirm")
            wrapMode: Text.Wrap
            font.pixelSize: 15
        }
        // The shift stays open at the back office: the next login on this till takes it again.
        ShiftNoticeCard {
            objectName: "logoutShiftOpen"
            Layout.fillWidth: true
            visible: dialog.logout && dialog.shiftNumber.length > 0
            tint: Theme.warning
            icon: "schedule"
            title: I18n.fill(qsTr("lock.logoutShiftOpenTitle"), {register: dialog.shiftRegister, number: dialog.shiftNumber})
            text: qsTr("lock.logoutShiftOpenHint")
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "questionConfirm"
            text: dialog.logout ? qsTr("auth.logout") : qsTr("lock.forceLogoutAll")
            tone: dialog.menu ? "danger" : dialog.logout ? "accent" : "warning"
            onClicked: dialog.answer(true)
        }
        AppButton {
            objectName: "questionCancel"
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.answer(false)
        }
    }
}
