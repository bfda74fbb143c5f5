import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// A table another register holds: who holds it; its ticket is not opened here.
AppDialog {
    id: dialog
    objectName: "occupiedElsewhereDialog"
    property alias controller: controller

    OccupiedElsewhereController {
        id: controller
        onCloseRequested: dialog.close()
    }
    onClosed: controller.sheetClosed()

    header: RowLayout {
        spacing: 8
        Item { implicitWidth: 12 }
        Icon { name: "lock"; color: Theme.tableOccupied }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 4
            text: qsTr("tables.occupiedByOther.title")
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.Wrap
        }
    }

    contentItem: ColumnLayout {
        spacing: 10
        LayoutRepeater {
            model: controller.rows
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 8
                Icon { name: modelData.icon; size: 20; color: Theme.muted }
                AppText { text: qsTr(modelData.key) + ":"; muted: true }
                AppText {
                    Layout.fillWidth: true
                    text: modelData.value
                    textFormat: Text.PlainText
                    font.bold: true
                    elide: Text.ElideRight
                    color: modelData.register ? Theme.tableOccupied : Theme.onSurface
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: hint.implicitHeight + 20
            radius: Theme.controlRadius
            color: Qt.rgba(Theme.tableOccupied.r, Theme.tableOccupied.g, Theme.tableOccupied.b, 0.08)
            border.width: 1
            border.color: Qt.rgba(Theme.tableOccupied.r, Theme.tableOccupied.g, Theme.tableOccupied.b, 0.3)
            RowLayout {
                id: hint
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 10 }
                spacing: 8
                Icon { name: "info"; size: 20; color: Theme.tableOccupied }
                AppText {
                    Layout.fillWidth: true
                    text: qsTr("tables.occupiedByOther.hint")
                    wrapMode: Text.Wrap
                    color: Theme.onSurface
                }
            }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "occupiedElsewhereOk"
            text: qsTr("common.understood")
            onClicked: controller.understood()
        }
    }
}
