import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The open staff shifts of the institution: a table on wide screens, cards on narrow ones,
// with the close of a colleague's shift. A tap outside closes it.
AppDialog {
    id: modal
    objectName: "staffShiftsModal"

    property alias controller: controller
    readonly property real screenWidth: parent ? parent.width : 0
    readonly property bool wide: screenWidth > 600

    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: wide ? Math.min(860, screenWidth - 48) : screenWidth - 24
    height: Math.min(implicitHeight, (parent ? parent.height : 720) * 0.8)

    StaffShiftsController {
        id: controller
        onFinished: modal.close()
    }

    header: RowLayout {
        spacing: 10
        Item { implicitWidth: 10 }
        Icon { name: "groups"; size: 26; color: Theme.accentText; Layout.topMargin: 16 }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            spacing: 0
            AppText {
                objectName: "staffShiftsTitle"
                Layout.fillWidth: true
                text: qsTr("staffShifts.title")
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
            }
            AppText {
                Layout.fillWidth: true
                text: qsTr("staffShifts.subtitle")
                font.pixelSize: 13
                muted: true
                wrapMode: Text.WordWrap
            }
        }
        IconButton {
            objectName: "staffShiftsRefresh"
            iconName: "refresh"
            iconSize: 24
            Accessible.name: qsTr("common.refresh")
            ToolTip.visible: hovered
            ToolTip.text: qsTr("common.refresh")
            onClicked: controller.load()
            Layout.topMargin: 16
            Layout.rightMargin: 12
        }
    }

    contentItem: Item {
        implicitHeight: controller.isLoading ? 160 : (controller.hasError || controller.rows.length === 0 ? 200 : Math.min(list.contentHeight, 2000))

        BusyIndicator {
            anchors.centerIn: parent
            visible: controller.isLoading
            running: controller.isLoading
        }

        Column {
            objectName: "staffShiftsError"
            anchors.centerIn: parent
            width: parent.width
            spacing: 8
            visible: !controller.isLoading && controller.hasError
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "warning"; size: 40; color: Theme.error }
            AppText { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: qsTr("staffShifts.loadError"); font.bold: true; wrapMode: Text.WordWrap }
            AppText { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: qsTr("shift.staffShiftsLoadFailed"); wrapMode: Text.WordWrap; muted: true }
            AppButton {
                objectName: "staffShiftsRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                variant: "outlined"
                iconName: "refresh"
                text: qsTr("common.retry")
                onClicked: controller.load()
            }
        }

        Column {
            objectName: "staffShiftsEmpty"
            anchors.centerIn: parent
            width: parent.width
            spacing: 8
            visible: !controller.isLoading && !controller.hasError && controller.rows.length === 0
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "group_off"; size: 40; color: Theme.muted }
            AppText { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: qsTr("staffShifts.noShifts"); font.bold: true; wrapMode: Text.WordWrap }
            AppText { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: qsTr("staffShifts.noShiftsHint"); wrapMode: Text.WordWrap; muted: true }
        }

        ListView {
            id: list
            objectName: modal.wide ? "staffShiftsTable" : "staffShiftsCards"
            anchors.fill: parent
            visible: !controller.isLoading && !controller.hasError && controller.rows.length > 0
            clip: true
            spacing: modal.wide ? 0 : 10
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: controller.rows
            header: modal.wide ? tableHeader : null
            delegate: modal.wide ? tableRow : card
        }
    }

    footer: Item {
        implicitHeight: closeButton.implicitHeight + 24
        AppButton {
            id: closeButton
            objectName: "staffShiftsClose"
            anchors.centerIn: parent
            variant: "text"
            text: qsTr("common.close")
            onClicked: controller.close()
        }
    }

    component Badge: Rectangle {
        property string letter: ""
        width: 36
        height: 36
        radius: 18
        color: Theme.accent
        Label { anchors.centerIn: parent; text: parent.letter; textFormat: Text.PlainText; color: Theme.onAccent; font.bold: true }
    }

    component CloseControl: Item {
        id: control
        property var row
        property bool asButton: false
        implicitWidth: row.own ? own.implicitWidth : (asButton ? button.implicitWidth : chip.implicitWidth)
        implicitHeight: Theme.touchTarget
        AppText {
            id: own
            visible: control.row.own
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("staffShifts.notClosableHere")
            font.pixelSize: 12
            muted: true
        }
        AppButton {
            id: button
            objectName: "staffShiftCloseButton_" + control.row.id
            visible: !control.row.own && control.asButton
            anchors.verticalCenter: parent.verticalCenter
            tone: "danger"
            iconName: "stop_circle"
            text: qsTr("staffShifts.close")
            onClicked: controller.requestClose(control.row.id)
        }
        ItemDelegate {
            id: chip
            objectName: "staffShiftCloseChip_" + control.row.id
            visible: !control.row.own && !control.asButton
            anchors.verticalCenter: parent.verticalCenter
            // A slim pill inside a tap area of a full finger.
            implicitWidth: Math.max(Theme.touchTarget, implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: Theme.touchTarget
            topInset: 8
            bottomInset: 8
            padding: 6
            leftPadding: 12
            rightPadding: 12
            onClicked: controller.requestClose(control.row.id)
            contentItem: Label { textFormat: Text.PlainText; text: qsTr("staffShifts.close"); verticalAlignment: Text.AlignVCenter; color: Theme.error; font.bold: true; font.pixelSize: 13 }
            background: Rectangle { radius: 14; color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.1); border.width: 1; border.color: Theme.error }
        }
    }

    Component {
        id: tableHeader
        Rectangle {
            width: ListView.view ? ListView.view.width : 0
            height: 40
            color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.06)
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                AppText { text: qsTr("staffShifts.employee"); font.bold: true; elide: Text.ElideRight; Layout.preferredWidth: 3; Layout.fillWidth: true }
                AppText { text: qsTr("staffShifts.startDate"); font.bold: true; elide: Text.ElideRight; Layout.preferredWidth: 2; Layout.fillWidth: true }
                AppText { text: qsTr("staffShifts.time"); font.bold: true; elide: Text.ElideRight; Layout.preferredWidth: 1; Layout.fillWidth: true }
                AppText { text: qsTr("staffShifts.workTime"); font.bold: true; elide: Text.ElideRight; Layout.preferredWidth: 2; Layout.fillWidth: true }
                AppText { text: qsTr("staffShifts.action"); font.bold: true; elide: Text.ElideRight; Layout.preferredWidth: 2; Layout.fillWidth: true }
            }
        }
    }

    Component {
        id: tableRow
        Rectangle {
            id: rowItem
            required property var modelData
            width: ListView.view ? ListView.view.width : 0
            height: 60
            color: "transparent"
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.fieldBorder; opacity: 0.5 }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8
                RowLayout {
                    Layout.preferredWidth: 3
                    Layout.fillWidth: true
                    spacing: 8
                    Badge { letter: rowItem.modelData.badge }
                    Column {
                        Layout.fillWidth: true
                        AppText { width: parent.width; text: rowItem.modelData.name; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1 }
                        AppText { width: parent.width; visible: rowItem.modelData.own; text: qsTr("staffShifts.you"); font.pixelSize: 12; color: Theme.accentText }
                    }
                }
                AppText { text: rowItem.modelData.date; textFormat: Text.PlainText; Layout.preferredWidth: 2; Layout.fillWidth: true }
                AppText { text: rowItem.modelData.time; textFormat: Text.PlainText; Layout.preferredWidth: 1; Layout.fillWidth: true }
                AppText { text: rowItem.modelData.workTime; textFormat: Text.PlainText; font.family: "monospace"; Layout.preferredWidth: 2; Layout.fillWidth: true }
                Item {
                    Layout.preferredWidth: 2
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    CloseControl { row: rowItem.modelData; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }

    Component {
        id: card
        Rectangle {
            id: cardItem
            required property var modelData
            width: ListView.view ? ListView.view.width : 0
            height: cardColumn.implicitHeight + 24
            radius: Theme.cardRadius
            color: Theme.surface
            border.width: modelData.own ? 2 : 1
            border.color: modelData.own ? Theme.accent : Theme.fieldBorder
            Column {
                id: cardColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                Row {
                    width: parent.width
                    spacing: 10
                    Badge { letter: cardItem.modelData.badge }
                    Column {
                        width: parent.width - 46
                        Row {
                            spacing: 6
                            AppText { text: cardItem.modelData.name; textFormat: Text.PlainText; elide: Text.ElideRight; font.bold: true }
                            Rectangle {
                                visible: cardItem.modelData.own
                                radius: 8
                                color: Theme.accent
                                width: youTag.implicitWidth + 10
                                height: 18
                                Label { id: youTag; textFormat: Text.PlainText; anchors.centerIn: parent; text: qsTr("staffShifts.you"); font.pixelSize: 11; color: Theme.onAccent }
                            }
                        }
                        AppText { width: parent.width; text: cardItem.modelData.date + " " + cardItem.modelData.time; textFormat: Text.PlainText; font.pixelSize: 13; muted: true }
                    }
                }
                RowLayout {
                    width: parent.width
                    Rectangle {
                        radius: 12
                        color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.06)
                        implicitWidth: info.implicitWidth + 16
                        implicitHeight: 28
                        Row {
                            id: info
                            anchors.centerIn: parent
                            spacing: 4
                            Icon { name: "timer"; size: 14; anchors.verticalCenter: parent.verticalCenter }
                            AppText { text: qsTr("staffShifts.workTime") + " " + cardItem.modelData.workTime; font.pixelSize: 12 }
                        }
                    }
                    Item { Layout.fillWidth: true }
                    CloseControl { row: cardItem.modelData; asButton: true }
                }
            }
        }
    }

    StaffShiftCloseConfirmDialog {
        parent: modal.parent
        visible: controller.confirmOpen
        name: controller.confirmName
        onAnswer: (confirmed) => controller.answerConfirm(confirmed)
    }
}
