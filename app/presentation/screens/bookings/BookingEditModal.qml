import QtQuick
import Quenla

// The edit form of one booking.
BookingFormSheet {
    objectName: "bookingEditModal"
}
