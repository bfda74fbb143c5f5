import QtQuick
import QtQuick.Controls
import Quenla

// A button of a screen's header: an icon and its label, or the icon alone (the label then shows
// as a tool tip) when the header is short; a spinner while busy.
AbstractButton {
    id: button
    property string iconName: ""
    property bool busy: false
    property bool showLabel: true
    property bool flipInRightToLeft: false
    property color ink: Theme.onSurface

    enabled: !busy
    padding: 8
    leftPadding: 10
    rightPadding: 10
    implicitWidth: Math.max(Theme.touchTarget, leftPadding + rightPadding + 20 + (showLabel ? 6 + Math.ceil(metrics.advanceWidth) + 1 : 0))
    implicitHeight: Theme.touchTarget
    ToolTip.visible: hovered && !showLabel
    ToolTip.text: text
    Accessible.name: text

    // Measured apart from the label, whose own width follows the button's.
    TextMetrics {
        id: metrics
        font: caption.font
        text: button.text
    }

    contentItem: Item {
        Item {
            id: glyph
            width: 20
            height: 20
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            Icon {
                anchors.centerIn: parent
                visible: !button.busy
                name: button.iconName
                flipInRightToLeft: button.flipInRightToLeft
                color: button.ink
            }
            BusyIndicator {
                anchors.fill: parent
                padding: 0
                visible: button.busy
                running: visible
            }
        }
        Label {
            textFormat: Text.PlainText
            id: caption
            visible: button.showLabel
            anchors.left: glyph.right
            anchors.leftMargin: 6
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.pixelSize: 14
            elide: Text.ElideRight
            color: button.ink
        }
    }
    background: Rectangle {
        radius: Theme.controlRadius
        color: Qt.rgba(button.ink.r, button.ink.g, button.ink.b, button.down ? 0.16 : 0.07)
    }
}
