import QtQuick
import QtQuick.Controls
import Quenla

// The PRRO badge: a receipt icon in the colour of the worst problem, with their number.
Item {
    id: badge
    objectName: "prroZnachok"
    property alias controller: controller
    readonly property color ink: controller.colorOf(controller.level, Theme.dark)

    implicitWidth: 44
    implicitHeight: 44

    FiscalBadgeController {
        id: controller
        host: badge
    }

    IconButton {
        objectName: "prroZnachokButton"
        anchors.fill: parent
        ToolTip.visible: hovered
        ToolTip.text: qsTr("prroZnachok.tooltip")
        Accessible.name: qsTr("prroZnachok.tooltip")
        iconName: "receipt_long"
        iconSize: 24
        iconColor: badge.ink
        // On the surface colour: the grey of "no problem" keeps its contrast on any page.
        background: Rectangle { radius: width / 2; color: Theme.surface }
        onClicked: controller.open()
    }
    Rectangle {
        objectName: "prroZnachokCount"
        visible: controller.count > 0
        anchors.top: parent.top
        anchors.right: parent.right
        width: Math.max(18, count.implicitWidth + 8)
        height: 18
        radius: 9
        color: badge.ink
        Text {
            textFormat: Text.PlainText
            id: count
            anchors.centerIn: parent
            text: controller.count
            color: "white"
            font.pixelSize: 11
            font.bold: true
        }
    }
}
