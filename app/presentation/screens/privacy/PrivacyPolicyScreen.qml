import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The path "/privacy-policy": the policy's summary, the link to the full text, accept and decline.
Item {
    id: screen
    readonly property bool compact: height < 750

    PrivacyPolicyController { id: controller }

    StartBackground {}

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(column.implicitHeight + 2 * column.y, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(440, screen.width - 48)
            x: (screen.width - width) / 2
            y: Math.max(24, (screen.height - implicitHeight) / 2)
            spacing: screen.compact ? 10 : 16

            QuenlaLogo {
                Layout.alignment: Qt.AlignHCenter
                size: screen.compact ? 60 : 72
                raised: true
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("privacyPolicy.title")
                wrapMode: Text.Wrap
                font.pixelSize: screen.compact ? 24 : 28
                font.bold: true
                color: Theme.onSurface
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("privacyPolicy.subtitle")
                wrapMode: Text.Wrap
                font.pixelSize: 15
                color: Theme.muted
            }
            AppCard {
                Layout.fillWidth: true
                Layout.preferredHeight: cardColumn.implicitHeight + 2 * padding
                ColumnLayout {
                    id: cardColumn
                    width: parent.width
                    spacing: 12
                    Icon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "shield"
                        size: 40
                        color: Theme.accentText
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("privacyPolicy.description")
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: Theme.onSurface
                    }
                    AbstractButton {
                        objectName: "readFullPolicy"
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: linkRow.implicitWidth
                        implicitHeight: Theme.touchTarget
                        onClicked: controller.openFullPolicy()
                        contentItem: RowLayout {
                            id: linkRow
                            spacing: 6
                            Label {
                                textFormat: Text.PlainText
                                text: qsTr("privacyPolicy.readFullPolicy")
                                font.pixelSize: 14
                                font.bold: true
                                color: Theme.accentText
                            }
                            Icon {
                                name: "arrow_forward"
                                flipInRightToLeft: true
                                size: 18
                                color: Theme.accentText
                            }
                        }
                    }
                }
            }
            AppButton {
                id: acceptButton
                objectName: "acceptButton"
                Layout.fillWidth: true
                text: controller.busy ? "" : qsTr("privacyPolicy.accept")
                onClicked: if (!controller.busy) controller.accept()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: controller.busy
                    running: visible
                    palette.dark: Theme.onAccent
                }
            }
            AppButton {
                objectName: "declineButton"
                Layout.fillWidth: true
                variant: "text"
                text: qsTr("privacyPolicy.decline")
                onClicked: if (!controller.busy) declineDialog.open()
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: I18n.fill(qsTr("app.version"), {version: controller.version})
                font.pixelSize: 12
                color: Theme.muted
            }
        }
    }

    AppDialog {
        id: declineDialog
        objectName: "declineDialog"
        parent: Overlay.overlay
        title: qsTr("privacyPolicy.declineTitle")
        contentItem: ColumnLayout {
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.preferredWidth: 300
                text: qsTr("privacyPolicy.declineMessage")
                wrapMode: Text.Wrap
                font.pixelSize: 15
                color: Theme.onSurface
            }
        }
        footer: DialogButtonBox {
            background: null
            LayoutMirroring.enabled: I18n.rightToLeft
            LayoutMirroring.childrenInherit: true
            AppButton {
                variant: "text"
                text: qsTr("common.cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            AppButton {
                variant: "text"
                text: qsTr("common.ok")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: controller.declineConfirmed()
    }
}
