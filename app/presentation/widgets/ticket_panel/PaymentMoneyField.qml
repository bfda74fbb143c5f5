import QtQuick
import QtQuick.Controls
import Quenla

// An amount field of the payment step: the currency sign in front, the money filters (a comma
// becomes a point, two decimals at most), the whole text selected when it takes focus, and an
// optional clear button at the end.
AppTextField {
    id: field
    property string currency: ""
    property bool clearable: false
    // Gives the filtered text; the step's model.
    property var filterSource
    signal edited(string text)

    inputMethodHints: Qt.ImhFormattedNumbersOnly
    leadingInset: sign.implicitWidth + 6
    trailingInset: clearable ? 36 : 0
    Accessible.name: placeholderText
    onActiveFocusChanged: if (activeFocus) selectAll()
    onTextEdited: {
        const filtered = filterSource ? filterSource.filterMoney(text) : text
        if (filtered !== text) text = filtered
        field.edited(text)
    }

    AppText {
        id: sign
        x: I18n.rightToLeft ? field.width - width - 12 : 12
        anchors.verticalCenter: parent.verticalCenter
        text: field.currency + " "
        textFormat: Text.PlainText
        font.pixelSize: 15
        muted: true
    }
    IconButton {
        objectName: field.objectName + "Clear"
        visible: field.clearable && field.text.length > 0
        x: I18n.rightToLeft ? 0 : field.width - width
        anchors.verticalCenter: parent.verticalCenter
        iconName: "close"
        Accessible.name: qsTr("common.clear")
        onClicked: {
            field.text = ""
            field.edited("")
        }
    }
}
