import QtQuick
import QtQuick.Controls
import Quenla

// A modal dialog in the theme, centred over the window, closed by a tap outside it.
Dialog {
    id: dialog
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    padding: 20
    topPadding: 12

    background: Rectangle {
        radius: Theme.cardRadius
        color: Theme.surface
    }

    header: Label {
        text: dialog.title
        visible: text.length > 0
        padding: 20
        bottomPadding: 4
        font.pixelSize: 20
        font.bold: true
        color: Theme.onSurface
        elide: Text.ElideRight
    }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
}
