import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The ticket's actions under the comment: opening a bottle while a line allows it.
Flow {
    id: actions
    objectName: "orderActions"
    property bool canOpenBottle: false
    signal openBottle()

    spacing: 6
    AppButton {
        objectName: "openBottle"
        visible: actions.canOpenBottle
        variant: "outlined"
        iconName: "wine_bar"
        text: qsTr("ticketPanel.openBottle")
        onClicked: actions.openBottle()
    }
}
