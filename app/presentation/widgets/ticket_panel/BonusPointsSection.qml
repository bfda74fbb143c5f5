import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The client's bonus points: the box that turns them on, then the points chosen out of the most
// allowed, a slider, quick shares and the money they pay. A ticket that already carries a bonus
// payment takes no new points.
ColumnLayout {
    id: section
    property var payment
    property bool compact: false

    spacing: compact ? 4 : 8
    RowLayout {
        Layout.fillWidth: true
        spacing: 4
        Icon {
            name: "star"
            size: 22
            color: Theme.warning
        }
        AppCheckRow {
            objectName: "useBonusPoints"
            Layout.fillWidth: true
            enabled: !section.payment.bonusLocked
            checkable: false
            checked: section.payment.useBonus
            text: qsTr("ticketPanel.useBonusPoints")
            description: section.payment.bonusLocked ? qsTr("ticketPanel.bonusAlreadyPaid")
                         : I18n.fill(qsTr("ticketPanel.useBonusPointsDesc"), {points: section.payment.clientPoints})
            onClicked: section.payment.setUseBonus(!section.payment.useBonus)
        }
    }
    ColumnLayout {
        objectName: "bonusPanel"
        Layout.fillWidth: true
        visible: section.payment.useBonus && section.payment.maxPoints > 0
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            Icon {
                name: "star"
                size: 18
                color: Theme.warning
            }
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.pointsToUse")
            }
            AppText {
                objectName: "bonusPointsOfMax"
                text: section.payment.pointsChosen + " / " + section.payment.maxPoints
                font.bold: true
            }
        }
        Slider {
            id: slider
            objectName: "bonusSlider"
            Layout.fillWidth: true
            implicitHeight: 44
            from: 0
            to: Math.max(1, section.payment.maxPoints)
            stepSize: 1
            value: section.payment.pointsChosen
            Accessible.name: qsTr("ticketPanel.pointsToUse")
            onMoved: section.payment.setPointsChosen(value)
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: [25, 50, 100]
                AppButton {
                    required property int index
                    required property int modelData
                    objectName: "bonusQuick" + modelData
                    Layout.fillWidth: true
                    readonly property var points: section.payment.quickPoints[index]
                    variant: section.payment.pointsChosen === points ? "raised" : "outlined"
                    text: modelData + "%"
                    onClicked: section.payment.setPointsChosen(points)
                }
            }
        }
        AppText {
            objectName: "bonusAmountLine"
            Layout.fillWidth: true
            visible: section.payment.bonusShown
            text: I18n.fill(qsTr("ticketPanel.bonusDiscount"), {amount: section.payment.bonusAmountText})
            color: Theme.warning
            font.bold: true
        }
    }
}
