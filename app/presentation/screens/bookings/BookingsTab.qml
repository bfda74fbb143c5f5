import QtQuick
import Quenla

// The home screen's bookings tab: the day of bookings.
BookingsDay {
    objectName: "bookingsTab"
    anchors.fill: parent
}
