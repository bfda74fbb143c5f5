import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One payment method: its icon and colour by the fiscal form (cash green banknotes, card blue
// card, anything else an orange gift), the name in at most two lines; the selected one is
// tinted with its colour and framed.
AbstractButton {
    id: button
    property string form: "cash"
    property bool selected: false
    property bool compact: false
    readonly property color tone: form === "cash" ? Theme.positive : (form === "card" ? Theme.info : Theme.warning)
    readonly property string iconName: form === "cash" ? "payments" : (form === "card" ? "credit_card" : "card_giftcard")

    implicitHeight: compact ? 52 : 64
    // A method that may not be chosen now is shown faded.
    opacity: enabled ? 1 : 0.4
    padding: 8
    Accessible.role: Accessible.RadioButton
    Accessible.name: text
    Accessible.checked: selected

    contentItem: RowLayout {
        spacing: 8
        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: button.iconName
            size: button.compact ? 20 : 24
            color: button.tone
        }
        AppText {
            Layout.fillWidth: true
            text: button.text
            textFormat: Text.PlainText
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            font.pixelSize: button.compact ? 14 : 15
            font.bold: button.selected
        }
    }
    background: Rectangle {
        radius: Theme.controlRadius
        color: button.selected ? Qt.rgba(button.tone.r, button.tone.g, button.tone.b, 0.16) : Theme.surface
        border.width: button.selected ? 2 : 1
        border.color: button.selected ? button.tone : Theme.fieldBorder
        opacity: button.down ? 0.8 : 1
    }
}
