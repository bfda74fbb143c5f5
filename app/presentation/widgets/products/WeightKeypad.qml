import QtQuick
import QtQuick.Layouts
import Quenla

// The number pad of the weight dialog: 1-9, then ".", "0" and backspace. A digit or the point
// goes to `digit`; backspace removes one character, a long press on it clears the field.
GridLayout {
    id: pad
    signal digit(string key)
    signal backspace()
    signal clear()

    columns: 3
    rowSpacing: 8
    columnSpacing: 8
    LayoutMirroring.enabled: false  // digits keep their places in every language

    LayoutRepeater {
        model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "0"]
        delegate: WeightKey {
            required property string modelData
            objectName: "weightKey_" + modelData
            label: modelData
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: pad.digit(modelData)
        }
    }
    WeightKey {
        objectName: "weightKey_backspace"
        label: qsTr("products.weightBackspace")
        iconName: "backspace"
        functionKey: true
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        onClicked: pad.backspace()
        onPressAndHold: pad.clear()
    }
}
