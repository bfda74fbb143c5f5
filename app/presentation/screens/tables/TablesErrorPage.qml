import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The tables tab when the floor plan could not be loaded: the reason and a retry.
ColumnLayout {
    id: page
    objectName: "tablesError"
    property TablesTabController controller
    spacing: 12
    Item { Layout.fillHeight: true }
    Icon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 56; color: Theme.error }
    AppText {
        Layout.fillWidth: true
        Layout.margins: 16
        text: qsTr("tables.errorLoading")
        font.pixelSize: 17
        font.bold: true
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
    AppText {
        objectName: "tablesErrorText"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        text: page.controller ? page.controller.errorText : ""
        textFormat: Text.PlainText
        muted: true
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
    AppButton {
        objectName: "tablesRetry"
        Layout.alignment: Qt.AlignHCenter
        iconName: "refresh"
        text: qsTr("common.retry")
        onClicked: if (page.controller) page.controller.retry()
    }
    Item { Layout.fillHeight: true }
}
