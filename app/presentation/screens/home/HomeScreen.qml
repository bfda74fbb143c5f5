import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The path "/home" until the home screen is built: the tabs, the session's shift, the reports,
// lock and close-shift.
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

        // Who and where, then the actions; on a short header the labels go (tool tips stay), and
        // the name is cut short before any action is.
        RowLayout {
            id: header
            objectName: "homeHeader"
            Layout.fillWidth: true
            spacing: 8
            // Below this width the labels would squeeze the name: icons with tool tips instead.
            readonly property bool labels: screen.width >= 640

            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 48
                spacing: 0
                AppText {
                    objectName: "homeUserName"
                    Layout.fillWidth: true
                    text: controller.userName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 18
                    font.bold: true
                }
                AppText {
                    objectName: "homeRegisterName"
                    Layout.fillWidth: true
                    visible: controller.cashRegisterName.length > 0
                    text: controller.cashRegisterName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    muted: true
                }
            }
            // A Row keeps the buttons apart when their widths change in a mirrored layout.
            Row {
                spacing: 8
                HeaderButton {
                    objectName: "homeStaffShifts"
                    iconName: "groups"
                    text: qsTr("staffShifts.title")
                    showLabel: header.labels
                    onClicked: controller.staffShifts()
                }
                HeaderButton {
                    objectName: "homeCloseShift"
                    visible: controller.shiftOpen
                    enabled: !controller.closing
                    iconName: "stop_circle"
                    text: qsTr("home.closeShift")
                    showLabel: header.labels
                    ink: Theme.error
                    onClicked: controller.closeShift()
                }
                HeaderButton {
                    objectName: "homeLock"
                    iconName: "lock"
                    text: qsTr("home.lock")
                    showLabel: header.labels
                    ink: Theme.accentText
                    onClicked: controller.lock()
                }
                PrroZnachok {}
            }
        }

        // Ways into the till's settings and reports until the home screen has its own.
        Flow {
            objectName: "homeEntries"
            Layout.fillWidth: true
            spacing: 8
            HeaderButton {
                objectName: "homeReports"
                iconName: "assessment"
                text: qsTr("reports.title")
                showLabel: true
                onClicked: controller.reports()
            }
            HeaderButton {
                objectName: "homeTerminals"
                iconName: "point_of_sale"
                text: qsTr("posTerminal.title")
                showLabel: true
                onClicked: controller.terminals()
            }
            HeaderButton {
                objectName: "homePrinters"
                iconName: "print"
                text: qsTr("home.printers")
                showLabel: true
                onClicked: controller.printers()
            }
        }

        // The fiscal status banners stay hidden here: they only poll and keep the badge current.
        PrroOflajnBanner { Layout.fillWidth: true; pollInBackground: true }
        PendingFiscalSyncBanner { Layout.fillWidth: true; pollInBackground: true }
        NefiskalniChekyBanner { Layout.fillWidth: true; pollInBackground: true }

        // One row of tabs, swiped sideways when they do not fit.
        ListView {
            id: tabStrip
            objectName: "homeTabs"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.touchTarget
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: controller.tabKeys
            currentIndex: controller.currentTab
            delegate: AppButton {
                required property string modelData
                required property int index
                objectName: "homeTab_" + index
                variant: controller.currentTab === index ? "raised" : "outlined"
                text: qsTr(modelData)
                onClicked: controller.selectTab(index)
            }
        }

        // Scanned codes go to the products tab's handling whichever tab is shown.
        SkanerKlaviatury {
            id: scanner
            objectName: "homeScanner"
            Layout.fillWidth: true
            Layout.fillHeight: true
            maksPauza: 60
            minDovzhyna: 4
            onSkanovano: code => scans.scanned(code)

            ProductsTabController {
                id: scans
                host: scanner
            }

            // Made each time the tab is shown, so the catalogue starts at the root again. The open
            // ticket's order step stands beside it; on a narrow screen one of the two is shown, with
            // the ticket's total on the way to it.
            GridLayout {
                id: sale
                readonly property bool narrow: screen.width < 720
                property bool ticketShown: false
                readonly property bool showsTicket: orderStep.shown && (!narrow || ticketShown)
                readonly property bool showsProducts: !narrow || !showsTicket
                anchors.fill: parent
                visible: controller.currentTab === 1
                columns: narrow ? 1 : 2
                columnSpacing: 12
                rowSpacing: 8
                Connections {
                    target: orderStep
                    function onShownChanged() { if (!orderStep.shown) sale.ticketShown = false }
                }
                Connections {
                    target: controller
                    function onCurrentTabChanged() { sale.ticketShown = false }
                }
                Loader {
                    objectName: "homeProductsTab"
                    visible: sale.showsProducts
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    active: controller.currentTab === 1
                    sourceComponent: ProductsTab {}
                }
                AppButton {
                    objectName: "homeShowTicket"
                    visible: sale.narrow && orderStep.shown && !sale.ticketShown
                    Layout.fillWidth: true
                    iconName: "receipt_long"
                    text: I18n.fill(qsTr("home.showTicket"), {total: orderStep.item ? orderStep.item.controller.totalText : ""})
                    onClicked: sale.ticketShown = true
                }
                AppButton {
                    objectName: "homeShowProducts"
                    visible: sale.narrow && sale.showsTicket
                    Layout.fillWidth: true
                    variant: "outlined"
                    iconName: I18n.rightToLeft ? "arrow_forward" : "arrow_back"
                    text: qsTr("home.showProducts")
                    onClicked: sale.ticketShown = false
                }
                Loader {
                    id: orderStep
                    objectName: "homeOrderStep"
                    readonly property bool shown: item !== null && item.hasTicket
                    visible: sale.showsTicket
                    Layout.fillHeight: true
                    Layout.fillWidth: sale.narrow
                    Layout.preferredWidth: sale.narrow ? -1 : Math.min(420, screen.width * 0.4)
                    active: controller.currentTab === 1
                    // The payment step is not built yet.
                    sourceComponent: TicketStepOne {
                        onProceed: Toast.info(qsTr("home.paymentNotYet"))
                    }
                }
            }

            AppCard {
                anchors.fill: parent
                visible: controller.currentTab !== 1
                Column {
                    y: Math.max(0, (parent.height - height) / 2)
                    width: parent.width
                    spacing: 12
                    AppText {
                        objectName: "homeShift"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: controller.shiftOpen ? I18n.fill(qsTr("home.shiftOpen"), {id: controller.shiftId})
                                                   : qsTr("home.noShift")
                        wrapMode: Text.Wrap
                        font.pixelSize: 20
                    }
                    AppText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("common.notReady")
                        wrapMode: Text.Wrap
                        font.pixelSize: 15
                        muted: true
                    }
                }
            }
        }
    }
}
