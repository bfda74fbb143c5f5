import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The path "/home" until the home screen is built: the tabs, the session's shift, lock and
// close-shift.
Item {
    id: screen
    objectName: "homeScreen"

    HomePlaceholderController {
        id: controller
        host: screen
    }
    Component.onCompleted: controller.start()

    StartBackground {}

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Label {
                Layout.fillWidth: true
                text: controller.userName + (controller.cashRegisterName.length > 0 ? "  \u00B7  " + controller.cashRegisterName : "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 18
                font.bold: true
                color: Theme.onSurface
            }
            AppButton {
                objectName: "homeStaffShifts"
                variant: "outlined"
                text: qsTr("staffShifts.title")
                onClicked: controller.staffShifts()
            }
            AppButton {
                objectName: "homeCloseShift"
                variant: "outlined"
                visible: controller.shiftOpen
                enabled: !controller.closing
                text: qsTr("home.closeShift")
                onClicked: controller.closeShift()
            }
            AppButton {
                objectName: "homeLock"
                text: qsTr("home.lock")
                onClicked: controller.lock()
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: controller.tabKeys
                delegate: AppButton {
                    required property string modelData
                    required property int index
                    objectName: "homeTab_" + index
                    variant: controller.currentTab === index ? "raised" : "outlined"
                    text: qsTr(modelData)
                    onClicked: controller.selectTab(index)
                }
            }
        }

        AppCard {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                y: Math.max(0, (parent.height - height) / 2)
                width: parent.width
                spacing: 12
                Label {
                    objectName: "homeShift"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: controller.shiftOpen ? I18n.fill(qsTr("home.shiftOpen"), {id: controller.shiftId})
                                               : qsTr("home.noShift")
                    wrapMode: Text.Wrap
                    font.pixelSize: 20
                    color: Theme.onSurface
                }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("common.notReady")
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    color: Theme.onSurface
                    opacity: 0.6
                }
            }
        }
    }
}
