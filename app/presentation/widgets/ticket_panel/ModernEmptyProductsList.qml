import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Shown while the open ticket has no lines; a tap goes to the products. From 150 px of height
// it also shows the two hint lines.
Item {
    id: empty
    objectName: "orderEmptyView"
    readonly property bool roomy: height >= 150
    signal tapped()

    MouseArea {
        anchors.fill: parent
        onClicked: empty.tapped()
    }
    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: empty.roomy ? 10 : 4
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: empty.roomy ? 72 : 44
            implicitHeight: implicitWidth
            radius: implicitWidth / 2
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
            Icon {
                anchors.centerIn: parent
                name: "add_shopping_cart"
                size: empty.roomy ? 36 : 22
                color: Theme.accentText
            }
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("ticketPanel.emptyCart")
            wrapMode: Text.Wrap
            font.pixelSize: empty.roomy ? 16 : 13
            font.bold: true
        }
        AppText {
            objectName: "emptyHint"
            visible: empty.roomy
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("ticketPanel.addProductsHint")
            wrapMode: Text.Wrap
            font.pixelSize: 13
            muted: true
        }
        RowLayout {
            visible: empty.roomy
            Layout.alignment: Qt.AlignHCenter
            spacing: 4
            Icon {
                name: "touch_app"
                size: 16
                color: Theme.accentText
            }
            AppText {
                objectName: "emptyTapHint"
                text: qsTr("ticketPanel.tapToAddProducts")
                font.pixelSize: 13
                color: Theme.accentText
            }
        }
    }
}
