import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The floor plan on the home screen: one room at a time with its floor and room pickers, the
// counters of free, occupied and reserved tables, the view switch, the refresh and the zoom.
Item {
    id: tab
    objectName: "tablesTab"
    property alias controller: controller

    TablesTabController {
        id: controller
        dark: Theme.dark
        host: tab
    }
    // The first load waits for the first frame.
    Component.onCompleted: {
        controller.setTabWidth(width)
        Qt.callLater(controller.start)
    }
    // A phone's width opens on the list.
    onWidthChanged: controller.setTabWidth(width)

    readonly property bool canvasShown: controller.view === TablesTabController.Plan && !controller.listView
    // The controller tells every change at once; this passes the surface on only when it changed,
    // so a mark does not reach the canvas's bindings.
    readonly property size surface: controller.surfaceSize

    // What every element draws with, given to the room's model once instead of to each element.
    Binding { target: controller.elements; property: "selectedKey"; value: controller.selectedKey }
    Binding { target: controller.elements; property: "zoom"; value: controller.scale }
    Binding { target: controller.elements; property: "accent"; value: Theme.accent }
    Binding { target: controller.elements; property: "dropGlow"; value: Theme.tableFree }
    Binding { target: controller.elements; property: "mirrored"; value: tab.LayoutMirroring.enabled }
    Binding { target: controller.elements; property: "locale"; value: I18n.locale }
    // The elements are painted again at the zoom once a wheel or a pinch has rested; in between
    // their pictures are scaled.
    Binding {
        target: controller.elements
        property: "drawScale"
        value: controller.scale
        when: !gestureRest.running
        restoreMode: Binding.RestoreNone
    }
    Timer { id: gestureRest; interval: 150 }

    // The view switch and the refresh.
    component HeaderActions: RowLayout {
        id: actions
        property TablesTabController tables
        spacing: 0
        IconButton {
            objectName: "tablesViewSwitch"
            readonly property bool listShown: actions.tables ? actions.tables.listView : false
            iconName: listShown ? "grid_view" : "view_list"
            ToolTip.visible: hovered
            ToolTip.text: listShown ? qsTr("tables.canvasView") : qsTr("tables.listView")
            Accessible.name: ToolTip.text
            onClicked: actions.tables.toggleView()
        }
        IconButton {
            objectName: "tablesRefresh"
            iconName: "refresh"
            busy: actions.tables ? actions.tables.refreshing : false
            ToolTip.visible: hovered
            ToolTip.text: qsTr("common.refresh")
            Accessible.name: ToolTip.text
            onClicked: actions.tables.refresh()
        }
    }

    // A page of the tab read and made only while shown; it gets the controller.
    component TablesPage: Loader {
        required property TablesTabController tables
        required property string page
        required property bool shown
        onShownChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (shown) setSource(page, {controller: tables})
            else source = ""
        }
    }

    Component {
        id: headerActions
        HeaderActions { tables: controller }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The header measures its own width: compact under 600, narrow under 400.
        Rectangle {
            id: header
            objectName: "tablesHeader"
            Layout.fillWidth: true
            implicitHeight: headerColumn.implicitHeight + 16
            color: Theme.surface
            readonly property bool compact: width < 600
            readonly property bool narrow: width < 400

            ColumnLayout {
                id: headerColumn
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
                spacing: header.compact ? 6 : 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: header.compact ? 6 : 8

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 2
                        AppText {
                            Layout.fillWidth: true
                            text: qsTr("tables.floor")
                            muted: true
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                        AppComboBox {
                            id: floorPicker
                            objectName: "tablesFloorPicker"
                            Layout.fillWidth: true
                            implicitHeight: header.compact ? 44 : 48
                            model: controller.floors
                            textRole: "name"
                            valueRole: "id"
                            currentIndex: controller.floorIndex
                            displayText: currentIndex < 0 ? qsTr("tables.selectFloor") : currentText
                            onActivated: (index) => controller.chooseFloor(controller.floors[index].id)
                            delegate: AppComboItem {
                                id: floorEntry
                                required property var modelData
                                required property int index
                                width: floorPicker.width
                                highlighted: floorPicker.highlightedIndex === index
                                contentItem: AppText {
                                    text: floorEntry.modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    verticalAlignment: Text.AlignVCenter
                                    font.pixelSize: 15
                                    font.bold: floorEntry.index === controller.floorIndex
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 2
                        AppText {
                            Layout.fillWidth: true
                            text: qsTr("tables.room")
                            muted: true
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                        AppComboBox {
                            id: roomPicker
                            objectName: "tablesRoomPicker"
                            Layout.fillWidth: true
                            implicitHeight: header.compact ? 44 : 48
                            model: controller.rooms
                            textRole: "title"
                            valueRole: "id"
                            currentIndex: controller.roomIndex
                            displayText: currentIndex < 0 ? qsTr("tables.selectRoom") : currentText
                            onActivated: (index) => controller.chooseRoom(controller.rooms[index].id)
                            background: Rectangle {
                                implicitWidth: 120
                                radius: Theme.controlRadius
                                color: Theme.surface
                                border.width: controller.roomVip ? 2 : 1
                                border.color: controller.roomVip ? Theme.tableBar : Theme.fieldBorder
                            }
                            delegate: AppComboItem {
                                id: roomEntry
                                required property var modelData
                                required property int index
                                width: roomPicker.width
                                highlighted: roomPicker.highlightedIndex === index
                                contentItem: RowLayout {
                                    spacing: 8
                                    Icon {
                                        name: roomEntry.modelData.vip ? "star" : "meeting_room"
                                        size: 18
                                        color: roomEntry.modelData.vip ? Theme.tableBar : Theme.muted
                                    }
                                    AppText {
                                        Layout.fillWidth: true
                                        text: roomEntry.modelData.title
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.pixelSize: 15
                                        font.bold: roomEntry.index === controller.roomIndex
                                        color: roomEntry.modelData.vip ? Theme.tableBar : Theme.onSurface
                                    }
                                }
                            }
                        }
                    }

                    // Below 400 px they go to the counters' row, so the pickers keep their room.
                    // One row holds them at a time.
                    Loader {
                        active: !header.narrow
                        visible: active
                        Layout.alignment: Qt.AlignBottom
                        sourceComponent: headerActions
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: header.compact ? 4 : 8

                    LayoutRepeater {
                        // The counts are read by each counter: a new count keeps the counters.
                        model: [
                            {key: "free", tone: Theme.tableFree, icon: "check",
                             label: "tables.freeMany", plural: "tables.lichylnyk.vilni"},
                            {key: "occupied", tone: Theme.tableOccupied, icon: "people",
                             label: "tables.occupiedMany", plural: "tables.lichylnyk.zajnyati"},
                            {key: "reserved", tone: Theme.tableReserved, icon: "event",
                             label: "tables.reservedMany", plural: "tables.lichylnyk.zabronovani"}
                        ]
                        delegate: Rectangle {
                            id: counter
                            required property var modelData
                            objectName: "tablesCount_" + modelData.key
                            readonly property int count: modelData.key === "free" ? controller.freeCount
                                                       : modelData.key === "occupied" ? controller.occupiedCount
                                                       : controller.reservedCount
                            readonly property string labelText: header.narrow ? qsTr(modelData.label)
                                                                              : qsTr(modelData.plural, "", count)
                            implicitWidth: counterRow.implicitWidth + (header.narrow ? 4 : 16)
                            implicitHeight: header.compact ? 28 : 32
                            radius: header.narrow ? 0 : height / 2
                            color: header.narrow ? "transparent"
                                                 : Qt.rgba(modelData.tone.r, modelData.tone.g, modelData.tone.b, Theme.dark ? 0.16 : 0.08)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: header.narrow ? labelText + ": " + count
                                                           : count + " " + labelText

                            HoverHandler { id: counterHover }
                            ToolTip.visible: header.narrow && counterHover.hovered
                            ToolTip.text: counter.labelText

                            RowLayout {
                                id: counterRow
                                anchors.centerIn: parent
                                spacing: 4
                                Rectangle {
                                    visible: header.narrow
                                    width: 10
                                    height: 10
                                    radius: 5
                                    color: counter.modelData.tone
                                }
                                Icon {
                                    visible: !header.narrow
                                    name: counter.modelData.icon
                                    size: 16
                                    color: counter.modelData.tone
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    objectName: "tablesCountNumber"
                                    text: String(counter.count)
                                    color: counter.modelData.tone
                                    font.pixelSize: 14
                                    font.bold: true
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    objectName: "tablesCountLabel"
                                    visible: !header.compact
                                    text: counter.labelText
                                    color: counter.modelData.tone
                                    font.pixelSize: 13
                                }
                            }
                        }
                    }

                    Item { Layout.fillWidth: true }

                    Loader {
                        active: header.narrow
                        visible: active
                        sourceComponent: headerActions
                    }

                    RowLayout {
                        objectName: "tablesZoom"
                        visible: tab.canvasShown
                        spacing: 0
                        IconButton {
                            objectName: "tablesZoomOut"
                            iconName: "remove"
                            ToolTip.visible: hovered
                            ToolTip.text: qsTr("tables.zoomOut")
                            Accessible.name: ToolTip.text
                            onClicked: controller.zoomOut()
                        }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "tablesPercent"
                            visible: !header.narrow
                            text: controller.percentText
                            color: Theme.accentText
                            font.pixelSize: 13
                            font.bold: true
                        }
                        IconButton {
                            objectName: "tablesZoomIn"
                            iconName: "add"
                            ToolTip.visible: hovered
                            ToolTip.text: qsTr("tables.zoomIn")
                            Accessible.name: ToolTip.text
                            onClicked: controller.zoomIn()
                        }
                        Rectangle {
                            Layout.preferredWidth: 1
                            Layout.preferredHeight: 24
                            color: Theme.fieldBorder
                        }
                        IconButton {
                            objectName: "tablesFit"
                            iconName: "fit_screen"
                            iconColor: Theme.accentText
                            ToolTip.visible: hovered
                            ToolTip.text: qsTr("tables.fitToScreen")
                            Accessible.name: ToolTip.text
                            onClicked: controller.fitToScreen()
                        }
                    }
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: controller.view

            TablesPage {
                tables: controller
                page: "TablesLoadingPage.qml"
                shown: controller.view === TablesTabController.Loading
            }

            TablesPage {
                tables: controller
                page: "TablesErrorPage.qml"
                shown: controller.view === TablesTabController.Error
            }

            TablesPage {
                tables: controller
                page: "TablesEmptyPage.qml"
                shown: controller.view === TablesTabController.Empty
            }

            Item {
                objectName: "tablesPlan"

                // The room on its grid, following the tab's zoom; dragged up to a viewport past
                // each edge, zoomed by wheel and pinch.
                Flickable {
                    id: area
                    objectName: "tablesCanvas"
                    anchors.fill: parent
                    visible: !controller.listView
                    clip: true
                    readonly property real reach: Math.max(width, height)
                    contentWidth: Math.max(width, controller.transform.m14 + tab.surface.width * controller.scale)
                    contentHeight: Math.max(height, controller.transform.m24 + tab.surface.height * controller.scale)
                    leftMargin: reach
                    rightMargin: reach
                    topMargin: reach
                    bottomMargin: reach
                    boundsBehavior: Flickable.StopAtBounds
                    onWidthChanged: controller.setViewportSize(width, height)
                    onHeightChanged: controller.setViewportSize(width, height)
                    Component.onCompleted: controller.setViewportSize(width, height)

                    // The fit centres the room in the viewport, so a drag before it is undone.
                    Connections {
                        target: controller
                        function onFitted() {
                            area.cancelFlick()
                            area.contentX = 0
                            area.contentY = 0
                        }
                    }

                    Rectangle {
                        anchors.fill: parent
                        parent: area
                        z: -1
                        color: Theme.background
                    }
                    // Lines every 50 of the room, faint in the text colour, only those in the
                    // viewport. Over the background, under the room.
                    TablesGrid {
                        objectName: "tablesGrid"
                        anchors.fill: parent
                        parent: area
                        z: -0.5
                        origin: Qt.point(controller.transform.m14 - area.contentX, controller.transform.m24 - area.contentY)
                        zoom: controller.scale
                        surface: tab.surface
                        step: 50
                        color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.05)
                        background: Theme.background
                    }

                    Item {
                        objectName: "tablesRoom"
                        width: tab.surface.width
                        height: tab.surface.height
                        transform: Matrix4x4 { matrix: controller.transform }

                        Repeater {
                            model: controller.elements
                            // One item per element; its key and the room's model come from
                            // the row itself. What a tap or a drop means is the tab's.
                            delegate: TableElementItem {
                                id: element
                                Accessible.role: Accessible.Button
                                Accessible.name: element.accessibleName
                                Accessible.onPressAction: element.tapped()
                                onTapped: controller.tap(elementKey)
                                onTicketDropped: (dropped) => controller.drop(dropped.key, elementKey)
                            }
                        }
                    }

                    WheelHandler {
                        objectName: "tablesWheel"
                        acceptedModifiers: Qt.NoModifier
                        onWheel: (event) => {
                            gestureRest.restart()
                            controller.zoomBy(event.angleDelta.y > 0 ? 1.1 : event.angleDelta.y < 0 ? 1 / 1.1 : 1)
                        }
                    }
                    PinchHandler {
                        target: null
                        property real last: 1
                        onActiveChanged: last = 1
                        onActiveScaleChanged: {
                            gestureRest.restart()
                            controller.zoomBy(activeScale / last)
                            last = activeScale
                        }
                    }
                }

                TablesPage {
                    tables: controller
                    anchors.fill: parent
                    anchors.margins: 12
                    page: "TablesList.qml"
                    shown: controller.listView
                }
            }
        }
    }
}
