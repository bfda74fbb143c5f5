import QtQuick
import Quenla

// The top face's content of a floor-plan element: label, seats, booking badge, ticket chip and
// the move hint, shrunk to fit the face (never enlarged). The badge, the chip and the hint are
// made only when shown.
Column {
    id: content
    property var look: ({label: "", capacity: 0, badge: "", chip: "", text: Theme.onSurface,
                         badgeColor: Theme.onSurface, chipColor: Theme.onSurface, onBadge: Theme.surface})
    property real faceWidth: 0
    property real faceHeight: 0
    property bool moveHint: false
    readonly property real room: Math.max(1, faceWidth - 8)
    readonly property real widest: Math.max(seats.visible ? seats.implicitWidth : 0, badge.implicitWidth, chip.implicitWidth)
    readonly property real shrink: Math.min(1, Math.max(1, faceHeight - 8) / Math.max(1, implicitHeight),
                                            widest > 0 ? room / widest : 1)

    scale: shrink
    spacing: 2

    Text {
        objectName: "tableLabel"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, content.room / content.shrink)
        text: content.look.label || ""
        textFormat: Text.PlainText
        color: content.look.text
        font.pixelSize: 15
        font.bold: true
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
    }
    Row {
        id: seats
        objectName: "tableSeats"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: (content.look.capacity || 0) > 0
        spacing: 2
        Icon { name: "person"; size: 13; color: content.look.text; anchors.verticalCenter: parent.verticalCenter }
        Text {
            text: String(content.look.capacity)
            color: content.look.text
            font.pixelSize: 12
        }
    }
    Loader {
        id: badge
        objectName: "tableBookingBadge"
        anchors.horizontalCenter: parent.horizontalCenter
        active: (content.look.badge || "") !== ""
        visible: active
        sourceComponent: Rectangle {
            readonly property bool pending: content.look.badge === "pending"
            implicitWidth: badgeRow.implicitWidth + 10
            implicitHeight: badgeRow.implicitHeight + 4
            radius: height / 2
            color: content.look.badgeColor
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 3
                Icon {
                    name: parent.parent.pending ? "schedule" : "check_circle"
                    size: 11
                    color: content.look.onBadge
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "tableBookingText"
                    text: parent.parent.pending ? qsTr("tables.pendingShort") : qsTr("tables.confirmedShort")
                    color: content.look.onBadge
                    font.pixelSize: 10
                    font.bold: true
                }
            }
        }
    }
    Loader {
        id: chip
        objectName: "tableTicketChip"
        anchors.horizontalCenter: parent.horizontalCenter
        active: (content.look.chip || "") !== ""
        visible: active
        sourceComponent: Rectangle {
            implicitWidth: chipText.implicitWidth + 10
            implicitHeight: chipText.implicitHeight + 2
            radius: 4
            color: content.look.chipColor
            Text {
                id: chipText
                anchors.centerIn: parent
                text: content.look.chip
                textFormat: Text.PlainText
                color: content.look.onBadge
                font.pixelSize: 10
                font.bold: true
            }
        }
    }
    Loader {
        objectName: "tableMoveHint"
        anchors.horizontalCenter: parent.horizontalCenter
        active: content.moveHint
        visible: active
        sourceComponent: Icon {
            name: "open_with"
            size: 14
            color: content.look.text
        }
    }
}
