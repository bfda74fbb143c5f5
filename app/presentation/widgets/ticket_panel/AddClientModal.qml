import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The add-client sheet: pick a customer found on the back office, or register a new one, for
// the ticket in work. Names, phones and messages from the back office are plain text.
BottomSheet {
    id: sheet
    scrollArea: form
    objectName: "addClientModal"
    property alias controller: controller
    property alias currentTab: pages.currentIndex
    readonly property real screenHeight: parent ? parent.height : 720

    height: Math.max(320, screenHeight * 0.65)
    padding: 0
    topPadding: 20

    AddClientModalController {
        id: controller
        onCloseRequested: sheet.close()
        onSearchChanged: if (searchField.text !== searchText) searchField.text = searchText
        Component.onCompleted: phoneField = phoneInput.fieldState
    }
    onOpened: controller.opened()
    onClosed: controller.sheetClosed()

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 12
        spacing: 8
        LayoutMirroring.enabled: I18n.rightToLeft
        LayoutMirroring.childrenInherit: true

        // Header: icon, title and the close button.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Icon {
                name: "person_add"
                size: 24
                color: Theme.accentText
            }
            AppText {
                Layout.fillWidth: true
                text: qsTr("ticketPanel.addClient")
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
            }
            IconButton {
                objectName: "addClientClose"
                iconName: "close"
                iconSize: 24
                Accessible.name: qsTr("common.close")
                onClicked: sheet.close()
            }
        }

        // The two tabs.
        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            LayoutRepeater {
                model: [{ icon: "search", key: qsTr("ticketPanel.selectClient") },
                        { icon: "add", key: qsTr("ticketPanel.newClient") }]
                delegate: AbstractButton {
                    id: tab
                    required property int index
                    required property var modelData
                    objectName: index === 0 ? "addClientTabSelect" : "addClientTabNew"
                    readonly property bool current: pages.currentIndex === index
                    Layout.fillWidth: true
                    implicitHeight: 44
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData.key
                    onClicked: pages.currentIndex = index
                    contentItem: Item {
                        Row {
                            anchors.centerIn: parent
                            spacing: 6
                            Icon {
                                name: tab.modelData.icon
                                size: 18
                                color: tab.current ? Theme.accentText : Theme.muted
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            AppText {
                                width: Math.min(implicitWidth, tab.width - 40)
                                text: tab.modelData.key
                                color: tab.current ? Theme.accentText : Theme.muted
                                font.bold: tab.current
                                elide: Text.ElideRight
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                    background: Rectangle {
                        color: "transparent"
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: tab.current ? 2 : 1
                            color: tab.current ? Theme.accent : Theme.fieldBorder
                        }
                    }
                }
            }
        }

        StackLayout {
            id: pages
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: 0

            // Select tab: the search and the list.
            ColumnLayout {
                spacing: 8
                AppTextField {
                    id: searchField
                    objectName: "addClientSearch"
                    Layout.fillWidth: true
                    placeholderText: qsTr("ticketPanel.searchClient")
                    leadingInset: 28
                    trailingInset: text.length > 0 ? 32 : 0
                    onTextEdited: controller.searchText = text
                    Icon {
                        name: "search"
                        size: 20
                        color: Theme.muted
                        x: I18n.rightToLeft ? searchField.width - width - 10 : 10
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    IconButton {
                        objectName: "addClientSearchClear"
                        visible: searchField.text.length > 0
                        iconName: "close"
                        iconSize: 18
                        iconColor: Theme.muted
                        x: I18n.rightToLeft ? 0 : searchField.width - width
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.name: qsTr("common.clear")
                        onClicked: controller.clearSearch()
                    }
                }

                StackLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    currentIndex: controller.listView === AddClientModalController.Loading ? 0
                                : controller.listView === AddClientModalController.Empty ? 1 : 2
                    Item {
                        BusyIndicator {
                            objectName: "addClientLoading"
                            anchors.centerIn: parent
                            running: controller.listView === AddClientModalController.Loading
                        }
                    }
                    ColumnLayout {
                        objectName: "addClientEmpty"
                        spacing: 8
                        Item { Layout.fillHeight: true }
                        Icon {
                            Layout.alignment: Qt.AlignHCenter
                            name: "people"
                            size: 40
                            color: Theme.muted
                        }
                        AppText {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            muted: true
                            text: controller.hasSearchText ? qsTr("ticketPanel.noClientsFound") : qsTr("ticketPanel.noClients")
                        }
                        Item { Layout.fillHeight: true }
                    }
                    ListView {
                        id: list
                        objectName: "addClientList"
                        clip: true
                        spacing: 6
                        model: controller.clients
                        boundsBehavior: Flickable.StopAtBounds
                        delegate: AddClientCard {
                            required property int index
                            required property var modelData
                            width: list.width
                            initial: modelData.initial
                            fullName: modelData.fullName
                            phone: modelData.phone
                            onClicked: controller.selectAt(index)
                        }
                    }
                }
            }

            // New-client tab: the form, checked on the add button only.
            ScrollArea {
                id: form
                objectName: "addClientForm"
                contentWidth: width
                contentHeight: formColumn.implicitHeight + 8
                ColumnLayout {
                    id: formColumn
                    width: form.width
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.alignment: Qt.AlignTop
                            spacing: 2
                            AppTextField {
                                objectName: "addClientFirstName"
                                text: controller.firstName
                                Layout.fillWidth: true
                                placeholderText: qsTr("ticketPanel.clientFirstName") + " *"
                                Accessible.name: placeholderText
                                inputMethodHints: Qt.ImhNoPredictiveText
                                hasError: controller.firstNameMissing
                                onTextEdited: controller.firstName = text
                            }
                            AppText {
                                objectName: "addClientFirstNameError"
                                Layout.fillWidth: true
                                visible: controller.firstNameMissing
                                text: qsTr("ticketPanel.firstNameRequired")
                                color: Theme.error
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.alignment: Qt.AlignTop
                            spacing: 2
                            AppTextField {
                                objectName: "addClientLastName"
                                text: controller.lastName
                                Layout.fillWidth: true
                                placeholderText: qsTr("ticketPanel.clientLastName") + " *"
                                Accessible.name: placeholderText
                                inputMethodHints: Qt.ImhNoPredictiveText
                                hasError: controller.lastNameMissing
                                onTextEdited: controller.lastName = text
                            }
                            AppText {
                                objectName: "addClientLastNameError"
                                Layout.fillWidth: true
                                visible: controller.lastNameMissing
                                text: qsTr("ticketPanel.lastNameRequired")
                                color: Theme.error
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                    PhoneInputWidget {
                        id: phoneInput
                        Layout.fillWidth: true
                        label: qsTr("ticketPanel.clientPhone")
                    }
                    AppComboBox {
                        objectName: "addClientSex"
                        currentIndex: controller.sexIndex
                        Layout.fillWidth: true
                        model: [qsTr("ticketPanel.notSpecified"), qsTr("ticketPanel.male"), qsTr("ticketPanel.female")]
                        displayText: currentIndex === 0 ? qsTr("ticketPanel.clientSex") : currentText
                        Accessible.name: qsTr("ticketPanel.clientSex")
                        onActivated: (index) => controller.sexIndex = index
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppTextField {
                            objectName: "addClientDiscount"
                            text: controller.discount
                            Layout.fillWidth: true
                            placeholderText: qsTr("ticketPanel.clientDiscount")
                            Accessible.name: placeholderText
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            hasError: controller.discountOutOfRange
                            onTextEdited: controller.discount = text
                        }
                        AppText {
                            objectName: "addClientDiscountError"
                            Layout.fillWidth: true
                            visible: controller.discountOutOfRange
                            text: qsTr("ticketPanel.clientDiscountRange")
                            color: Theme.error
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                        }
                    }
                    AppTextField {
                        objectName: "addClientComment"
                        text: controller.comment
                        Layout.fillWidth: true
                        placeholderText: qsTr("ticketPanel.clientComment")
                        Accessible.name: placeholderText
                        onTextEdited: controller.comment = text
                    }
                    AppCheckRow {
                        objectName: "addClientConsent"
                        Layout.fillWidth: true
                        text: qsTr("ticketPanel.clientMarketingConsent")
                        checked: controller.marketingConsent
                        onToggled: controller.marketingConsent = checked
                    }
                    AppButton {
                        objectName: "addClientAdd"
                        Layout.fillWidth: true
                        text: qsTr("ticketPanel.addClient")
                        iconName: controller.isLoading ? "" : "person_add"
                        enabled: !controller.isLoading
                        onClicked: controller.addClient()
                        BusyIndicator {
                            visible: controller.isLoading
                            running: visible
                            width: 20
                            height: 20
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    // The client holder's failure.
                    Rectangle {
                        objectName: "addClientErrorBox"
                        Layout.fillWidth: true
                        visible: controller.errorText.length > 0
                        implicitHeight: errorRow.implicitHeight + 16
                        radius: Theme.controlRadius
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.error
                        RowLayout {
                            id: errorRow
                            anchors.fill: parent
                            anchors.margins: 8
                            spacing: 8
                            Icon {
                                Layout.alignment: Qt.AlignTop
                                name: "error_outline"
                                size: 20
                                color: Theme.error
                            }
                            AppText {
                                objectName: "addClientErrorText"
                                Layout.fillWidth: true
                                text: controller.errorText
                                textFormat: Text.PlainText
                                color: Theme.error
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }
    }
}
