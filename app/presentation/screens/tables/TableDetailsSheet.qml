import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// What the plan knows of one table or bar and the actions that fit its state.
BottomSheet {
    id: sheet
    objectName: "tableDetailsSheet"
    property alias controller: controller
    padding: 0
    readonly property var table: controller.table
    readonly property color tone: table.bar ? Theme.tableBar
                                : table.elsewhere ? Theme.tableOccupiedOther
                                : table.status === "occupied" ? Theme.tableOccupied
                                : table.status === "reserved" ? Theme.tableReserved
                                : table.status === "dirty" ? Theme.tableDirty : Theme.tableFree

    height: Math.min(layout.implicitHeight + 16 + topPadding + bottomPadding, (parent ? parent.height : 720) * 0.9)

    TableDetailsSheetController {
        id: controller
        onCloseRequested: sheet.close()
    }
    onClosed: controller.sheetClosed()

    ColumnLayout {
        id: layout
        objectName: "tableDetailsContent"
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.bottomMargin: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            Rectangle {
                objectName: "tableDetailsBadge"
                implicitWidth: 56
                implicitHeight: 56
                radius: sheet.table.round ? 28 : 12
                color: Qt.rgba(sheet.tone.r, sheet.tone.g, sheet.tone.b, 0.15)
                border.width: 1.5
                border.color: Qt.rgba(sheet.tone.r, sheet.tone.g, sheet.tone.b, 0.3)
                Text {
                    anchors.centerIn: parent
                    width: parent.width - 6
                    horizontalAlignment: Text.AlignHCenter
                    text: sheet.table.shortLabel
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: sheet.tone
                    font.pixelSize: 18
                    font.bold: true
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                AppText {
                    objectName: "tableDetailsName"
                    Layout.fillWidth: true
                    text: sheet.table.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 19
                    font.bold: true
                }
                StatusBadge {
                    objectName: "tableDetailsStatus"
                    text: qsTr(sheet.table.statusKey)
                    ink: sheet.tone
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.fieldBorder }

        LayoutRepeater {
            model: [
                {icon: "category", key: "tables.type", value: sheet.table.type, shown: true},
                {icon: "people", key: "tables.capacity", shown: !sheet.table.bar,
                 value: I18n.fill(qsTr("common.guestsCount", "", sheet.table.capacity), {count: sheet.table.capacity})},
                {icon: "receipt", key: "tables.currentTicket", value: sheet.table.ticketText, shown: sheet.table.ticketText !== ""},
                {icon: "point_of_sale", key: "tables.occupiedByOther.cashRegister", value: sheet.table.heldBy,
                 shown: sheet.table.heldBy !== "", name: "tableDetailsHeldBy"},
                {icon: "person", key: "tables.occupiedByOther.staff", value: sheet.table.heldStaff,
                 shown: sheet.table.heldStaff !== "", name: "tableDetailsHeldStaff"}
            ]
            delegate: RowLayout {
                required property var modelData
                visible: modelData.shown
                Layout.fillWidth: true
                spacing: 10
                Icon { name: modelData.icon; size: 20; color: Theme.muted }
                AppText { text: qsTr(modelData.key); muted: true }
                AppText {
                    objectName: modelData.name || ""
                    Layout.fillWidth: true
                    text: modelData.value
                    textFormat: Text.PlainText
                    font.bold: true
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                }
            }
        }

        // Another register's table: changed only there.
        AppText {
            objectName: "tableDetailsElsewhereHint"
            visible: sheet.table.elsewhere === true
            Layout.fillWidth: true
            text: qsTr("tables.occupiedByOther.hint")
            wrapMode: Text.Wrap
            muted: true
        }

        LoadingView {
            objectName: "tableDetailsBusy"
            visible: controller.busy
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
        }

        Flow {
            objectName: "tableDetailsActions"
            visible: !controller.busy
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 12
            readonly property int gradientCount: (controller.canCreate ? 1 : 0) + (controller.canViewTicket ? 1 : 0)
                                                 + (controller.canCheckIn ? 1 : 0)
            readonly property int secondaryCount: (controller.canMove ? 1 : 0) + (controller.canViewBooking ? 1 : 0)
            // The filled buttons share what the outlined ones leave; alone they take the row.
            readonly property real mainWidth: gradientCount === 0 ? 0
                : secondaryCount > 0 && width >= 320 ? (width - 12 * gradientCount - 160 * secondaryCount) / gradientCount
                : (width - 12 * (gradientCount - 1)) / gradientCount

            AppButton {
                objectName: "tableDetailsCreate"
                visible: controller.canCreate
                width: parent.mainWidth
                iconName: sheet.table.bar ? "receipt" : "add"
                text: sheet.table.bar ? qsTr("tables.newReceipt") : qsTr("tables.createTicket")
                onClicked: controller.createTicket()
            }
            AppButton {
                objectName: "tableDetailsViewTicket"
                visible: controller.canViewTicket
                width: parent.mainWidth
                iconName: "open_in_new"
                text: qsTr("tables.viewTicket")
                onClicked: controller.viewTicket()
            }
            AppButton {
                objectName: "tableDetailsMove"
                visible: controller.canMove
                width: parent.width >= 320 ? implicitWidth : parent.width
                variant: "outlined"
                iconName: "swap_horiz"
                text: qsTr("tables.moveTable")
                onClicked: controller.moveTable()
            }
            AppButton {
                objectName: "tableDetailsCheckIn"
                visible: controller.canCheckIn
                width: parent.mainWidth
                iconName: "login"
                text: qsTr("tables.checkIn")
                onClicked: controller.checkIn()
            }
            AppButton {
                objectName: "tableDetailsViewBooking"
                visible: controller.canViewBooking
                width: parent.width >= 320 ? implicitWidth : parent.width
                variant: "outlined"
                iconName: "event"
                text: qsTr("tables.viewBooking")
                onClicked: controller.viewBooking()
            }
        }
    }
}
