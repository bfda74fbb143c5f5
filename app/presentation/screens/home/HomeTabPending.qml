import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A tab whose view is not built yet: its title and a note.
Item {
    id: pending
    objectName: "homeTabPending"
    property int tabIndex: 0
    property HomeScreenController home: null

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 480)
        height: note.implicitHeight + 48
        radius: Theme.cardRadius
        color: Theme.surface
        ColumnLayout {
            id: note
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 8
            AppText {
                objectName: "homeTabTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: pending.home ? qsTr(pending.home.tabKeys[pending.tabIndex] || "") : ""
                wrapMode: Text.Wrap
                font.pixelSize: 20
            }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("common.notReady")
                wrapMode: Text.Wrap
                font.pixelSize: 15
                muted: true
            }
        }
    }
}
