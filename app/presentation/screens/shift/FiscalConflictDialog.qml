import QtQuick
import QtQuick.Controls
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

    header: Label {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        text: "\u26A0  " + qsTr("shift.fiscalConflictDialog.title")
        padding: 20
        bottomPadding: 4
        font.pixelSize: 19
        font.bold: true
        color: Theme.onSurface
        wrapMode: Text.WordWrap
    }

    contentItem: Column {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 12
        Label {
            width: parent.width
            text: qsTr("shift.fiscalConflictDialog.message")
            wrapMode: Text.WordWrap
            color: Theme.onSurface
            opacity: 0.85
        }
        Repeater {
            model: [
                { value: "reuse", icon: "\u21BB", tint: "#1E88E5", title: "shift.fiscalConflictDialog.reuseTitle", desc: "shift.fiscalConflictDialog.reuseDesc" },
                { value: "close", icon: "\u2716", tint: "#E53935", title: "shift.fiscalConflictDialog.closeTitle", desc: "shift.fiscalConflictDialog.closeDesc" }
            ]
            delegate: ItemDelegate {
                id: option
                required property var modelData
                property color tint: modelData.tint
                objectName: "conflict_" + modelData.value
                width: parent.width
                padding: 12
                onClicked: dialog.answer(modelData.value)
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: Qt.rgba(option.tint.r, option.tint.g, option.tint.b, 0.12)
                    border.width: 1
                    border.color: option.modelData.tint
                }
                contentItem: Row {
                    spacing: 12
                    Label { text: option.modelData.icon; font.pixelSize: 22; color: option.modelData.tint; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        width: option.availableWidth - 70
                        Label { width: parent.width; text: qsTr(option.modelData.title); font.bold: true; wrapMode: Text.WordWrap; color: Theme.onSurface }
                        Label { width: parent.width; text: qsTr(option.modelData.desc); font.pixelSize: 13; wrapMode: Text.WordWrap; color: Theme.onSurface; opacity: 0.75 }
                    }
                    Label { text: I18n.rightToLeft ? "\u2039" : "\u203A"; font.pixelSize: 22; color: Theme.onSurface; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }

    footer: Item {
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true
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
