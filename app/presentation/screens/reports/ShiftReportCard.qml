import QtQuick
import QtQuick.Layouts
import Quenla

// One shift of the sales report: open (a green clock) or closed (a grey check), its number and
// day, opening and closing times, and its sales with the ticket count.
Rectangle {
    id: card
    objectName: "shiftReportCard"
    // title, day, opened, closed, open, sum, tickets (SalesReportController.shiftCards).
    property var shift: ({title: "", day: "", opened: "", closed: "", open: false, sum: "", tickets: ""})

    radius: Theme.cardRadius
    color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, Theme.dark ? 0.06 : 0.035)
    implicitHeight: row.implicitHeight + 24

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Rectangle {
            readonly property color tone: card.shift.open ? Theme.positive : Theme.muted
            implicitWidth: 40
            implicitHeight: 40
            radius: 10
            color: Qt.rgba(tone.r, tone.g, tone.b, 0.15)
            Icon { anchors.centerIn: parent; name: card.shift.open ? "access_time" : "check"; size: 22; color: parent.tone }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText { Layout.fillWidth: true; text: card.shift.title; font.bold: true; elide: Text.ElideRight }
            AppText { visible: card.shift.day.length > 0; text: card.shift.day; muted: true }
            RowLayout {
                spacing: 6
                AppText { text: card.shift.opened }
                Icon { name: "arrow_forward"; size: 14; flipInRightToLeft: true; color: Theme.muted }
                AppText {
                    text: card.shift.closed
                    color: card.shift.open ? Theme.warning : Theme.onSurface
                }
            }
        }
        ColumnLayout {
            spacing: 2
            AppText { Layout.alignment: Qt.AlignRight; text: card.shift.sum; color: Theme.positive; font.bold: true }
            AppText { Layout.alignment: Qt.AlignRight; text: card.shift.tickets; muted: true }
        }
    }
}
