import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The tables tab when the back office has no floor plan: a refresh.
ColumnLayout {
    id: page
    objectName: "tablesEmpty"
    property TablesTabController controller
    spacing: 12
    Item { Layout.fillHeight: true }
    Icon { Layout.alignment: Qt.AlignHCenter; name: "table_restaurant"; size: 56; color: Theme.muted }
    AppText {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        text: qsTr("tables.noFloorPlan")
        font.pixelSize: 17
        font.bold: true
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
    AppText {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        text: qsTr("tables.noFloorPlanDesc")
        muted: true
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
    AppButton {
        objectName: "tablesEmptyRefresh"
        Layout.alignment: Qt.AlignHCenter
        variant: "outlined"
        iconName: "refresh"
        text: qsTr("common.refresh")
        onClicked: if (page.controller) page.controller.reloadEmpty()
    }
    Item { Layout.fillHeight: true }
}
