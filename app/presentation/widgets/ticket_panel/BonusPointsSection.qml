import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The client's bonus points: the box that turns them on, then the points chosen out of the most
// allowed, a slider, quick shares and the money they pay. A ticket that already carries a bonus
// payment takes no new points.
ColumnLayout {
    id: section
    property PaymentStepModel payment: null
    readonly property QtObject step: payment ? payment : blank
    QtObject {
        id: blank
        property bool bonusLocked: false
        property bool useBonus: false
        property int clientPoints: 0
        property int maxPoints: 0
        property int pointsChosen: 0
        property var quickPoints: [0, 0, 0]
        property bool bonusShown: false
        property string bonusAmountText: ""
    }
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
            enabled: !section.step.bonusLocked
            checkable: false
            checked: section.step.useBonus
            text: qsTr("ticketPanel.useBonusPoints")
            description: section.step.bonusLocked ? qsTr("ticketPanel.bonusAlreadyPaid")
                         : I18n.fill(qsTr("ticketPanel.useBonusPointsDesc"), {points: section.step.clientPoints})
            onClicked: section.step.setUseBonus(!section.step.useBonus)
        }
    }
    ColumnLayout {
        objectName: "bonusPanel"
        Layout.fillWidth: true
        visible: section.step.useBonus && section.step.maxPoints > 0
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
                text: section.step.pointsChosen + " / " + section.step.maxPoints
                font.bold: true
            }
        }
        Slider {
            id: slider
            objectName: "bonusSlider"
            Layout.fillWidth: true
            implicitHeight: 44
            from: 0
            to: Math.max(1, section.step.maxPoints)
            stepSize: 1
            value: section.step.pointsChosen
            Accessible.name: qsTr("ticketPanel.pointsToUse")
            onMoved: section.step.setPointsChosen(value)
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            LayoutRepeater {
                model: [25, 50, 100]
                AppButton {
                    required property int index
                    required property int modelData
                    objectName: "bonusQuick" + modelData
                    Layout.fillWidth: true
                    readonly property var points: section.step.quickPoints[index]
                    variant: section.step.pointsChosen === points ? "raised" : "outlined"
                    text: modelData + "%"
                    onClicked: section.step.setPointsChosen(points)
                }
            }
        }
        AppText {
            objectName: "bonusAmountLine"
            Layout.fillWidth: true
            visible: section.step.bonusShown
            text: I18n.fill(qsTr("ticketPanel.bonusDiscount"), {amount: section.step.bonusAmountText})
            color: Theme.warning
            font.bold: true
        }
    }
}
