import QtQuick
import Quenla

// One element of the floor plan at its stored place: one item that draws its state by colour,
// label, seats, booking badge and ticket chip as one picture, pulses while occupied and carries a
// ticket by a long press (TableElementItem). What a tap or a drop means is the owner's: `tapped`
// and `ticketDropped` hand them on. The room's model (`plan`) gives the selection, the zoom and
// the colours, and the element's look by its `elementKey`, so nothing here is bound to what every
// element shares.
TableElementItem {
    id: view
    Accessible.role: Accessible.Button
    Accessible.name: view.accessibleName
    Accessible.onPressAction: view.tapped()
}
