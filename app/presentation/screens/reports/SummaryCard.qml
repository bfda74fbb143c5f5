import QtQuick
import QtQuick.Layouts
import Quenla

// A headline figure on a tint of its colour: icon and title, below it the value, large.
Rectangle {
    id: card
    property string iconName
    property string title
    property string value
    property color tone: Theme.accent

    radius: Theme.cardRadius
    color: Qt.rgba(tone.r, tone.g, tone.b, Theme.dark ? 0.2 : 0.1)
    implicitHeight: column.implicitHeight + 28

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            Icon { name: card.iconName; size: 20; color: card.tone }
            AppText { Layout.fillWidth: true; text: card.title; elide: Text.ElideRight }
        }
        AppText {
            Layout.fillWidth: true
            text: card.value
            color: card.tone
            font.pixelSize: 24
            // A large sum on a phone's half width: smaller rather than cut.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 14
            font.bold: true
            elide: Text.ElideRight
        }
    }
}
