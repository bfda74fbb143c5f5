import QtQuick
import QtQuick.Controls
import Quenla

// The lines of the open ticket by guest. Brings an added line into view: to its end when the
// line is the last, and stays there while rows grow (a kitchen mark, a comment) until the list
// is moved by hand.
ListView {
    id: list
    objectName: "orderLinesList"
    property TicketStepOneController controller
    property bool keepAtEnd: false
    // The row an added line was brought into view at, short of the end.
    property int shownRow: -1

    clip: true
    model: controller ? controller.lines : null
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    // Any other move away from the end lets go of it.
    onContentYChanged: if (!toEnd.running && !atYEnd) keepAtEnd = false
    onContentHeightChanged: if (keepAtEnd && !toEnd.running) Qt.callLater(list.stayAtEnd)
    function stayAtEnd() {
        if (keepAtEnd && !toEnd.running && !atYEnd) positionViewAtEnd()
    }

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
                id: lineItem
                row: cell.row
                onIncrease: list.controller.increase(cell.row.uuid)
                onDecrease: list.controller.decrease(cell.row.uuid)
                onEdit: list.controller.editQuantity(cell.row.uuid)
                onEditModifiers: list.controller.editModifiers(cell.row.uuid)
                onShowModifiers: list.showModifiers(lineItem)
                onEditComment: list.controller.editComment(cell.row.uuid)
                onMove: list.controller.moveLine(cell.row.uuid)
            }
        }
    }

    // The sheet of one line's modifiers, made while it is shown; it reads the line's drawn row,
    // so it follows each change and closes if the line goes.
    function showModifiers(line) {
        modifiersSheet.line = line
        modifiersSheet.active = true
    }
    Loader {
        id: modifiersSheet
        property Item line: null
        active: false
        sourceComponent: LineModifiersSheet {
            parent: Overlay.overlay
            row: modifiersSheet.line ? modifiersSheet.line.row : ({})
            onRemoveModifier: modifierUuid => list.controller.removeModifier(row.uuid, modifierUuid)
            onClosed: modifiersSheet.active = false
            Component.onCompleted: open()
        }
    }

    NumberAnimation {
        id: toEnd
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
        // Rows made during the run may differ from the estimate the target came from.
        onFinished: {
            if (list.keepAtEnd) {
                if (!list.atYEnd) list.positionViewAtEnd()
            } else if (list.shownRow >= 0) {
                list.positionViewAtIndex(list.shownRow, ListView.Contain)
            }
        }
    }
    // After the frame in which the new line was laid out: the end when the line shows there,
    // otherwise just far enough to show the whole line.
    function scrollTo(row) {
        const from = contentY
        positionViewAtEnd()
        const line = itemAtIndex(row)
        const last = row >= count - 1
                     || (line !== null && line.y >= contentY && line.y + line.height <= contentY + height + 1)
        if (!last) positionViewAtIndex(row, ListView.Contain)
        const to = contentY
        if (to !== from) {
            contentY = from
            toEnd.from = from
            toEnd.to = to
            toEnd.restart()
        }
        keepAtEnd = last
        shownRow = last ? -1 : row
    }
    Connections {
        target: list.controller
        function onLineAdded(row) { Qt.callLater(list.scrollTo, row) }
    }
}
