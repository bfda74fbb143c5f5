import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The confirmation of logout or of the force close of all staff shifts; a tap outside cancels.
AppDialog {
    id: dialog
    objectName: "lockQuestionDialog"

    // "logout" or "forceLogoutAll"
    property string kind: "logout"
    readonly property bool logout: kind === "logout"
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
        Label {
            Layout.leftMargin: 20
            Layout.topMargin: 20
            text: dialog.logout ? "\u23CF" : "\u2297"
            font.pixelSize: 20
            color: dialog.logout ? Theme.onSurface : "#EF6C00"
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.rightMargin: 20
            text: dialog.logout ? qsTr("auth.logout") : qsTr("lock.forceLogoutAll")
            font.pixelSize: 20
            font.bold: true
            elide: Text.ElideRight
            color: Theme.onSurface
        }
    }

    contentItem: Label {
        text: dialog.logout ? qsTr("lock.logoutConfirm") : qsTr("lock.forceLogoutAllConfirm")
        wrapMode: Text.Wrap
        font.pixelSize: 15
        color: Theme.onSurface
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AppButton {
            objectName: "questionCancel"
            Layout.bottomMargin: 16
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.answer(false)
        }
        AppButton {
            objectName: "questionConfirm"
            Layout.bottomMargin: 16
            Layout.rightMargin: 16
            text: dialog.logout ? qsTr("auth.logout") : qsTr("lock.forceLogoutAll")
            background: Rectangle {
                implicitWidth: 96
                implicitHeight: 44
                radius: Theme.controlRadius
                color: dialog.logout ? Theme.accent : "#EF6C00"
            }
            onClicked: dialog.answer(true)
        }
    }
}
