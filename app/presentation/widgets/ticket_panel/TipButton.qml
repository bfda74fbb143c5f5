import QtQuick
import QtQuick.Controls
import Quenla

// The tips button of a closed ticket: the total of its tips and a tap that records one more.
// `dark` only picks the colour; a compact button without a total shows its icon alone.
AbstractButton {
    id: button
    objectName: "tipsButton"
    property alias ticketId: controller.ticketId
    property bool dark: false
    property bool compact: false
    readonly property bool showsLabel: !compact || controller.hasTotal
    readonly property color ink: dark ? Theme.onSurface : Theme.accentText

    TipButtonController { id: controller }

    implicitWidth: Math.max(Theme.touchTarget, row.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Theme.touchTarget
    leftPadding: showsLabel ? 12 : 0
    rightPadding: showsLabel ? 12 : 0
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("tips.title")
    onClicked: controller.open(button)

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "volunteer_activism"
                size: 20
                color: button.ink
            }
            AppText {
                objectName: "tipsButtonLabel"
                anchors.verticalCenter: parent.verticalCenter
                visible: button.showsLabel
                text: controller.hasTotal ? qsTr("tips.title") + " · " + controller.totalText : qsTr("tips.title")
                color: button.ink
                font.pixelSize: 14
                font.bold: true
            }
        }
    }

    background: Rectangle {
        radius: Theme.controlRadius
        color: button.down ? Qt.rgba(0.5, 0.5, 0.5, 0.2) : "transparent"
        border.width: 1
        border.color: button.ink
    }
}
