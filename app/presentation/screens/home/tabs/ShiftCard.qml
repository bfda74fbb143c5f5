import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The state of the register's shift, on the dashboard (with its open or close button, the start
// and the register) and on the more tab (with how long it has lasted, red from 24 hours).
Rectangle {
    id: card
    objectName: "shiftCard"
    // The dashboard's or the more tab's controller.
    property QtObject model: null
    property bool withActions: false

    readonly property bool open: model !== null && model.shiftOpen
    readonly property bool red: !withActions && model !== null && model.overDay
    readonly property color tone: red ? Theme.error : open ? Theme.positive : Theme.warning

    implicitHeight: column.implicitHeight + 32
    radius: Theme.cardRadius
    color: Theme.surface
    border.width: 1.5
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.6)

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            TintBadge {
                objectName: "shiftCardIcon"
                iconName: card.open ? "check_circle" : card.withActions ? "schedule" : "warning"
                tone: card.tone
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    objectName: "shiftCardTitle"
                    Layout.fillWidth: true
                    text: card.open ? qsTr("shift.shiftOpen") : qsTr("shift.noOpenShift")
                    font.pixelSize: 16
                    font.bold: true
                    wrapMode: Text.Wrap
                }
                AppText {
                    objectName: "shiftCardLine"
                    visible: card.open && card.model.hasShift
                    Layout.fillWidth: true
                    text: !visible ? ""
                          : card.withActions || card.model.duration === ""
                            ? I18n.fill(qsTr("shift.shiftId"), {id: card.model.shiftId})
                            : I18n.fill(qsTr("shift.vidkrytaZ"), {kogda: card.model.startedAt, skilky: card.model.duration})
                    muted: true
                    wrapMode: Text.Wrap
                }
                AppText {
                    objectName: "shiftCardOverDay"
                    visible: card.red
                    Layout.fillWidth: true
                    text: qsTr("shift.dovsheDoby")
                    color: Theme.error
                    font.bold: true
                    wrapMode: Text.Wrap
                }
            }
            Icon {
                visible: !card.withActions
                name: card.open ? "timer" : "timer_off"
                size: 22
                color: card.tone
            }
        }

        // The start and the register.
        RowLayout {
            objectName: "shiftCardStart"
            visible: card.withActions && card.open && card.model.startedAt !== ""
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 2
                AppText { Layout.fillWidth: true; text: qsTr("dashboard.startedAt"); muted: true; font.pixelSize: 12; elide: Text.ElideRight }
                AppText {
                    objectName: "shiftCardStartedAt"
                    Layout.fillWidth: true
                    text: card.model ? card.model.startedAt : ""
                    font.bold: true
                    elide: Text.ElideRight
                }
            }
            Rectangle { Layout.preferredWidth: 1; Layout.fillHeight: true; color: Theme.fieldBorder }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 2
                AppText { Layout.fillWidth: true; text: qsTr("home.cashRegister"); muted: true; font.pixelSize: 12; elide: Text.ElideRight }
                AppText {
                    objectName: "shiftCardRegister"
                    Layout.fillWidth: true
                    text: card.model ? card.model.cashRegisterName : ""
                    font.bold: true
                    elide: Text.ElideRight
                }
            }
        }

        AppButton {
            objectName: card.open ? "shiftCardClose" : "shiftCardOpen"
            visible: card.withActions
            Layout.fillWidth: true
            iconName: card.open ? "stop_circle" : "play_circle"
            text: card.open ? qsTr("shift.closeShift") : qsTr("shift.openShift")
            tone: card.open ? "danger" : "accent"
            enabled: !card.model || !card.model.closing
            Accessible.name: text
            onClicked: card.open ? card.model.closeShift() : card.model.openShift()
        }
    }
}
