import QtQuick
import QtQuick.Controls
import Quenla

// A button drawn as one icon. However small the icon, a finger gets at least Theme.touchTarget
// on each side; the icon dims while the button is disabled and gives way to a spinner while busy.
ToolButton {
    id: button
    property string iconName: ""
    property real iconSize: 20
    property color iconColor: Theme.onSurface
    property bool flipInRightToLeft: false
    property bool busy: false

    implicitWidth: Math.max(Theme.touchTarget, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Theme.touchTarget, implicitContentHeight + topPadding + bottomPadding)

    contentItem: Item {
        implicitWidth: button.iconSize
        implicitHeight: button.iconSize
        Icon {
            anchors.centerIn: parent
            visible: !button.busy
            name: button.iconName
            size: button.iconSize
            color: button.iconColor
            flipInRightToLeft: button.flipInRightToLeft
            opacity: button.enabled ? 1 : 0.4
        }
        // Made only while busy: most buttons never are.
        Loader {
            anchors.fill: parent
            active: button.busy
            sourceComponent: BusyIndicator {
                padding: 0
                running: true
            }
        }
    }
}
