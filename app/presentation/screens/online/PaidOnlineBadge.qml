import QtQuick
import Quenla

// The mark of an order paid online.
StatusBadge {
    objectName: "metkaOplachenoOnlajn"
    icon: "check_circle"
    text: qsTr("qr.paidOnline")
    ink: Theme.positive
}
