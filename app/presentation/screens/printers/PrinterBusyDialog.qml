import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A progress notice of the printers dialog that only the work behind it closes.
AppDialog {
    id: dialog
    property string text: ""

    parent: Overlay.overlay
    closePolicy: Popup.NoAutoClose
    contentItem: RowLayout {
        spacing: 16
        BusyIndicator { running: dialog.visible; implicitWidth: 36; implicitHeight: 36 }
        AppText {
            Layout.fillWidth: true
            text: dialog.text
            wrapMode: Text.Wrap
        }
    }
}
