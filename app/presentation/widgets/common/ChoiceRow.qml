import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One row of a one-of-several choice in a dialog: the radio mark, the text and an optional
// trailing icon, at least Theme.touchTarget high.
ItemDelegate {
    id: row
    property bool chosen: false
    property string trailingIcon: ""
    property color trailingColor: Theme.onSurface

    implicitHeight: Math.max(Theme.touchTarget, implicitContentHeight + topPadding + bottomPadding)
    Accessible.name: text
    background: Rectangle { color: row.down ? Qt.rgba(0.5, 0.5, 0.5, 0.2) : "transparent" }
    contentItem: RowLayout {
        spacing: 12
        Icon {
            name: row.chosen ? "radio_button_checked" : "radio_button_unchecked"
            color: row.chosen ? Theme.accentText : Theme.muted
            size: 22
        }
        AppText {
            Layout.fillWidth: true
            text: row.text
            font.pixelSize: 16
        }
        Icon {
            visible: row.trailingIcon.length > 0
            name: row.trailingIcon
            color: row.trailingColor
        }
    }
}
