import QtQuick
import QtQuick.Controls
import Quenla

// A money field of the shift dialogs: a label, the currency symbol in front, the money input
// filters, a text of exactly "0" cleared on focus, and the field's message under it.
Column {
    id: field
    property string label: ""
    property string helper: ""
    property string currency: ""
    property string errorKey: ""
    property alias text: input.text
    property bool dimmed: false
    // The dialog's controller, which applies the money input filters.
    property QtObject filterSource: null
    signal edited(string text)
    property bool _ready: false
    Component.onCompleted: _ready = true

    spacing: 4

    Label {
        visible: field.label.length > 0
        text: field.label
        font.pixelSize: 14
        color: Theme.onSurface
        opacity: 0.8
    }

    TextField {
        id: input
        objectName: field.objectName + "Input"
        width: field.width
        placeholderText: "0.00"
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        leftPadding: prefix.width + 20
        color: Theme.onSurface
        onActiveFocusChanged: if (activeFocus && text === "0") text = ""
        onTextEdited: {
            if (!field.filterSource) return
            const filtered = field.filterSource.filterMoney(text)
            if (filtered !== text) text = filtered
        }
        onTextChanged: if (field._ready) field.edited(text)

        Label {
            id: prefix
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: field.currency
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: Theme.onSurface
            opacity: field.dimmed ? 0.35 : 0.7
        }
        background: Rectangle {
            implicitHeight: 44
            radius: Theme.controlRadius
            color: "transparent"
            border.width: input.activeFocus ? 2 : 1
            border.color: field.errorKey.length > 0 ? Theme.error : (input.activeFocus ? Theme.accent : Theme.fieldBorder)
        }
    }

    Label {
        width: field.width
        visible: text.length > 0
        text: field.errorKey.length > 0 ? qsTr(field.errorKey) : field.helper
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: field.errorKey.length > 0 ? Theme.error : Theme.onSurface
        opacity: field.errorKey.length > 0 ? 1 : 0.6
    }
}
