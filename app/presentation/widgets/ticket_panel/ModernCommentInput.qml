import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The ticket comment: stored on the done key or the check mark, never on losing focus.
Rectangle {
    id: box
    objectName: "orderComment"
    property ModernCommentInputController input

    implicitHeight: 48
    radius: Theme.controlRadius
    color: Theme.surface
    border.width: 1
    border.color: field.activeFocus ? Theme.accent : Theme.fieldBorder

    Connections {
        target: box.input
        function onChanged() { if (field.text !== box.input.text) field.text = box.input.text }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 4
        spacing: 6
        Icon {
            name: "comment"
            size: 20
            color: field.text.length > 0 ? Theme.accentText : Theme.muted
        }
        TextField {
            id: field
            objectName: "orderCommentField"
            Layout.fillWidth: true
            Layout.fillHeight: true  // the whole box takes the tap
            verticalAlignment: TextInput.AlignVCenter
            text: box.input ? box.input.text : ""
            enabled: box.input ? !box.input.saving : false
            placeholderText: qsTr("ticketPanel.commentPlaceholder")
            placeholderTextColor: Theme.muted
            color: Theme.onSurface
            background: null
            EnterKey.type: Qt.EnterKeyDone
            onPressed: if (box.input) box.input.tapped()
            onTextEdited: if (box.input) box.input.text = text
            onAccepted: if (box.input) box.input.save()
        }
        IconButton {
            objectName: "orderCommentSave"
            visible: box.input ? box.input.editing && !box.input.saving : false
            Accessible.name: qsTr("common.save")
            iconName: "check"
            iconSize: 22
            iconColor: Theme.accentText
            onClicked: box.input.save()
        }
        BusyIndicator {
            objectName: "orderCommentSaving"
            visible: box.input ? box.input.saving : false
            running: visible
            implicitWidth: 28
            implicitHeight: 28
        }
    }
}
