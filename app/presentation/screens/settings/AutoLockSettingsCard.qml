import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The auto-lock card: the switch, and while the lock is on the seven idle times and a box that
// names the time in use.
SettingsCard {
    id: card
    objectName: "autoLockSettingsCard"
    property SettingsScreenController settings
    readonly property bool lockOn: settings !== null && settings.autoLockEnabled

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        TintBadge {
            objectName: "settingsAutoLockBadge"
            iconName: "lock_clock"
            tone: card.lockOn ? Theme.positive : Theme.muted
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: qsTr("settings.autoLock")
                font.pixelSize: 16
                font.bold: true
                wrapMode: Text.WordWrap
            }
            AppText {
                Layout.fillWidth: true
                text: qsTr("settings.autoLockDesc")
                muted: true
                wrapMode: Text.WordWrap
            }
        }
        Switch {
            id: toggle
            objectName: "settingsAutoLockSwitch"
            checked: card.lockOn
            Accessible.name: qsTr("settings.autoLock")
            implicitWidth: 60
            implicitHeight: Theme.touchTarget
            onToggled: {
                card.settings.setAutoLockEnabled(checked)
                checked = Qt.binding(() => card.lockOn)
            }
            indicator: Rectangle {
                x: (toggle.width - width) / 2
                y: (toggle.height - height) / 2
                implicitWidth: 48
                implicitHeight: 26
                radius: 13
                color: toggle.checked ? Theme.accent : Theme.fieldBorder
                Rectangle {
                    x: toggle.checked ? parent.width - width - 3 : 3
                    y: 3
                    width: 20
                    height: 20
                    radius: 10
                    color: Theme.surface
                    Behavior on x { NumberAnimation { duration: Theme.animationMs } }
                }
            }
            contentItem: Item {}
        }
    }

    Rectangle {
        Layout.fillWidth: true
        visible: card.lockOn
        implicitHeight: 1
        color: Theme.fieldBorder
        opacity: 0.5
    }
    RowLayout {
        Layout.fillWidth: true
        visible: card.lockOn
        spacing: 8
        Icon { name: "timer"; size: 20; color: Theme.muted }
        AppText {
            Layout.fillWidth: true
            text: qsTr("settings.autoLockTimeout")
            font.bold: true
            wrapMode: Text.WordWrap
        }
    }
    Flow {
        objectName: "settingsTimeoutChips"
        Layout.fillWidth: true
        visible: card.lockOn
        spacing: 8
        Repeater {
            model: card.settings ? card.settings.timeoutChips : []
            SettingsChoice {
                required property var modelData
                objectName: "settingsTimeout_" + modelData.seconds
                text: qsTr(modelData.labelKey)
                selected: modelData.selected
                onClicked: card.settings.chooseTimeout(modelData.seconds)
            }
        }
    }
    Rectangle {
        objectName: "settingsAutoLockInfo"
        Layout.fillWidth: true
        visible: card.lockOn
        implicitHeight: info.implicitHeight + 24
        radius: Theme.controlRadius
        color: Qt.rgba(Theme.info.r, Theme.info.g, Theme.info.b, Theme.dark ? 0.16 : 0.07)
        RowLayout {
            id: info
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10
            Icon { Layout.alignment: Qt.AlignTop; name: "info"; size: 20; color: Theme.info }
            AppText {
                objectName: "settingsAutoLockInfoText"
                Layout.fillWidth: true
                text: card.settings ? card.settings.autoLockInfo : ""
                wrapMode: Text.WordWrap
            }
        }
    }
}
