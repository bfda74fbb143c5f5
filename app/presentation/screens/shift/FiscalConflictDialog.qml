import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A fiscal shift is already open on the tax server: take it over, or close the shift.
AppDialog {
    id: dialog
    objectName: "fiscalConflictDialog"
    signal choice(string answer)
    property bool answered: false

    closePolicy: Popup.NoAutoClose
    width: Math.min(460, (parent ? parent.width : 460) - 32)
    onAboutToShow: answered = false
    onClosed: if (!answered) { answered = true; choice("cancel") }

    function answer(value) {
        answered = true
        choice(value)
    }

    header: RowLayout {
        spacing: 10
        Icon {
            name: "warning"
            size: 24
            color: Theme.warning
            Layout.leftMargin: 20
            Layout.topMargin: 20
            Layout.alignment: Qt.AlignTop
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.rightMargin: 20
            text: qsTr("shift.fiscalConflictDialog.title")
            font.pixelSize: 19
            font.bold: true
            wrapMode: Text.WordWrap
        }
    }

    contentItem: Column {
        spacing: 12
        AppText {
            width: parent.width
            text: qsTr("shift.fiscalConflictDialog.message")
            wrapMode: Text.WordWrap
        }
        Repeater {
            model: [
                { value: "reuse", icon: "sync", title: "shift.fiscalConflictDialog.reuseTitle", desc: "shift.fiscalConflictDialog.reuseDesc" },
                { value: "close", icon: "cancel", title: "shift.fiscalConflictDialog.closeTitle", desc: "shift.fiscalConflictDialog.closeDesc" }
            ]
            delegate: ItemDelegate {
                id: option
                required property var modelData
                property color tint: modelData.value === "reuse" ? Theme.info : Theme.error
                objectName: "conflict_" + modelData.value
                width: parent.width
                padding: 12
                onClicked: dialog.answer(modelData.value)
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: Qt.rgba(option.tint.r, option.tint.g, option.tint.b, 0.12)
                    border.width: 1
                    border.color: option.tint
                }
                contentItem: Row {
                    spacing: 12
                    Icon { name: option.modelData.icon; size: 24; color: option.tint; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        width: option.availableWidth - 72
                        AppText { width: parent.width; text: qsTr(option.modelData.title); font.bold: true; wrapMode: Text.WordWrap }
                        AppText { width: parent.width; text: qsTr(option.modelData.desc); font.pixelSize: 13; wrapMode: Text.WordWrap; muted: true }
                    }
                    Icon { name: "chevron_right"; flipInRightToLeft: true; size: 24; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }

    footer: Item {
        implicitHeight: cancel.implicitHeight + 24
        AppButton {
            id: cancel
            objectName: "conflictCancel"
            anchors.centerIn: parent
            variant: "text"
            text: qsTr("common.cancel")
            onClicked: dialog.answer("cancel")
        }
    }
}
