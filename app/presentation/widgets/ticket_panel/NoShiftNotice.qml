import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// No shift is open and no ticket is current: tickets are made once a shift is open, and a staff
// member who may open one is offered it. Below 200 px of height the badge and the paddings
// shrink and the hint is left out.
Item {
    id: notice
    objectName: "ticketPanelNoShift"
    readonly property bool low: height < 200
    property bool canOpen: false
    signal openShift()

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(column.implicitHeight + 2 * column.y, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: parent.width - 2 * x
            x: notice.low ? 8 : 24
            y: Math.max(notice.low ? 4 : 16, (notice.height - implicitHeight) / 2)
            spacing: notice.low ? 6 : 12

            Rectangle {
                objectName: "noShiftBadge"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: notice.low ? 40 : 80
                implicitHeight: implicitWidth
                radius: implicitWidth / 2
                color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.18)
                Icon {
                    anchors.centerIn: parent
                    name: "schedule"
                    size: notice.low ? 22 : 44
                    color: Theme.onSurface
                }
            }
            AppText {
                objectName: "noShiftTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("ticketPanel.noShiftOpen")
                font.pixelSize: notice.low ? 15 : 18
                font.bold: true
            }
            AppText {
                objectName: "noShiftHint"
                visible: !notice.low
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                muted: true
                text: qsTr("ticketPanel.openShiftToCreate")
            }
            AppButton {
                objectName: "noShiftOpenShift"
                visible: notice.canOpen
                Layout.alignment: Qt.AlignHCenter
                iconName: "play_circle"
                text: qsTr("shift.openShift")
                onClicked: notice.openShift()
            }
        }
    }
}
