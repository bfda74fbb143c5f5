import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The language on one full-window page: a header band and one row per language, each under its
// own name. The page stays open after a choice.
AppDialog {
    id: page
    objectName: "languageScreen"

    property alias controller: controller

    closePolicy: Popup.CloseOnEscape
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    topPadding: 0
    background: Rectangle { color: Theme.background }

    LanguageScreenController {
        id: controller
        onFinished: page.close()
    }

    header: PageHeader {
        backName: "languageBack"
        iconName: "translate"
        title: qsTr("settings.language")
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

            SettingsCard {
                Layout.fillWidth: true
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 14
                    TintBadge { iconName: "public"; tone: Theme.accentText; implicitWidth: 52; implicitHeight: 52; iconSize: 28 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        AppText { Layout.fillWidth: true; text: qsTr("settings.selectLanguage"); font.pixelSize: 18; font.bold: true; wrapMode: Text.WordWrap }
                        AppText { Layout.fillWidth: true; text: qsTr("settings.languageWillChange"); muted: true; wrapMode: Text.WordWrap }
                    }
                }
            }

            LayoutRepeater {
                model: controller.rows
                LanguageRow {
                    required property var modelData
                    required property int index
                    objectName: "languageRow_" + index
                    Layout.fillWidth: true
                    localeName: modelData.locale
                    flag: modelData.flag
                    name: modelData.name
                    description: modelData.description
                    // I18n.locale is read here so that the mark moves with every switch.
                    selected: controller.isSelected(I18n.locale, modelData.locale)
                    onClicked: controller.select(modelData.locale)
                }
            }
        }
    }
}
