import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One customer in the add-client sheet: the initial in a round badge, the full name, the phone
// when there is one, and a chevron. Texts come from the back office: plain text.
ItemDelegate {
    id: card
    property string initial: "?"
    property string fullName: ""
    property string phone: ""

    padding: 8
    Accessible.name: fullName

    background: Rectangle {
        radius: Theme.controlRadius
        color: card.down ? Theme.background : Theme.surface
        border.width: 1
        border.color: Theme.fieldBorder
    }

    contentItem: RowLayout {
        spacing: 10
        Rectangle {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: 18
            color: Theme.accent
            AppText {
                anchors.centerIn: parent
                text: card.initial
                textFormat: Text.PlainText
                color: Theme.onAccent
                font.bold: true
                font.pixelSize: 16
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                objectName: "addClientCardName"
                Layout.fillWidth: true
                text: card.fullName
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            AppText {
                Layout.fillWidth: true
                visible: card.phone.length > 0
                text: card.phone
                textFormat: Text.PlainText
                muted: true
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
        Icon {
            name: "chevron_right"
            size: 20
            color: Theme.muted
            flipInRightToLeft: true
        }
    }
}
