import QtQuick
import QtQuick.Controls
import Quenla

// Shown while the open ticket has no lines; a tap goes to the products.
Item {
    id: empty
    objectName: "orderEmptyView"
    signal tapped()

    MouseArea {
        anchors.fill: parent
        onClicked: empty.tapped()
    }
    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 12
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
            Icon {
                anchors.centerIn: parent
                name: "add_shopping_cart"
                size: 36
                color: Theme.accentText
            }
        }
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("ticketPanel.emptyCart")
            wrapMode: Text.Wrap
            font.pixelSize: 16
            muted: true
        }
    }
}
