import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The paths "/lock" and "/cash-register-selection": the institution, the register choice and
// the PIN keypad; logout and the force close of all staff shifts in the header.
Item {
    id: screen
    objectName: "lockScreen"
    readonly property bool compact: height < 750
    readonly property bool narrow: width < 400
    readonly property color green: "#2E7D32"
    readonly property color orange: "#EF6C00"
    readonly property color faint: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.6)

    LockScreenController {
        id: controller
        host: screen
        onShakeRequested: dots.shake()
    }
    Component.onCompleted: controller.start()

    StartBackground {}

    // A header button: icon and label, icon only on a narrow window, a spinner while busy.
    component HeaderButton: AbstractButton {
        id: button
        property string glyph: ""
        property bool busy: false
        property color ink: Theme.onSurface
        enabled: !busy
        padding: 8
        leftPadding: 12
        rightPadding: 12
        ToolTip.visible: hovered
        ToolTip.text: text
        Accessible.name: text
        contentItem: Row {
            spacing: 6
            Item {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                Label {
                    anchors.centerIn: parent
                    visible: !button.busy
                    text: button.glyph
                    font.pixelSize: 18
                    color: button.ink
                }
                BusyIndicator {
                    anchors.fill: parent
                    padding: 0
                    visible: button.busy
                    running: visible
                }
            }
            Label {
                visible: !screen.narrow
                text: button.text
                font.pixelSize: 14
                color: button.ink
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        background: Rectangle {
            radius: Theme.controlRadius
            color: button.down ? Qt.rgba(button.ink.r, button.ink.g, button.ink.b, 0.16)
                               : Qt.rgba(button.ink.r, button.ink.g, button.ink.b, 0.07)
        }
    }

    // A small rounded badge of one of the register's states.
    component Badge: Rectangle {
        id: badge
        property string text: ""
        property color ink: screen.green
        implicitWidth: label.implicitWidth + 12
        implicitHeight: label.implicitHeight + 4
        radius: height / 2
        color: Qt.rgba(ink.r, ink.g, ink.b, 0.14)
        Label {
            id: label
            anchors.centerIn: parent
            text: badge.text
            font.pixelSize: 11
            font.bold: true
            color: badge.ink
        }
    }

    // One register: icon, name and its badges.
    component RegisterRow: RowLayout {
        id: row
        property var register: ({})
        spacing: 8
        Label {
            text: row.register.inUse ? "\u2298" : "\u25A3"  // blocked, till
            font.pixelSize: 16
            color: row.register.inUse ? Theme.error : (row.register.own ? Theme.accent : screen.faint)
        }
        Label {
            Layout.fillWidth: true
            text: row.register.name || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            font.bold: !!row.register.own
            color: Theme.onSurface
            opacity: row.register.inUse ? 0.6 : 1
        }
        Badge {
            visible: !!row.register.isFiscal
            text: "\u25A4 " + qsTr("lock.fiscal")
            ink: screen.green
            HoverHandler { id: fiscalHover }
            ToolTip.visible: fiscalHover.hovered
            ToolTip.text: qsTr("lock.fiscalHint")
        }
        Badge {
            visible: !!row.register.open
            text: row.register.inUse ? "\u2298 " + qsTr("lock.inUse") : qsTr("lock.shiftOpen")
            ink: row.register.inUse ? Theme.error : screen.green
        }
        Badge {
            visible: !!row.register.own
            text: qsTr("lock.current")
            ink: Theme.accent
        }
    }

    RowLayout {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 12
        height: 44
        spacing: 8

        Rectangle {
            objectName: "institutionChip"
            implicitWidth: Math.min(chip.implicitWidth + 24, header.width / 2)
            implicitHeight: 36
            radius: height / 2
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
            RowLayout {
                id: chip
                anchors.centerIn: parent
                width: parent.width - 24
                spacing: 8
                Label { text: "\u2302"; font.pixelSize: 16; color: Theme.accent }  // shop
                Label {
                    Layout.fillWidth: true
                    text: controller.institutionName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.bold: true
                    color: Theme.onSurface
                }
            }
        }
        Item { Layout.fillWidth: true }
        HeaderButton {
            objectName: "forceLogoutAllButton"
            glyph: "\u2297"  // staff, crossed out
            text: qsTr("lock.forceLogoutAll")
            ink: screen.orange
            busy: controller.isForceLoggingOut
            onClicked: controller.forceLogoutAll()
        }
        HeaderButton {
            objectName: "logoutButton"
            glyph: "\u23CF"  // logout
            text: qsTr("auth.logout")
            busy: controller.isLoggingOut
            onClicked: controller.logout()
        }
    }

    RaskladkaZamka {
        id: body
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        gap: screen.compact ? 20 : 32
        padding: screen.compact ? 12 : 24

        firstGroup: [
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: screen.compact ? 56 : 72
                height: width
                radius: width / 4
                color: Theme.accent
                // A white lock: the shackle over the body.
                Rectangle {
                    x: (parent.width - width) / 2
                    y: parent.height * 0.2
                    width: parent.width * 0.3
                    height: parent.height * 0.34
                    radius: width / 2
                    color: "transparent"
                    border.color: "white"
                    border.width: Math.max(2, parent.width / 18)
                }
                Rectangle {
                    x: (parent.width - width) / 2
                    y: parent.height * 0.4
                    width: parent.width * 0.46
                    height: parent.height * 0.38
                    radius: 3
                    color: "white"
                }
            },
            Item { width: 1; height: screen.compact ? 8 : 16 },
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("lock.title")
                wrapMode: Text.Wrap
                font.pixelSize: screen.compact ? 22 : 28
                font.bold: true
                color: Theme.onSurface
            },
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("lock.subtitle")
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: screen.faint
            },
            Item { width: 1; height: screen.compact ? 10 : 20 },
            AppCard {
                width: parent.width
                height: card.implicitHeight + 32
                ColumnLayout {
                    id: card
                    width: parent.width
                    spacing: 12

                    // Exactly one of these shows, in this order.
                    RowLayout {
                        objectName: "registersLoading"
                        visible: controller.isLoadingRegisters
                        spacing: 8
                        BusyIndicator { implicitWidth: 20; implicitHeight: 20; padding: 0; running: parent.visible }
                        Label { text: qsTr("common.loading"); color: screen.faint }
                    }
                    Label {
                        objectName: "noRegisters"
                        Layout.fillWidth: true
                        visible: !controller.isLoadingRegisters && controller.registerLoadError.length === 0
                                 && controller.registers.length === 0
                        text: "\u24D8 " + qsTr("lock.noRegistersAtAll")
                        wrapMode: Text.Wrap
                        color: screen.orange
                    }
                    RowLayout {
                        objectName: "registerFromDevice"
                        Layout.fillWidth: true
                        visible: !controller.isLoadingRegisters && controller.registerLoadError.length === 0
                                 && controller.registers.length > 0 && controller.registerFromDevice
                        Label { text: "\u260E"; color: screen.orange }
                        Label {
                            Layout.fillWidth: true
                            text: I18n.fill(qsTr("lock.registerFromDevice"), {name: controller.selectedName})
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: screen.orange
                        }
                        ToolButton {
                            objectName: "registerRefresh"
                            text: "\u21BB"
                            font.pixelSize: 18
                            Accessible.name: qsTr("common.refresh")
                            ToolTip.visible: hovered
                            ToolTip.text: qsTr("common.refresh")
                            onClicked: controller.reloadRegisters()
                        }
                    }
                    ComboBox {
                        id: selector
                        objectName: "registerSelector"
                        Layout.fillWidth: true
                        visible: !controller.isLoadingRegisters && controller.registerLoadError.length === 0
                                 && controller.registers.length > 0 && !controller.registerFromDevice
                        enabled: !controller.isLoading
                        model: controller.registers
                        currentIndex: controller.selectedIndex
                        displayText: currentIndex < 0 ? qsTr("lock.selectRegister") : ""
                        implicitHeight: 48
                        onActivated: (index) => {
                            controller.chooseRegister(index)
                            currentIndex = Qt.binding(() => controller.selectedIndex)
                        }
                        contentItem: Item {
                            implicitHeight: 40
                            RegisterRow {
                                anchors.fill: parent
                                anchors.leftMargin: 12
                                visible: selector.currentIndex >= 0
                                register: selector.currentIndex >= 0 ? controller.registers[selector.currentIndex] : ({})
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.left: parent.left
                                anchors.leftMargin: 12
                                visible: selector.currentIndex < 0
                                text: selector.displayText
                                color: screen.faint
                            }
                        }
                        background: Rectangle {
                            radius: Theme.controlRadius
                            color: Theme.surface
                            border.width: controller.switchPending ? 2 : 1
                            border.color: controller.switchPending ? Theme.accent : Theme.fieldBorder
                        }
                        delegate: ItemDelegate {
                            id: entry
                            required property var modelData
                            required property int index
                            width: selector.width
                            enabled: !modelData.inUse
                            opacity: modelData.inUse ? 0.5 : 1
                            highlighted: selector.highlightedIndex === index
                            contentItem: RegisterRow { register: entry.modelData }
                        }
                    }
                    MouseArea {
                        objectName: "registerLoadError"
                        Layout.fillWidth: true
                        implicitHeight: errorRow.implicitHeight
                        visible: !controller.isLoadingRegisters && controller.registerLoadError.length > 0
                        cursorShape: Qt.PointingHandCursor
                        onClicked: controller.reloadRegisters()
                        RowLayout {
                            id: errorRow
                            width: parent.width
                            Label { text: "\u26A0"; color: Theme.error }
                            Label {
                                Layout.fillWidth: true
                                text: qsTr("lock.loadRegisterError")
                                wrapMode: Text.Wrap
                                color: Theme.error
                            }
                            Label { text: "\u21BB"; font.pixelSize: 18; color: Theme.error }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Label { text: "\u24D8"; color: screen.faint; Layout.alignment: Qt.AlignTop }
                        Label {
                            Layout.fillWidth: true
                            text: qsTr("lock.staffSwitchHint")
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: screen.faint
                        }
                    }
                }
            }
        ]

        secondGroup: [
            PinDisplay {
                id: dots
                objectName: "lockPinDisplay"
                width: parent.width
                count: controller.pinLength
                error: controller.hasError
            },
            Item { width: 1; height: 12 },
            PinAuthStatus {
                width: parent.width
                busy: controller.isLoading
                message: qsTr("auth.passcode.authenticating")
            },
            Item { width: 1; height: screen.compact ? 8 : 16 },
            PinKeypad {
                anchors.horizontalCenter: parent.horizontalCenter
                availableWidth: parent.width
                disabled: controller.isLoading
                canClear: true
                onDigitPressed: (digit) => controller.onNumberTap(digit)
                onErasePressed: controller.onBackspace()
                onClearPressed: controller.onClear()
            }
        ]
    }
}
