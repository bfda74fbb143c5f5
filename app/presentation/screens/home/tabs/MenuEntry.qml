import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// One entry of the more tab: the icon on a tinted square, the title and the subtitle, a badge
// with a count above 0 and a chevron; a destructive entry has a red title and border. Extra
// items (a status line, a button) go into `trailing` before the chevron.
AbstractButton {
    id: entry
    property string iconName
    property string title
    property string subtitle
    property color tone: Theme.accentText
    property bool destructive: false
    property int badge: 0
    property bool busy: false
    property real busyValue: 0
    property bool chevron: true
    property bool done: false
    // Under the title in place of the subtitle when set.
    property Component status: null
    default property alias trailing: extras.data

    Layout.fillWidth: true
    implicitHeight: Math.max(72, row.implicitHeight + 24)
    Accessible.name: title
    hoverEnabled: true

    background: Rectangle {
        radius: Theme.cardRadius
        color: entry.down || entry.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.1) : Theme.surface
        border.width: 1
        border.color: entry.destructive ? Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.5) : Theme.fieldBorder
    }

    contentItem: Item {}

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 10
        spacing: 12
        Item {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            TintBadge {
                anchors.fill: parent
                visible: !entry.busy
                iconName: entry.iconName
                tone: entry.tone
            }
            BusyIndicator {
                anchors.fill: parent
                visible: entry.busy
                running: entry.busy
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                objectName: entry.objectName + "Title"
                Layout.fillWidth: true
                text: entry.title
                color: entry.destructive ? Theme.error : Theme.onSurface
                font.pixelSize: 16
                font.bold: true
                // Whole on a phone's width: a long title takes a second line.
                wrapMode: Text.WordWrap
            }
            Loader {
                Layout.fillWidth: true
                sourceComponent: entry.status
                visible: entry.status !== null
            }
            AppText {
                objectName: entry.objectName + "Subtitle"
                visible: entry.status === null && text.length > 0
                Layout.fillWidth: true
                text: entry.subtitle
                muted: true
                font.pixelSize: 13
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        Row {
            id: extras
            spacing: 6
        }
        Rectangle {
            objectName: entry.objectName + "Badge"
            visible: entry.badge > 0
            implicitWidth: Math.max(22, badgeText.implicitWidth + 10)
            implicitHeight: 22
            radius: 11
            color: Theme.error
            Text {
                textFormat: Text.PlainText
                id: badgeText
                anchors.centerIn: parent
                text: entry.badge
                color: Theme.onError
                font.pixelSize: 12
                font.bold: true
            }
        }
        Icon {
            visible: entry.done
            name: "check_circle"
            size: 22
            color: Theme.positive
        }
        Icon {
            visible: entry.chevron && !entry.done && !entry.busy
            name: "chevron_right"
            size: 24
            color: entry.destructive ? Theme.error : Theme.muted
            flipInRightToLeft: true
        }
    }
}
