import QtQuick
import QtQuick.Controls
import Quenla

// The day of bookings on a full-window page.
AppDialog {
    id: page
    objectName: "bookingsScreen"
    property alias controller: screenController
    property alias day: day

    closePolicy: Popup.CloseOnEscape
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    topPadding: 0
    background: Rectangle { color: Theme.background }

    BookingsScreenController {
        id: screenController
        onFinished: page.close()
    }

    contentItem: BookingsDay {
        id: day
        screen: true
        onCloseRequested: screenController.close()
    }
}
