import QtQuick
import QtQuick.Controls
import Quenla

// The lines of the open ticket by guest. Scrolls to its end when a line was added.
ListView {
    id: list
    objectName: "orderLinesList"
    property TicketStepOneController controller

    clip: true
    model: controller ? controller.lines : null
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    delegate: Loader {
        id: cell
        required property int kind
        required property var row
        width: ListView.view ? ListView.view.width : 0
        sourceComponent: kind === OrderLinesModel.GuestRow ? guestHeader : lineRow

        Component {
            id: guestHeader
            ModernGuestHeader {
                row: cell.row
                onTapped: list.controller.selectGuest(cell.row.guestUuid)
                onDeleteTapped: list.controller.deleteGuest(cell.row.guestUuid)
            }
        }
        Component {
            id: lineRow
            ModernProductItem {
                row: cell.row
                onIncrease: list.controller.increase(cell.row.uuid)
                onDecrease: list.controller.decrease(cell.row.uuid)
                onEdit: list.controller.editQuantity(cell.row.uuid)
                onRemoveModifier: modifierUuid => list.controller.removeModifier(cell.row.uuid, modifierUuid)
                onEditModifiers: list.controller.editModifiers(cell.row.uuid)
                onEditComment: list.controller.editComment(cell.row.uuid)
                onMove: list.controller.moveLine(cell.row.uuid)
            }
        }
    }

    NumberAnimation {
        id: toEnd
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
        // Rows made during the run may differ from the estimate the target came from.
        onFinished: if (!list.atYEnd) list.positionViewAtEnd()
    }
    // After the frame in which the new line was laid out.
    function scrollToEnd() {
        const from = contentY
        positionViewAtEnd()
        const to = contentY
        contentY = from
        if (to === from) return
        toEnd.from = from
        toEnd.to = to
        toEnd.restart()
    }
    Connections {
        target: list.controller
        function onScrollToEndRequested() { Qt.callLater(list.scrollToEnd) }
    }
}
