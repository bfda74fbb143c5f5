import QtQuick
import QtQuick.Layouts
import Quenla

// The bar of a settings page: a back button, an icon and the title.
Rectangle {
    id: bar
    property string iconName
    property alias title: title.text
    property string backName: "pageBack"
    signal back()

    implicitHeight: 60
    color: Theme.surface
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 16
        spacing: 10
        IconButton {
            objectName: bar.backName
            iconName: "arrow_back"
            iconSize: 24
            flipInRightToLeft: true
            Accessible.name: qsTr("common.back")
            onClicked: bar.back()
        }
        Icon { name: bar.iconName; size: 26; color: Theme.accentText }
        AppText {
            id: title
            Layout.fillWidth: true
            font.pixelSize: 20
            font.bold: true
            elide: Text.ElideRight
        }
    }
}
