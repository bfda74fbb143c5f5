import QtQuick
import Quenla

// The new-booking form.
BookingFormSheet {
    objectName: "bookingFormModal"
}
