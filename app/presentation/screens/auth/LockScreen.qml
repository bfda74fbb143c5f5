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
    // A phone's height: the lock sign gives way so that the whole keypad stays in sight.
    readonly property bool tight: height < 700 && !body.twoColumns

    LockScreenController {
        id: controller
        host: screen
        onShakeRequested: dots.shake()
    }
    Component.onCompleted: controller.start()
    // Read again whenever the screen comes back into sight: a shift may have been opened or
    // closed elsewhere meanwhile.
    Window.onActiveChanged: if (Window.active) controller.refreshRegisters()

    StartBackground {}

    // One register: icon, name and its badges.
    component RegisterRow: RowLayout {
        id: row
        property var register: ({})
        spacing: 8
        Icon {
            name: row.register.inUse ? "block" : "point_of_sale"
            size: 18
            color: row.register.inUse ? Theme.error : (row.register.own ? Theme.accentText : Theme.muted)
        }
        AppText {
            objectName: "registerName"
            Layout.fillWidth: true
            text: row.register.name || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            font.bold: !!row.register.own
            muted: !!row.register.inUse
        }
        StatusBadge {
            visible: !!row.register.isFiscal
            icon: "receipt_long"
            text: qsTr("lock.fiscal")
            ink: Theme.positive
            HoverHandler { id: fiscalHover }
            ToolTip.visible: fiscalHover.hovered
            ToolTip.text: qsTr("lock.fiscalHint")
        }
        StatusBadge {
            objectName: "registerOpenBadge"
            visible: !!row.register.open
            icon: row.register.inUse ? "block" : ""
            text: row.register.inUse ? qsTr("lock.inUse") : qsTr("lock.shiftOpen")
            ink: row.register.inUse ? Theme.error : Theme.positive
        }
        StatusBadge {
            visible: !!row.register.own
            text: qsTr("lock.current")
            ink: Theme.accentText
        }
    }

    // The institution and the two actions; on a short header the labels go (tool tips stay), and
    // the institution's name is cut short before any action is.
    RowLayout {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 12
        height: 44
        spacing: 8
        // Below this width the labels would squeeze the institution: icons with tool tips instead.
        readonly property bool labels: screen.width >= 640

        Rectangle {
            objectName: "institutionChip"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: 48
            implicitWidth: chip.implicitWidth + 24
            implicitHeight: 36
            radius: height / 2
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
            RowLayout {
                id: chip
                anchors.centerIn: parent
                width: parent.width - 24
                spacing: 8
                Icon { name: "storefront"; size: 18; color: Theme.accentText }
                AppText {
                    Layout.fillWidth: true
                    text: controller.institutionName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.bold: true
                }
            }
        }
        Item { Layout.fillWidth: true; Layout.preferredWidth: 0 }
        HeaderButton {
            id: forceLogoutAll
            objectName: "forceLogoutAllButton"
            iconName: "group_off"
            text: qsTr("lock.forceLogoutAll")
            showLabel: header.labels
            ink: Theme.warning
            busy: controller.isForceLoggingOut
            onClicked: controller.forceLogoutAll()
        }
        HeaderButton {
            id: logout
            objectName: "logoutButton"
            iconName: "logout"
            flipInRightToLeft: true
            text: qsTr("auth.logout")
            showLabel: header.labels
            busy: controller.isLoggingOut
            onClicked: controller.logout()
        }
    }

    LockLayout {
        id: body
        objectName: "lockLayout"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        gap: screen.compact ? 20 : 32
        padding: screen.compact ? 12 : 24

        firstGroup: [
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !screen.tight
                width: screen.compact ? 56 : 72
                height: width
                radius: width / 4
                color: Theme.accent
                Icon {
                    anchors.centerIn: parent
                    name: "lock"
                    size: parent.width * 0.6
                    color: Theme.onAccent
                }
            },
            Item { width: 1; height: screen.tight ? 0 : screen.compact ? 8 : 16 },
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("lock.title")
                wrapMode: Text.Wrap
                font.pixelSize: screen.compact ? 22 : 28
                font.bold: true
            },
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("lock.subtitle")
                wrapMode: Text.Wrap
                muted: true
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
                        AppText { text: qsTr("common.loading"); muted: true }
                    }
                    RowLayout {
                        objectName: "noRegisters"
                        Layout.fillWidth: true
                        visible: !controller.isLoadingRegisters && controller.registerLoadError.length === 0
                                 && controller.registers.length === 0
                        spacing: 8
                        Icon { name: "info"; color: Theme.warning; Layout.alignment: Qt.AlignTop }
                        AppText {
                            Layout.fillWidth: true
                            text: qsTr("lock.noRegistersAtAll")
                            wrapMode: Text.Wrap
                            color: Theme.warning
                        }
                    }
                    RowLayout {
                        objectName: "registerFromDevice"
                        Layout.fillWidth: true
                        visible: !controller.isLoadingRegisters && controller.registerLoadError.length === 0
                                 && controller.registers.length > 0 && controller.registerFromDevice
                        Icon { name: "cloud_off"; color: Theme.warning }
                        AppText {
                            Layout.fillWidth: true
                            text: I18n.fill(qsTr("lock.registerFromDevice"), {name: controller.selectedName})
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.warning
                        }
                        IconButton {
                            objectName: "registerRefresh"
                            iconName: "refresh"
                            iconSize: 22
                            Accessible.name: qsTr("common.refresh")
                            ToolTip.visible: hovered
                            ToolTip.text: qsTr("common.refresh")
                            onClicked: controller.reloadRegisters()
                        }
                    }
                    AppComboBox {
                        id: selector
                        objectName: "registerSelector"
                        Layout.fillWidth: true
                        visible: !controller.isLoadingRegisters && controller.registerLoadError.length === 0
                                 && controller.registers.length > 0 && !controller.registerFromDevice
                        enabled: !controller.isLoading
                        model: controller.registers
                        currentIndex: controller.selectedIndex
                        displayText: currentIndex < 0 ? qsTr("lock.selectRegister") : ""
                        emphasised: controller.switchPending
                        onActivated: (index) => {
                            controller.chooseRegister(index)
                            currentIndex = Qt.binding(() => controller.selectedIndex)
                        }
                        contentItem: Item {
                            implicitHeight: 40
                            RegisterRow {
                                anchors.fill: parent
                                visible: selector.currentIndex >= 0
                                register: selector.currentIndex >= 0 ? controller.registers[selector.currentIndex] : ({})
                            }
                            AppText {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width
                                visible: selector.currentIndex < 0
                                text: selector.displayText
                                muted: true
                            }
                        }
                        // So is the list each time it opens.
                        Connections {
                            target: selector.popup
                            function onAboutToShow() { controller.refreshRegisters() }
                        }
                        delegate: AppComboItem {
                            id: entry
                            required property var modelData
                            required property int index
                            objectName: "registerEntry_" + modelData.id
                            width: selector.width
                            enabled: !modelData.inUse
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
                            Icon { name: "warning"; color: Theme.error }
                            AppText {
                                Layout.fillWidth: true
                                text: qsTr("lock.loadRegisterError")
                                wrapMode: Text.Wrap
                                color: Theme.error
                            }
                            Icon { name: "refresh"; size: 22; color: Theme.error }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Icon { name: "info"; size: 16; color: Theme.muted; Layout.alignment: Qt.AlignTop }
                        AppText {
                            Layout.fillWidth: true
                            text: qsTr("lock.staffSwitchHint")
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            muted: true
                        }
                    }
                }
            }
        ]

        secondGroup: [
            // Why the till came here (a login the back office ended, an account's state), said
            // until a PIN is entered.
            ShiftNoticeCard {
                id: reason
                objectName: "accessLossReason"
                width: parent.width
                visible: controller.reasonKey.length > 0
                tint: Theme.error
                title: visible ? qsTr(controller.reasonKey) : ""
            },
            Item { width: 1; height: reason.visible ? 16 : 0 },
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
