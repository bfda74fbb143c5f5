import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A rounded card of the settings pages; with `tappable` the whole card is one button under its
// content (texts and icons let the tap through).
Item {
    id: card
    property bool tappable: false
    property string accessibleName
    property string tapName
    default property alias content: inner.data
    signal clicked()

    implicitWidth: inner.implicitWidth + 32
    implicitHeight: inner.implicitHeight + 32

    AppCard {
        anchors.fill: parent
        padding: 0
    }
    AbstractButton {
        objectName: card.tapName
        anchors.fill: parent
        visible: card.tappable
        Accessible.name: card.accessibleName
        onClicked: card.clicked()
        background: Rectangle {
            radius: Theme.cardRadius
            color: parent.down || parent.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.1) : "transparent"
        }
    }
    ColumnLayout {
        id: inner
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12
    }
}
