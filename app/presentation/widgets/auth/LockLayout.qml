import QtQuick
import QtQuick.Controls
import Quenla

// The lock screen's body: the first group beside the second when the offered space is wide
// and low enough or a landscape desk screen, else the first above the second, `gap` apart.
// Centred in the space less the padding; scrolls when taller.
Item {
    id: layout

    property alias firstGroup: first.data
    property alias secondGroup: second.data
    property real gap: 32
    property real padding: 24

    readonly property bool twoColumns: PinLayout.twoColumns(width, height)
    readonly property real innerWidth: Math.max(0, width - 2 * padding)
    readonly property real columnWidth: twoColumns
        ? Math.min(PinLayout.columnMaxWidth, (innerWidth - PinLayout.columnGap) / 2)
        : Math.min(PinLayout.columnMaxWidth, innerWidth)

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: area.height + 2 * layout.padding
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Item {
            id: area
            x: layout.padding
            y: layout.padding
            width: layout.innerWidth
            height: Math.max(flick.height - 2 * layout.padding, grid.height)

            Grid {
                id: grid
                anchors.centerIn: parent
                columns: layout.twoColumns ? 2 : 1
                columnSpacing: PinLayout.columnGap
                rowSpacing: layout.gap
                verticalItemAlignment: Grid.AlignVCenter

                Column {
                    id: first
                    objectName: "lockFirstGroup"
                    width: layout.columnWidth
                }
                Column {
                    id: second
                    objectName: "lockSecondGroup"
                    width: layout.columnWidth
                }
            }
        }
    }
}
