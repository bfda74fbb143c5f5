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
            // The outlined buttons at their own widths, each with its spacing.
            readonly property real secondaryWidth: (controller.canMove ? moveButton.implicitWidth + spacing : 0)
                                                   + (controller.canViewBooking ? bookingButton.implicitWidth + spacing : 0)
            readonly property real widestMain: Math.max(controller.canCreate ? createButton.implicitWidth : 0,
                                                        controller.canViewTicket ? viewButton.implicitWidth : 0,
                                                        controller.canCheckIn ? checkInButton.implicitWidth : 0)
            readonly property real besideWidth: gradientCount === 0 ? 0
                : (width - secondaryWidth - spacing * (gradientCount - 1)) / gradientCount
            readonly property real rowWidth: gradientCount === 0 ? 0 : (width - spacing * (gradientCount - 1)) / gradientCount
            // The filled buttons share what the outlined ones leave while their words fit; else they
            // take a row of their own, and a button whose words fit nowhere else a row alone.
            readonly property bool sharesRow: besideWidth >= widestMain
            readonly property real mainWidth: sharesRow ? besideWidth : rowWidth >= widestMain ? rowWidth : width
            readonly property real secondaryButtonWidth: sharesRow ? -1 : width

            AppButton {
                id: createButton
                objectName: "tableDetailsCreate"
                visible: controller.canCreate
                width: parent.mainWidth
                iconName: sheet.table.bar ? "receipt" : "add"
                text: sheet.table.bar ? qsTr("tables.newReceipt") : qsTr("tables.createTicket")
                onClicked: controller.createTicket()
            }
            AppButton {
                id: viewButton
                objectName: "tableDetailsViewTicket"
                visible: controller.canViewTicket
                width: parent.mainWidth
                iconName: "open_in_new"
                text: qsTr("tables.viewTicket")
                onClicked: controller.viewTicket()
            }
            AppButton {
                id: moveButton
                objectName: "tableDetailsMove"
                visible: controller.canMove
                width: parent.secondaryButtonWidth < 0 ? implicitWidth : parent.secondaryButtonWidth
                variant: "outlined"
                iconName: "swap_horiz"
                text: qsTr("tables.moveTable")
                onClicked: controller.moveTable()
            }
            AppButton {
                id: checkInButton
                objectName: "tableDetailsCheckIn"
                visible: controller.canCheckIn
                width: parent.mainWidth
                iconName: "login"
                text: qsTr("tables.checkIn")
                onClicked: controller.checkIn()
            }
            AppButton {
                id: bookingButton
                objectName: "tableDetailsViewBooking"
                visible: controller.canViewBooking
                width: parent.secondaryButtonWidth < 0 ? implicitWidth : parent.secondaryButtonWidth
                variant: "outlined"
                iconName: "event"
                text: qsTr("tables.viewBooking")
                onClicked: controller.viewBooking()
            }
        }
    }
}
