import QtQuick
import QtQuick.Controls
import Quenla

// A drop-down in the theme: the field, its arrow and the list drawn on the surface colour, so
// that every entry keeps its contrast in both looks. Richer entries: a delegate built on
// AppComboItem and a contentItem of the caller's.
ComboBox {
    id: box
    property bool hasError: false
    property bool emphasised: false

    implicitHeight: 48
    font.pixelSize: 15
    leftPadding: mirrored ? 36 : 12
    rightPadding: mirrored ? 12 : 36

    delegate: AppComboItem {
        required property int index
        required property var modelData
        width: box.width
        text: box.textRole ? modelData[box.textRole] : modelData
        highlighted: box.highlightedIndex === index
    }

    contentItem: AppText {
        text: box.displayText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: box.font.pixelSize
    }

    // `down` holds while the list is open; reading the popup here would make it before it opens.
    indicator: Icon {
        x: box.mirrored ? 8 : box.width - width - 8
        y: (box.height - height) / 2
        name: box.down ? "arrow_drop_up" : "arrow_drop_down"
        size: 24
        color: Theme.muted
    }

    background: Rectangle {
        implicitWidth: 200
        radius: Theme.controlRadius
        color: Theme.surface
        opacity: box.enabled ? 1 : 0.6
        border.width: box.hasError || box.emphasised || box.activeFocus ? 2 : 1
        border.color: box.hasError ? Theme.error : (box.emphasised || box.activeFocus ? Theme.accent : Theme.fieldBorder)
    }

    popup: Popup {
        y: box.height + 2
        width: box.width
        implicitHeight: Math.min(contentItem.implicitHeight + 2, 320)
        padding: 1
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: box.popup.visible ? box.delegateModel : null
            currentIndex: box.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle {
            radius: Theme.controlRadius
            color: Theme.surface
            border.width: 1
            border.color: Theme.fieldBorder
        }
    }
}
