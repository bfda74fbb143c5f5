import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The phone field: the country's code and dial code in front of the national number, the
// field's label above and its message under it; a tap on the country opens the country picker.
// The caller keeps `fieldState` as its key: it validates the field and reads the full number
// through it.
ColumnLayout {
    id: widget
    property string label: ""
    property alias fieldState: fieldState
    property alias field: input
    spacing: 4

    PhoneInputWidgetState {
        id: fieldState
        onTextChanged: if (input.text !== text) input.text = text
    }

    AppText {
        Layout.fillWidth: true
        text: widget.label
        muted: true
        font.pixelSize: 12
        visible: text.length > 0
    }

    AppTextField {
        id: input
        objectName: "phoneInputField"
        Layout.fillWidth: true
        enabled: fieldState.editable
        inputMethodHints: Qt.ImhDialableCharactersOnly
        placeholderText: fieldState.hint
        hasError: fieldState.errorText.length > 0
        leadingInset: prefix.implicitWidth + 8
        Accessible.name: widget.label
        onTextEdited: fieldState.typed(text)

        // The country: flag, dial code and a separator, on the leading side.
        Row {
            id: prefix
            spacing: 4
            LayoutMirroring.enabled: false
            x: I18n.rightToLeft ? input.width - width - 12 : 12
            anchors.verticalCenter: parent.verticalCenter
            // The country's letters: flag glyphs need a colour-emoji font the till may lack.
            AppText {
                text: fieldState.code
                muted: true
                font.pixelSize: 13
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                objectName: "phoneDialCode"
                text: fieldState.dialCode
                font.pixelSize: 15
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon {
                name: "arrow_drop_down"
                size: 18
                color: Theme.muted
                anchors.verticalCenter: parent.verticalCenter
            }
            Rectangle {
                width: 1
                height: 20
                color: Theme.fieldBorder
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea {
            objectName: "phoneCountryButton"
            x: prefix.x - 8
            width: prefix.width + 8
            height: Math.max(input.height, Theme.touchTarget)
            anchors.verticalCenter: parent.verticalCenter
            cursorShape: Qt.PointingHandCursor
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("phone.selectCountry")
            onClicked: widget.openPicker()
        }
    }

    Component {
        id: pickerSheet
        CountryPickerSheet {}
    }

    // The picker over the whole window; it goes away when it has closed.
    function openPicker() {
        const window = widget.Window.window
        if (!window) return
        const picker = pickerSheet.createObject(window.contentItem, {fieldState: fieldState})
        picker.closed.connect(picker.destroy)
        picker.open()
    }

    AppText {
        objectName: "phoneInputError"
        Layout.fillWidth: true
        text: fieldState.errorText
        textFormat: Text.PlainText
        color: Theme.error
        font.pixelSize: 12
        wrapMode: Text.Wrap
        visible: text.length > 0
    }
}
