import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The path "/kuhnya": the kitchen board. A header with the screen's name, the workshop chips,
// the connection, the recently finished items, the server's clock, the volume and the menu;
// the cards in as many columns of 340 as fit, a list of their lines that makes only the lines
// in sight; a hint line at the foot.
Item {
    id: screen

    KitchenBoardScreenController { id: controller }
    Component.onCompleted: controller.start()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: !controller.hasBoard && controller.online
        running: visible
    }
    AppText {
        objectName: "kitchenNoConnection"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, screen.width - 48)
        visible: controller.started && !controller.hasBoard && !controller.online
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTr("kuhnya.privyazka.netSvyazi")
    }

    ColumnLayout {
        anchors.fill: parent
        visible: controller.hasBoard
        spacing: 0

        Rectangle {
            objectName: "kitchenHeader"
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 16
            color: Theme.surface

            Flow {
                id: header
                x: 12
                y: 8
                width: parent.width - 24
                spacing: 8

                AppText {
                    objectName: "kitchenScreenName"
                    height: 48
                    width: Math.min(implicitWidth, header.width)
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: controller.name
                    font.pixelSize: 22
                    font.bold: true
                }
                AppButton {
                    objectName: "kitchenAllWorkshops"
                    visible: workshopList.count > 1
                    variant: controller.activeWorkshop < 0 ? "raised" : "outlined"
                    text: qsTr("kuhnya.doska.vseCeha")
                    onClicked: controller.setWorkshop(-1)
                }
                // The workshops in one line that makes only the chips in sight; many scroll
                // sideways within the header's width.
                ListView {
                    id: workshopList
                    objectName: "kitchenWorkshops"
                    visible: count > 0
                    // A pixel past the chips: the cut of a list at a fractional place would take
                    // the last one's outline.
                    width: Math.min(Math.ceil(contentWidth) + 1, header.width)
                    height: 48
                    orientation: ListView.Horizontal
                    spacing: 8
                    clip: true
                    interactive: contentWidth - width >= 1
                    boundsBehavior: Flickable.StopAtBounds
                    model: controller.workshopRows
                    delegate: AppButton {
                        required property var row
                        readonly property var modelData: row
                        objectName: "kitchenWorkshop_" + modelData.id
                        width: Math.min(implicitWidth, header.width)
                        variant: modelData.active ? "raised" : "outlined"
                        textFormat: Text.PlainText
                        text: modelData.name
                        onClicked: controller.setWorkshop(modelData.id)
                    }
                }
                Row {
                    objectName: "kitchenConnection"
                    height: 48
                    spacing: 4
                    HoverHandler { id: connectionHover }
                    ToolTip.visible: connectionHover.hovered
                    ToolTip.text: connectionText.text
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: controller.online ? "wifi" : "wifi_off"
                        color: controller.online ? Theme.positive : Theme.error
                    }
                    AppText {
                        id: connectionText
                        anchors.verticalCenter: parent.verticalCenter
                        text: controller.online ? qsTr("kuhnya.doska.svyazEst") : qsTr("kuhnya.doska.svyazNet")
                        color: controller.online ? Theme.positive : Theme.error
                    }
                }
                AppButton {
                    objectName: "kitchenFinishedButton"
                    variant: "outlined"
                    tone: "positive"
                    iconName: "check_circle"
                    text: I18n.fill(qsTr("kuhnya.doska.gotovye"), {count: controller.ready.count})
                    onClicked: finished.open()
                }
                AppText {
                    objectName: "kitchenClock"
                    height: 48
                    verticalAlignment: Text.AlignVCenter
                    text: controller.clock
                    font.pixelSize: 22
                    font.bold: true
                }
                IconButton {
                    objectName: "kitchenVolumeButton"
                    iconName: controller.volume === 0 ? "volume_off" : controller.volume < 50 ? "volume_down" : "volume_up"
                    Accessible.name: I18n.fill(qsTr("kuhnya.doska.zvuk"), {value: controller.volume})
                    ToolTip.visible: hovered
                    ToolTip.text: Accessible.name
                    onClicked: volume.openWith(controller.volume)
                }
                IconButton {
                    objectName: "kitchenMenuButton"
                    iconName: "more_vert"
                    Accessible.name: qsTr("kuhnya.doska.menyu")
                    ToolTip.visible: hovered
                    ToolTip.text: Accessible.name
                    onClicked: menu.open()

                    Menu {
                        id: menu
                        objectName: "kitchenMenu"
                        y: parent.height
                        background: Rectangle {
                            implicitWidth: 240
                            color: Theme.surface
                            radius: Theme.controlRadius
                            border.color: Theme.fieldBorder
                        }
                        AppButton {
                            objectName: "kitchenUnpairEntry"
                            width: parent ? parent.width : implicitWidth
                            variant: "text"
                            tone: "danger"
                            iconName: "link_off"
                            text: qsTr("kuhnya.doska.otklyuchit")
                            onClicked: {
                                menu.close()
                                unpair.open()
                            }
                        }
                    }
                }
            }
        }

        Item {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "kitchenEmpty"
                anchors.centerIn: parent
                width: Math.min(480, area.width - 48)
                visible: controller.board.pieceCount === 0
                spacing: 8
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("kuhnya.doska.pusto")
                    wrapMode: Text.Wrap
                    font.pixelSize: 24
                    font.bold: true
                }
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("kuhnya.doska.pustoPoyasnenie")
                    wrapMode: Text.Wrap
                    muted: true
                }
            }

            ListView {
                id: cardsView
                objectName: "kitchenCards"
                readonly property int columns: controller.columns(area.width)
                readonly property real cardWidth: (area.width - (columns + 1) * 12) / columns
                anchors.fill: parent
                visible: controller.board.pieceCount > 0
                topMargin: 12
                bottomMargin: 12
                spacing: 12
                // Lines are made as they come into sight: a line of cards is costly to make hidden.
                cacheBuffer: 0
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                model: controller.board
                ScrollBar.vertical: ScrollBar {}
                Binding {
                    target: controller.board
                    property: "columns"
                    value: cardsView.columns
                }

                // One line of cards, each as tall as its own content.
                delegate: Item {
                    id: line
                    required property var cards
                    required property var timers
                    width: ListView.view ? ListView.view.width : 0
                    implicitHeight: lineRow.implicitHeight
                    height: implicitHeight
                    Row {
                        id: lineRow
                        x: 12
                        spacing: 12
                        Repeater {
                            model: line.cards
                            delegate: KitchenCardView {
                                required property var modelData
                                required property int index
                                width: cardsView.cardWidth
                                card: modelData
                                timer: line.timers[index] ? line.timers[index].timer : ""
                                urgency: line.timers[index] ? line.timers[index].urgency : 0
                                onAction: (ids, action) => controller.act(ids, action)
                            }
                        }
                    }
                }
            }
        }

        AppText {
            Layout.fillWidth: true
            Layout.margins: 8
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("kuhnya.doska.podskazka")
            muted: true
        }
    }

    // The volume: a slider in steps of 10, mute and unmute, a test of the chime.
    AppDialog {
        id: volume
        objectName: "kitchenVolumeDialog"
        // The loudness unmuting goes back to.
        property int loudness: 100
        function openWith(value) {
            loudness = value > 0 ? value : 100
            open()
        }
        function setVolume(value) {
            if (value > 0) loudness = value
            controller.setVolume(value)
        }
        title: qsTr("kuhnya.doska.gromkost")

        ColumnLayout {
            width: parent.width
            spacing: 12
            AppText {
                objectName: "kitchenVolumeValue"
                Layout.alignment: Qt.AlignHCenter
                text: controller.volume > 0 ? controller.volume + "%" : qsTr("kuhnya.doska.bezZvuka")
                font.pixelSize: 32
                font.bold: true
            }
            Slider {
                id: slider
                objectName: "kitchenVolumeSlider"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                from: 0
                to: 100
                stepSize: 10
                snapMode: Slider.SnapAlways
                value: controller.volume
                Accessible.name: controller.volume + "%"
                onMoved: volume.setVolume(Math.round(value))
                onPressedChanged: if (!pressed) controller.testChime()
                background: Rectangle {
                    x: slider.leftPadding
                    y: slider.topPadding + slider.availableHeight / 2 - height / 2
                    width: slider.availableWidth
                    height: 4
                    radius: 2
                    color: Theme.fieldBorder
                    Rectangle {
                        width: slider.visualPosition * parent.width
                        height: parent.height
                        radius: 2
                        color: Theme.accent
                    }
                }
                handle: Rectangle {
                    x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                    y: slider.topPadding + slider.availableHeight / 2 - height / 2
                    width: 24
                    height: 24
                    radius: 12
                    color: Theme.accent
                    border.color: Theme.surface
                    border.width: 2
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                AppButton {
                    objectName: "kitchenMuteButton"
                    Layout.fillWidth: true
                    variant: "outlined"
                    text: controller.volume > 0 ? qsTr("kuhnya.doska.bezZvuka") : qsTr("kuhnya.doska.vklyuchitZvuk")
                    onClicked: volume.setVolume(controller.volume > 0 ? 0 : volume.loudness)
                }
                AppButton {
                    objectName: "kitchenTestSound"
                    Layout.fillWidth: true
                    variant: "outlined"
                    enabled: controller.volume > 0
                    text: qsTr("kuhnya.doska.proveritZvuk")
                    onClicked: controller.testChime()
                }
            }
            AppButton {
                Layout.alignment: Qt.AlignRight
                variant: "text"
                text: qsTr("kuhnya.doska.zakryt")
                onClicked: volume.close()
            }
        }
    }

    // Items finished a while ago, each with a way back to cooking.
    BottomSheet {
        id: finished
        objectName: "kitchenFinishedSheet"
        height: Math.min(sheetColumn.implicitHeight + topPadding + bottomPadding, screen.height * 0.7)

        ColumnLayout {
            id: sheetColumn
            anchors.fill: parent
            spacing: 8
            AppText {
                Layout.fillWidth: true
                text: qsTr("kuhnya.doska.gotovyeZagolovok")
                font.pixelSize: 20
                font.bold: true
            }
            AppText {
                Layout.fillWidth: true
                visible: controller.ready.count === 0
                text: qsTr("kuhnya.doska.gotovyePusto")
                wrapMode: Text.Wrap
                muted: true
            }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: contentHeight
                clip: true
                model: controller.ready
                delegate: RowLayout {
                    required property var row
                    readonly property var modelData: row
                    width: ListView.view.width
                    spacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: modelData.title
                            wrapMode: Text.Wrap
                            font.bold: true
                        }
                        AppText {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: modelData.subtitle
                            wrapMode: Text.Wrap
                            muted: true
                        }
                    }
                    AppButton {
                        objectName: "kitchenReturn_" + modelData.id
                        Layout.minimumWidth: 80
                        Layout.minimumHeight: 48
                        variant: "outlined"
                        iconName: "undo"
                        text: qsTr("kuhnya.doska.vernut")
                        onClicked: controller.act([modelData.id], 2)
                    }
                }
            }
        }
    }

    AppDialog {
        id: unpair
        objectName: "kitchenUnpairDialog"
        title: qsTr("kuhnya.doska.otklyuchit")

        ColumnLayout {
            width: parent.width
            spacing: 16
            AppText {
                Layout.fillWidth: true
                text: qsTr("kuhnya.doska.otklyuchitPoyasnenie")
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                AppButton {
                    variant: "text"
                    text: qsTr("common.cancel")
                    onClicked: unpair.close()
                }
                AppButton {
                    objectName: "kitchenUnpairConfirm"
                    tone: "danger"
                    text: qsTr("kuhnya.doska.otklyuchit")
                    onClicked: {
                        unpair.close()
                        controller.disconnectScreen(false)
                    }
                }
            }
        }
    }
}
