import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quenla

// The on-screen numeric keypad of PIN entry: digits 1-9 in three rows, then an empty place,
// 0 and erase. A keyboard's digits (top row or number pad) and Backspace work as its keys. No
// confirm key: the parent decides when a PIN is complete.
Item {
    id: keypad

    // True while the parent checks a PIN: the keys do not react and their glyphs are faint.
    property bool disabled: false
    // A long press on erase clears the PIN only where the parent offers it.
    property bool canClear: false
    // The width the parent offers; the keypad takes 200 to 280 of it.
    property real availableWidth: 280

    signal digitPressed(string digit)
    signal erasePressed()
    signal clearPressed()

    readonly property var measures: PinLayout.keypad(availableWidth, Window.height)
    readonly property real keySize: measures.key
    readonly property real gap: measures.gap

    implicitWidth: keySize * 3 + gap * 2
    implicitHeight: keySize * 4 + gap * 3

    component Key: Item {
        id: key
        property string digit: ""
        property bool erase: false
        readonly property bool blank: !erase && digit.length === 0
        objectName: erase ? "pinKeyErase" : (blank ? "pinKeyBlank" : "pinKey_" + digit)
        width: keypad.keySize
        height: keypad.keySize

        Accessible.role: erase ? Accessible.Button : Accessible.NoRole
        Accessible.name: erase ? qsTr("auth.passcode.erase") : digit

        Rectangle {
            anchors.fill: parent
            visible: !key.blank
            radius: width / 2
            color: key.erase ? "transparent"
                             : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b,
                                       area.pressed && !keypad.disabled ? 0.16 : 0.06)
            Behavior on color { ColorAnimation { duration: 100 } }
        }

        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: !key.erase && !key.blank
            text: key.digit
            font.pixelSize: keypad.measures.digitSize
            font.weight: Font.Medium
            color: Theme.onSurface
            opacity: keypad.disabled ? 0.35 : 1
            Behavior on opacity { NumberAnimation { duration: 100 } }
        }

        Icon {
            anchors.centerIn: parent
            visible: key.erase
            name: "backspace"
            size: keypad.measures.iconSize * 1.2
            opacity: keypad.disabled ? 0.35 : 1
            Behavior on opacity { NumberAnimation { duration: 100 } }
        }

        MouseArea {
            id: area
            anchors.fill: parent
            enabled: !key.blank
            onClicked: {
                if (keypad.disabled) return
                if (key.erase) keypad.erasePressed()
                else keypad.digitPressed(key.digit)
            }
            onPressAndHold: {
                if (keypad.disabled) return
                if (key.erase && keypad.canClear) keypad.clearPressed()
            }
        }
    }

    // Window-wide, so a focused control of the screen does not keep the keys; a modal dialog
    // over the keypad blocks them, and the keypad inside that dialog takes them instead.
    Instantiator {
        model: ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9"]
        delegate: Shortcut {
            required property string modelData
            sequence: modelData
            enabled: !keypad.disabled && keypad.visible
            autoRepeat: false
            onActivated: keypad.digitPressed(modelData)
        }
    }
    Shortcut {
        sequence: "Backspace"
        enabled: !keypad.disabled && keypad.visible
        onActivated: keypad.erasePressed()
    }

    Column {
        anchors.centerIn: parent
        spacing: keypad.gap
        Repeater {
            model: [["1", "2", "3"], ["4", "5", "6"], ["7", "8", "9"], ["", "0", "erase"]]
            delegate: Row {
                required property var modelData
                anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                spacing: keypad.gap
                // Digits read left to right in every language.
                LayoutMirroring.enabled: false
                Repeater {
                    model: parent.modelData
                    delegate: Key {
                        required property string modelData
                        digit: modelData === "erase" ? "" : modelData
                        erase: modelData === "erase"
                    }
                }
            }
        }
    }
}
