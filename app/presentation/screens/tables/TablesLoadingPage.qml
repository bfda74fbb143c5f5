import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The tables tab while the floor plan loads.
ColumnLayout {
    objectName: "tablesLoading"
    // Given to every page of the tab; unused here.
    property TablesTabController controller
    spacing: 12
    Item { Layout.fillHeight: true }
    LoadingView { Layout.alignment: Qt.AlignHCenter; implicitWidth: 48; implicitHeight: 48 }
    AppText {
        Layout.fillWidth: true
        text: qsTr("tables.loadingFloorPlan")
        muted: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Item { Layout.fillHeight: true }
}
