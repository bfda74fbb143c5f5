import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The path "/login": the institution token, checked with the back office.
Item {
    id: screen
    readonly property bool compact: height < 750

    InstitutionLoginController { id: controller }

    StartBackground {}

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(column.implicitHeight + 2 * column.y, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(440, screen.width - 48)
            x: (screen.width - width) / 2
            y: Math.max(24, (screen.height - implicitHeight) / 2)
            spacing: screen.compact ? 10 : 16

            QuenlaLogo {
                Layout.alignment: Qt.AlignHCenter
                size: screen.compact ? 64 : 88
                raised: true
            }
            AppText {
                Layout.alignment: Qt.AlignHCenter
                text: "Quenla"
                font.pixelSize: screen.compact ? 26 : 32
                font.bold: true
            }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("auth.institutionToken.title")
                wrapMode: Text.Wrap
                font.pixelSize: 15
                muted: true
            }

            AppText {
                objectName: "tokenLabel"
                Layout.fillWidth: true
                text: qsTr("auth.institutionToken.label")
                font.pixelSize: 13
                muted: true
            }
            Rectangle {
                id: field
                objectName: "tokenField"
                Layout.fillWidth: true
                readonly property bool inError: controller.validationKey.length > 0
                readonly property bool focused: hiddenInput.activeFocus || shownInput.activeFocus
                implicitHeight: controller.tokenHidden ? 48 : Math.max(48, Math.min(shownInput.contentHeight, 3 * shownInput.font.pixelSize * 1.4) + 24)
                radius: Theme.controlRadius
                color: Theme.surface
                border.width: focused ? 2 : 1
                border.color: inError ? Theme.error : (focused ? Theme.accent : Theme.fieldBorder)

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 4
                    spacing: 4
                    Icon {
                        name: "key"
                        color: Theme.muted
                    }
                    TextField {
                        id: hiddenInput
                        objectName: "hiddenInput"
                        visible: controller.tokenHidden
                        Layout.fillWidth: true
                        Layout.fillHeight: true  // the whole frame takes the tap
                        verticalAlignment: TextInput.AlignVCenter
                        echoMode: TextInput.Password
                        text: controller.token
                        onTextEdited: controller.token = text
                        placeholderText: qsTr("auth.institutionToken.hint")
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase
                        color: Theme.onSurface
                        placeholderTextColor: Theme.muted
                        horizontalAlignment: TextInput.AlignLeft
                        background: null
                        onAccepted: controller.submit()
                    }
                    ScrollView {
                        visible: !controller.tokenHidden
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        TextArea {
                            id: shownInput
                            objectName: "shownInput"
                            text: controller.token
                            onTextChanged: if (text !== controller.token) controller.token = text
                            wrapMode: TextEdit.WrapAnywhere
                            placeholderText: qsTr("auth.institutionToken.hint")
                            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                            color: Theme.onSurface
                            placeholderTextColor: Theme.muted
                            horizontalAlignment: TextEdit.AlignLeft
                            background: null
                        }
                    }
                    IconButton {
                        objectName: "showHideButton"
                        iconName: controller.tokenHidden ? "visibility" : "visibility_off"
                        Accessible.name: controller.tokenHidden ? qsTr("auth.institutionToken.showToken")
                                                                : qsTr("auth.institutionToken.hideToken")
                        ToolTip.visible: hovered
                        ToolTip.text: Accessible.name
                        onClicked: controller.toggleTokenHidden()
                    }
                    IconButton {
                        objectName: "pasteButton"
                        iconName: "content_paste"
                        Accessible.name: qsTr("auth.institutionToken.pasteTooltip")
                        ToolTip.visible: hovered
                        ToolTip.text: Accessible.name
                        onClicked: controller.paste()
                    }
                }
            }
            AppText {
                objectName: "validationMessage"
                Layout.fillWidth: true
                visible: field.inError
                text: field.inError ? qsTr(controller.validationKey) : ""
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.error
            }
            AppText {
                Layout.fillWidth: true
                text: qsTr("auth.institutionToken.helperText")
                wrapMode: Text.Wrap
                font.pixelSize: 13
                muted: true
            }

            AppButton {
                objectName: "continueButton"
                Layout.fillWidth: true
                Layout.topMargin: 4
                text: controller.isLoading ? "" : qsTr("common.continue")
                onClicked: controller.submit()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: controller.isLoading
                    running: visible
                    palette.dark: Theme.onAccent
                }
            }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: I18n.fill(qsTr("app.version"), {version: controller.version})
                font.pixelSize: 12
                muted: true
            }
            AppButton {
                objectName: "kitchenButton"
                Layout.alignment: Qt.AlignHCenter
                variant: "text"
                iconName: "soup_kitchen"
                text: qsTr("kuhnya.rezhim")
                onClicked: controller.openKitchenPairing()
            }
        }
    }

    LanguageSelectorButton {}
    ThemeToggleButton {}
}
