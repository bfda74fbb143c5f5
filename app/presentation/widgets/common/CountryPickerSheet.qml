import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The phone field's country picker: every country of the table in its order, the chosen one
// checked. A tap on a row makes it the field's country and closes the sheet; closing it
// otherwise changes nothing.
BottomSheet {
    id: sheet
    objectName: "countryPickerSheet"
    property PhoneInputWidgetState fieldState

    height: (parent ? parent.height : 720) * 0.7
    padding: 0

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 24
        spacing: 0

        AppText {
            objectName: "countryPickerTitle"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 10
            text: qsTr("phone.selectCountry")
            font.pixelSize: 18
            font.bold: true
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.fieldBorder
        }

        ListView {
            id: list
            objectName: "countryPickerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.fieldState ? sheet.fieldState.countries : []
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "countryRow_" + modelData.code
                width: list.width
                height: 52
                leftPadding: 20
                rightPadding: 20
                background: Rectangle {
                    color: row.down ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : "transparent"
                    Rectangle {  // the row's divider
                        anchors.bottom: parent.bottom
                        x: 20
                        width: parent.width - 40
                        height: 1
                        color: Qt.rgba(Theme.fieldBorder.r, Theme.fieldBorder.g, Theme.fieldBorder.b, 0.35)
                    }
                }
                contentItem: RowLayout {
                    spacing: 12
                    // The country's letters stand for its flag: flag glyphs need a colour-emoji font.
                    Rectangle {
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 26
                        radius: 4
                        color: Qt.rgba(Theme.info.r, Theme.info.g, Theme.info.b, Theme.dark ? 0.2 : 0.1)
                        Label {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: row.modelData.code
                            font.pixelSize: 13
                            font.bold: true
                            color: Theme.info
                        }
                    }
                    AppText {
                        objectName: "countryName"
                        Layout.fillWidth: true
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: row.modelData.selected ? Font.DemiBold : Font.Normal
                        elide: Text.ElideRight
                    }
                    Label {
                        textFormat: Text.PlainText
                        text: row.modelData.dialCode
                        font.pixelSize: 14
                        color: Theme.muted
                        LayoutMirroring.enabled: false
                    }
                    Icon {
                        objectName: "countryChecked"
                        visible: row.modelData.selected
                        name: "check"
                        size: 20
                        color: Theme.accentText
                    }
                }
                onClicked: {
                    // The choice rebuilds the rows, this one with them: hold on to what it needs.
                    const picker = sheet
                    const field = sheet.fieldState
                    const chosen = index
                    picker.close()
                    field.selectCountry(chosen)
                }
            }
        }
    }
}
