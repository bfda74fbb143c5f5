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
    spacing: 16
    model: list.controller ? list.controller.sections : []
    delegate: ColumnLayout {
        id: section
        required property var modelData
        objectName: "tablesSection_" + modelData.key
        width: list.width
        spacing: 6
        readonly property color tone: modelData.key === "occupied" ? Theme.tableOccupied
                                    : modelData.key === "reserved" ? Theme.tableReserved
                                    : modelData.key === "free" ? Theme.tableFree : Theme.tableDirty
        RowLayout {
            spacing: 8
            Rectangle { implicitWidth: 4; implicitHeight: 18; radius: 2; color: section.tone }
            AppText { text: qsTr(section.modelData.titleKey); font.bold: true; color: section.tone }
            StatusBadge { text: String(section.modelData.count); ink: section.tone }
        }
        LayoutRepeater {
            model: section.modelData.rows
            delegate: ItemDelegate {
                id: row
                required property var modelData
                objectName: "tablesRow_" + modelData.key
                Layout.fillWidth: true
                implicitHeight: 60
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
                    color: row.down ? Qt.rgba(row.tone.r, row.tone.g, row.tone.b, 0.08) : Theme.surface
                    border.width: 1
                    border.color: Theme.fieldBorder
                }
                contentItem: RowLayout {
                    spacing: 10
                    Rectangle {
                        implicitWidth: 40
                        implicitHeight: 40
                        radius: 10
                        color: Qt.rgba(row.tone.r, row.tone.g, row.tone.b, 0.12)
                        border.width: 1
                        border.color: Qt.rgba(row.tone.r, row.tone.g, row.tone.b, 0.4)
                        Icon {
                            anchors.centerIn: parent
                            name: row.modelData.bar ? "local_bar" : "table_restaurant"
                            size: 22
                            color: row.tone
                        }
                        Rectangle {
                            objectName: "tablesRowLock"
                            visible: row.modelData.elsewhere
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
                            text: row.modelData.label
                            textFormat: Text.PlainText
                            font.bold: true
                            elide: Text.ElideRight
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Icon {
                                name: row.modelData.elsewhere ? "lock" : row.modelData.lineIcon
                                size: 14
                                color: row.modelData.elsewhere ? Theme.tableOccupiedOther : row.lineTone
                            }
                            AppText {
                                Layout.fillWidth: !(row.modelData.guests >= 0) || row.modelData.elsewhere
                                text: row.modelData.elsewhere
                                      ? (row.modelData.registerName !== "" ? row.modelData.registerName : qsTr("tables.occupiedByOther.title"))
                                      : qsTr(row.modelData.lineKey)
                                textFormat: Text.PlainText
                                color: row.modelData.elsewhere ? Theme.tableOccupiedOther : row.lineTone
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                            Icon {
                                visible: !row.modelData.elsewhere && row.modelData.guests >= 0
                                name: "person"
                                size: 14
                                color: Theme.muted
                            }
                            AppText {
                                visible: !row.modelData.elsewhere && row.modelData.guests >= 0
                                Layout.fillWidth: true
                                text: String(row.modelData.guests)
                                muted: true
                                font.pixelSize: 12
                            }
                        }
                    }
                    StatusBadge {
                        visible: row.modelData.chip !== ""
                        text: row.modelData.chip
                        ink: Theme.onSurface
                    }
                    Icon {
                        visible: row.modelData.chip === ""
                        name: "chevron_right"
                        flipInRightToLeft: true
                        color: Theme.muted
                    }
                }
            }
        }
    }
}
