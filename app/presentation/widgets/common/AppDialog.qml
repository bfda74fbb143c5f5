import QtQuick
import QtQuick.Controls
import Quenla

// A modal dialog in the theme, centred over the window, closed by a tap outside it. It mirrors
// with the language as a whole (header, content and footer).
Dialog {
    id: dialog
    modal: true
    // Keys go to the dialog while it is open (a scrolling view in it pages with them).
    focus: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    padding: 20
    topPadding: 12

    // The frame holding header, content and footer is created by the popup: mirror it there.
    Component.onCompleted: {
        const frame = background ? background.parent : null
        if (!frame) return
        frame.LayoutMirroring.enabled = Qt.binding(() => I18n.rightToLeft)
        frame.LayoutMirroring.childrenInherit = true
    }

    background: Rectangle {
        radius: Theme.cardRadius
        color: Theme.surface
    }

    header: AppText {
        text: dialog.title
        visible: text.length > 0
        padding: 20
        bottomPadding: 4
        font.pixelSize: 20
        font.bold: true
        wrapMode: Text.WordWrap
    }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
}
