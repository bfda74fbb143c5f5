import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The settings on one full-window page: the theme, the language, the auto-lock, the about card
// and the reset of these settings.
AppDialog {
    id: page
    objectName: "settingsScreen"

    property alias controller: controller

    closePolicy: Popup.CloseOnEscape
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    topPadding: 0
    background: Rectangle { color: Theme.background }

    SettingsScreenController {
        id: controller
        onFinished: page.close()
    }

    header: PageHeader {
        backName: "settingsBack"
        iconName: "settings"
        title: qsTr("settings.title")
        onBack: controller.close()
    }

    contentItem: Flickable {
        id: scroller
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: Math.max(16, (scroller.width - width) / 2)
            y: 24
            width: Math.min(720, scroller.width - 32)
            spacing: 12

            SectionHeader { Layout.fillWidth: true; iconName: "palette"; text: qsTr("settings.appearance") }
            SettingsCard {
                id: themeCard
                objectName: "settingsThemeCard"
                Layout.fillWidth: true
                // The badge follows the chosen mode, not the look in use.
                readonly property var badges: [
                    {icon: "brightness_auto", tone: Theme.tertiary},
                    {icon: "light_mode", tone: Theme.warning},
                    {icon: "dark_mode", tone: Theme.info}
                ]
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    TintBadge {
                        objectName: "settingsThemeBadge"
                        iconName: themeCard.badges[controller.themeMode].icon
                        tone: themeCard.badges[controller.themeMode].tone
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText { Layout.fillWidth: true; text: qsTr("settings.theme"); font.pixelSize: 16; font.bold: true; wrapMode: Text.WordWrap }
                        AppText { Layout.fillWidth: true; text: qsTr("settings.themeDesc"); muted: true; wrapMode: Text.WordWrap }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    LayoutRepeater {
                        // In Theme.mode's numbering: light 1, dark 2, system 0.
                        model: [{mode: 1, key: "settings.light", icon: "light_mode"},
                                {mode: 2, key: "settings.dark", icon: "dark_mode"},
                                {mode: 0, key: "settings.system", icon: "brightness_auto"}]
                        SettingsChoice {
                            required property var modelData
                            objectName: "settingsTheme_" + modelData.mode
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: qsTr(modelData.key)
                            iconName: modelData.icon
                            selected: controller.themeMode === modelData.mode
                            onClicked: controller.chooseTheme(modelData.mode)
                        }
                    }
                }
            }

            SectionHeader { Layout.fillWidth: true; Layout.topMargin: 8; iconName: "language"; text: qsTr("settings.languageRegion") }
            SettingsCard {
                Layout.fillWidth: true
                tappable: true
                tapName: "settingsLanguageCard"
                accessibleName: qsTr("settings.language")
                onClicked: controller.openLanguage()
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    TintBadge { iconName: "translate"; tone: Theme.info }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText { Layout.fillWidth: true; text: qsTr("settings.language"); font.pixelSize: 16; font.bold: true; elide: Text.ElideRight }
                        AppText {
                            objectName: "settingsLanguageName"
                            Layout.fillWidth: true
                            text: controller.languageName
                            color: Theme.accentText
                            elide: Text.ElideRight
                        }
                    }
                    Icon { name: "chevron_right"; size: 24; color: Theme.muted; flipInRightToLeft: true }
                }
            }

            SectionHeader { Layout.fillWidth: true; Layout.topMargin: 8; iconName: "security"; text: qsTr("settings.security") }
            AutoLockSettingsCard {
                Layout.fillWidth: true
                settings: controller
            }

            SectionHeader { Layout.fillWidth: true; Layout.topMargin: 8; iconName: "info"; text: qsTr("settings.about") }
            SettingsCard {
                Layout.fillWidth: true
                AboutRow {
                    Layout.fillWidth: true
                    iconName: "point_of_sale"
                    tone: Theme.accentText
                    label: qsTr("settings.appName")
                    value: "Quenla POS"
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.fieldBorder; opacity: 0.5 }
                AboutRow {
                    Layout.fillWidth: true
                    iconName: "info"
                    tone: Theme.info
                    label: qsTr("settings.version")
                    value: controller.version
                    valueName: "settingsVersion"
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.fieldBorder; opacity: 0.5 }
                AboutRow {
                    Layout.fillWidth: true
                    iconName: "build"
                    tone: Theme.tertiary
                    label: qsTr("settings.buildNumber")
                    value: controller.buildNumber
                    valueName: "settingsBuildNumber"
                }
            }

            SettingsCard {
                Layout.fillWidth: true
                Layout.topMargin: 8
                tappable: true
                tapName: "settingsReset"
                accessibleName: qsTr("settings.resetSettings")
                onClicked: controller.askReset()
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    TintBadge { iconName: "restore"; tone: Theme.error }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText { Layout.fillWidth: true; text: qsTr("settings.resetSettings"); color: Theme.error; font.pixelSize: 16; font.bold: true; wrapMode: Text.WordWrap }
                        AppText { Layout.fillWidth: true; text: qsTr("settings.resetSettingsDesc"); muted: true; wrapMode: Text.WordWrap }
                    }
                    Icon { name: "chevron_right"; size: 24; color: Theme.error; flipInRightToLeft: true }
                }
            }
        }
    }

    // The reset question; tapping away answers no.
    AppDialog {
        id: confirm
        objectName: "settingsResetConfirm"
        parent: page.parent
        property bool answered: false
        visible: controller.resetAsked
        onAboutToShow: answered = false
        onClosed: if (!answered) { answered = true; controller.answerReset(false) }
        function reply(yes) {
            answered = true
            controller.answerReset(yes)
        }
        contentItem: ColumnLayout {
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 64
                implicitHeight: 64
                radius: 32
                color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, Theme.dark ? 0.2 : 0.1)
                Icon { anchors.centerIn: parent; name: "restore"; size: 34; color: Theme.error }
            }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("settings.resetSettings")
                font.pixelSize: 18
                font.bold: true
                wrapMode: Text.WordWrap
            }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("settings.resetConfirm")
                wrapMode: Text.WordWrap
            }
        }
        footer: RowLayout {
            spacing: 12
            AppButton {
                objectName: "settingsResetCancel"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.leftMargin: 20
                Layout.bottomMargin: 20
                variant: "outlined"
                text: qsTr("common.cancel")
                onClicked: confirm.reply(false)
            }
            AppButton {
                objectName: "settingsResetYes"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.rightMargin: 20
                Layout.bottomMargin: 20
                tone: "danger"
                text: qsTr("settings.reset")
                onClicked: confirm.reply(true)
            }
        }
    }
}
