import QtQuick
import QtQuick.Controls
import Quenla

// A money field of the shift dialogs: a label, the currency symbol at the start, the money input
// filters, a text of exactly "0" cleared on focus, and the field's message under it.
Column {
    id: field
    property string label: ""
    property string labelIcon: ""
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

    Row {
        width: field.width
        visible: field.label.length > 0
        spacing: 4
        Icon {
            visible: field.labelIcon.length > 0
            name: field.labelIcon
            size: 16
            color: Theme.positive
            anchors.verticalCenter: parent.verticalCenter
        }
        AppText {
            width: parent.width - (field.labelIcon.length > 0 ? 20 : 0)
            text: field.label
            wrapMode: Text.WordWrap
        }
    }

    AppTextField {
        id: input
        objectName: field.objectName + "Input"
        width: field.width
        placeholderText: "0.00"
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        hasError: field.errorKey.length > 0
        leadingInset: prefix.implicitWidth + 8
        opacity: field.dimmed ? 0.6 : 1
        onActiveFocusChanged: if (activeFocus && text === "0") text = ""
        onTextEdited: {
            if (!field.filterSource) return
            const filtered = field.filterSource.filterMoney(text)
            if (filtered !== text) text = filtered
        }
        onTextChanged: if (field._ready) field.edited(text)

        AppText {
            id: prefix
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: field.currency
            textFormat: Text.PlainText
            font.pixelSize: 16
            muted: true
        }
    }

    AppText {
        objectName: field.objectName + "Message"
        width: field.width
        visible: text.length > 0
        text: field.errorKey.length > 0 ? qsTr(field.errorKey) : field.helper
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: field.errorKey.length > 0 ? Theme.error : Theme.muted
    }
}
