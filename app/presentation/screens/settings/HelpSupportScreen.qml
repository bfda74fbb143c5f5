import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Help on one full-window page under a header that collapses from 220 to a 56 high bar: the
// three ways to reach support, three frequent questions and the product's name and version.
AppDialog {
    id: page
    objectName: "helpSupportScreen"

    property alias controller: controller

    closePolicy: Popup.CloseOnEscape
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    topPadding: 0
    background: Rectangle { color: Theme.background }

    HelpSupportScreenController {
        id: controller
        onFinished: page.close()
    }

    contentItem: Item {
        Flickable {
            id: scroller
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: body.y + body.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: body
                x: Math.max(16, (scroller.width - width) / 2)
                y: 220 + 20
                width: Math.min(720, scroller.width - 32)
                spacing: 12

                SectionHeader { Layout.fillWidth: true; iconName: "contact_support"; text: qsTr("help.contactUs") }
                ContactCard {
                    objectName: "helpPhone"
                    Layout.fillWidth: true
                    iconName: "call"
                    tone: Theme.positive
                    title: qsTr("help.callUs")
                    value: controller.phone
                    copyName: "helpPhoneCopy"
                    onClicked: controller.callUs()
                    onCopyClicked: controller.copyPhone()
                }
                ContactCard {
                    objectName: "helpEmail"
                    Layout.fillWidth: true
                    iconName: "email"
                    tone: Theme.info
                    title: qsTr("help.emailUs")
                    value: controller.email
                    copyName: "helpEmailCopy"
                    onClicked: controller.emailUs()
                    onCopyClicked: controller.copyEmail()
                }
                ContactCard {
                    objectName: "helpWebsite"
                    Layout.fillWidth: true
                    iconName: "menu_book"
                    tone: Theme.tertiary
                    title: qsTr("help.visitWebsite")
                    value: controller.knowledgeBase
                    copyName: "helpWebsiteCopy"
                    onClicked: controller.visitWebsite()
                    onCopyClicked: controller.copyWebsite()
                }

                SectionHeader { Layout.fillWidth: true; Layout.topMargin: 8; iconName: "help_outline"; text: qsTr("help.faq") }
                FaqItem {
                    objectName: "helpFaq_0"
                    Layout.fillWidth: true
                    question: qsTr("help.faq1Question")
                    answer: qsTr("help.faq1Answer")
                }
                FaqItem {
                    objectName: "helpFaq_1"
                    Layout.fillWidth: true
                    question: qsTr("help.faq2Question")
                    answer: qsTr("help.faq2Answer")
                }
                FaqItem {
                    objectName: "helpFaq_2"
                    Layout.fillWidth: true
                    question: qsTr("help.faq3Question")
                    answer: I18n.fill(qsTr("help.faq3Answer"), {more: qsTr("common.moreOptions"), refund: qsTr("ticketPanel.refundTicket")})
                }

                // The product: the logo, the name, the version and a line from its makers.
                SettingsCard {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    QuenlaLogo { Layout.alignment: Qt.AlignHCenter; Layout.topMargin: 8; size: 80; raised: true }
                    AppText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "Quenla POS"
                        font.pixelSize: 20
                        font.bold: true
                    }
                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: versionText.implicitWidth + 24
                        implicitHeight: versionText.implicitHeight + 10
                        radius: height / 2
                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.18 : 0.08)
                        AppText {
                            id: versionText
                            objectName: "helpVersion"
                            anchors.centerIn: parent
                            text: I18n.fill(qsTr("app.version"), {version: controller.version})
                            color: Theme.accentText
                            font.pixelSize: 12
                        }
                    }
                    AppText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("help.madeWithLove")
                        muted: true
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }

        // The header: 220 high at the top of the list, down to a 56 high bar that stays.
        Rectangle {
            id: header
            objectName: "helpHeader"
            width: parent.width
            height: Math.max(56, 220 - Math.max(0, scroller.contentY))
            readonly property real openness: (height - 56) / (220 - 56)
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.lighter(Theme.accent, 1.08) }
                GradientStop { position: 1; color: Theme.accent }
            }
            IconButton {
                objectName: "helpBack"
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.top: parent.top
                anchors.topMargin: 6
                iconName: "arrow_back"
                iconSize: 24
                iconColor: Theme.onAccent
                flipInRightToLeft: true
                Accessible.name: qsTr("common.back")
                onClicked: controller.close()
            }
            AppText {
                // The title of the bar once the header has collapsed.
                anchors.left: parent.left
                anchors.leftMargin: 64
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.top
                anchors.verticalCenterOffset: 28
                visible: header.openness < 0.3
                text: qsTr("help.title")
                color: Theme.onAccent
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
            }
            ColumnLayout {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 20
                width: Math.min(600, parent.width - 32)
                spacing: 6
                visible: header.openness > 0.6
                opacity: (header.openness - 0.6) / 0.4
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 64
                    implicitHeight: 64
                    radius: 32
                    color: Qt.rgba(1, 1, 1, 0.25)
                    Icon { anchors.centerIn: parent; name: "support_agent"; size: 36; color: Theme.onAccent }
                }
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("help.title")
                    color: Theme.onAccent
                    font.pixelSize: 22
                    font.bold: true
                    elide: Text.ElideRight
                }
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("help.subtitle")
                    color: Theme.onAccent
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }
    }
}
