import QtQuick
import QtQuick.Controls
import Quenla

// A sheet that rises from the bottom edge; swiping or tapping outside closes it.
Drawer {
    id: sheet
    // The sheet's scrolling content (a ScrollArea or a ScrollList), if any: a drag that starts
    // on it scrolls it.
    property Flickable scrollArea: null
    edge: Qt.BottomEdge
    modal: true
    width: parent ? parent.width : 0
    height: Math.min(implicitHeight, (parent ? parent.height : 0) * 0.9)
    padding: 20
    topPadding: 28
    interactive: !(scrollArea && scrollArea.held)

    background: Rectangle {
        color: Theme.surface
        radius: Theme.cardRadius
        Rectangle {  // square off the lower corners
            anchors.bottom: parent.bottom
            width: parent.width
            height: Theme.cardRadius
            color: Theme.surface
        }
        Rectangle {  // the grab handle
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 40
            height: 4
            radius: 2
            color: Theme.fieldBorder
        }
    }
}
