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

    readonly property string fullText: controller.hasTotal ? qsTr("tips.title") + " · " + controller.totalText
                                                           : qsTr("tips.title")
    // The icon and the gap before the label.
    readonly property real iconShare: 26
    TextMetrics { id: fullMetrics; text: button.fullText; font: label.font }
    TextMetrics { id: totalMetrics; text: controller.totalText; font: label.font }
    // Where the whole label does not fit, the total alone; where that does not fit beside the
    // icon either, the total without the icon (elided when even that does not fit).
    readonly property bool fullFits: fullMetrics.advanceWidth + iconShare <= availableWidth
    readonly property bool iconShown: !showsLabel || fullFits || !controller.hasTotal
                                      || totalMetrics.advanceWidth + iconShare <= availableWidth

    implicitWidth: Math.max(Theme.touchTarget, (showsLabel ? fullMetrics.advanceWidth + iconShare : 20) + leftPadding + rightPadding)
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
                objectName: "tipsButtonIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: button.iconShown
                name: "volunteer_activism"
                size: 20
                color: button.ink
            }
            AppText {
                id: label
                objectName: "tipsButtonLabel"
                anchors.verticalCenter: parent.verticalCenter
                visible: button.showsLabel
                width: Math.min(implicitWidth, Math.max(0, button.availableWidth - (button.iconShown ? button.iconShare : 0)))
                elide: Text.ElideRight
                text: button.fullFits || !controller.hasTotal ? button.fullText : controller.totalText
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
