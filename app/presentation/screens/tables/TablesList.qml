import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The room's elements by state: occupied, reserved, free, needs cleaning. Made by the tables tab
// only while the list is shown.
ListView {
    id: list
    objectName: "tablesList"
    property TablesTabController controller
    clip: true
    // Each section's heading and its rows are rows of one list: only those in sight are made.
    model: RowListModel { rows: list.controller ? list.controller.listRows : [] }
    delegate: Loader {
        id: entry
        required property var row
        required property int index
        width: list.width
        sourceComponent: row.kind === "section" ? heading : table

        Component {
            id: heading
            Item {
                id: section
                readonly property var modelData: entry.row
                objectName: "tablesSection_" + modelData.sectionKey
                // Sections stand 16 apart.
                implicitHeight: headingRow.implicitHeight + headingRow.anchors.topMargin
                readonly property color tone: modelData.sectionKey === "occupied" ? Theme.tableOccupied
                                            : modelData.sectionKey === "reserved" ? Theme.tableReserved
                                            : modelData.sectionKey === "free" ? Theme.tableFree : Theme.tableDirty
                // At the reading start, as the mirroring places it.
                RowLayout {
                    id: headingRow
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.topMargin: entry.index > 0 ? 16 : 0
                    spacing: 8
                    Rectangle { implicitWidth: 4; implicitHeight: 18; radius: 2; color: section.tone }
                    AppText { text: qsTr(section.modelData.titleKey); font.bold: true; color: section.tone }
                    StatusBadge { text: String(section.modelData.count); ink: section.tone }
                }
            }
        }
        Component {
            id: table
            Item {
                implicitHeight: tableRow.height + tableRow.y
                ItemDelegate {
                    id: tableRow
                    readonly property var modelData: entry.row
                    objectName: "tablesRow_" + modelData.key
                    // A row stands 6 below the heading or row before it.
                    y: 6
                    width: parent.width
                    height: 60
                    readonly property color tone: modelData.tone === "elsewhere" ? Theme.tableOccupiedOther
                                                : modelData.tone === "occupied" ? Theme.tableOccupied
                                                : modelData.tone === "reserved" ? Theme.tableReserved
                                                : modelData.tone === "free" ? Theme.tableFree : Theme.tableDirty
                    readonly property color lineTone: modelData.lineTone === "occupied" ? Theme.tableOccupied
                                                    : modelData.lineTone === "reserved" ? Theme.tableReserved
                                                    : modelData.lineTone === "free" ? Theme.tableFree : Theme.tableDirty
                    onClicked: if (list.controller) list.controller.tap(modelData.key)
                    background: Rectangle {
                        radius: Theme.controlRadius
                        color: tableRow.down ? Qt.rgba(tableRow.tone.r, tableRow.tone.g, tableRow.tone.b, 0.08) : Theme.surface
                        border.width: 1
                        border.color: Theme.fieldBorder
                    }
                    contentItem: RowLayout {
                        spacing: 10
                        Rectangle {
                            implicitWidth: 40
                            implicitHeight: 40
                            radius: 10
                            color: Qt.rgba(tableRow.tone.r, tableRow.tone.g, tableRow.tone.b, 0.12)
                            border.width: 1
                            border.color: Qt.rgba(tableRow.tone.r, tableRow.tone.g, tableRow.tone.b, 0.4)
                            Icon {
                                anchors.centerIn: parent
                                name: tableRow.modelData.bar ? "local_bar" : "table_restaurant"
                                size: 22
                                color: tableRow.tone
                            }
                            Rectangle {
                                objectName: "tablesRowLock"
                                visible: tableRow.modelData.elsewhere
                                anchors { right: parent.right; top: parent.top; margins: -4 }
                                width: 18
                                height: 18
                                radius: 9
                                color: Theme.tableOccupiedOther
                                Icon { anchors.centerIn: parent; name: "lock"; size: 12; color: Theme.onError }
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            AppText {
                                Layout.fillWidth: true
                                text: tableRow.modelData.label
                                textFormat: Text.PlainText
                                font.bold: true
                                elide: Text.ElideRight
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                Icon {
                                    name: tableRow.modelData.elsewhere ? "lock" : tableRow.modelData.lineIcon
                                    size: 14
                                    color: tableRow.modelData.elsewhere ? Theme.tableOccupiedOther : tableRow.lineTone
                                }
                                AppText {
                                    Layout.fillWidth: !(tableRow.modelData.guests >= 0) || tableRow.modelData.elsewhere
                                    text: tableRow.modelData.elsewhere
                                          ? (tableRow.modelData.registerName !== "" ? tableRow.modelData.registerName : qsTr("tables.occupiedByOther.title"))
                                          : qsTr(tableRow.modelData.lineKey)
                                    textFormat: Text.PlainText
                                    color: tableRow.modelData.elsewhere ? Theme.tableOccupiedOther : tableRow.lineTone
                                    font.pixelSize: 12
                                    elide: Text.ElideRight
                                }
                                Icon {
                                    visible: !tableRow.modelData.elsewhere && tableRow.modelData.guests >= 0
                                    name: "person"
                                    size: 14
                                    color: Theme.muted
                                }
                                AppText {
                                    visible: !tableRow.modelData.elsewhere && tableRow.modelData.guests >= 0
                                    Layout.fillWidth: true
                                    text: String(tableRow.modelData.guests)
                                    muted: true
                                    font.pixelSize: 12
                                }
                            }
                        }
                        StatusBadge {
                            visible: tableRow.modelData.chip !== ""
                            text: tableRow.modelData.chip
                            ink: Theme.onSurface
                        }
                        Icon {
                            visible: tableRow.modelData.chip === ""
                            name: "chevron_right"
                            flipInRightToLeft: true
                            color: Theme.muted
                        }
                    }
                }
            }
        }
    }
}
