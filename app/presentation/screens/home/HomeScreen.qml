import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// "/home": the app bar, the banners, then the phone layout (the tab, the summary strip and the
// bottom bar, the ticket panel in a drawer) or the split layout (the ticket panel beside the tab
// strip and the tab). The window's width decides; only the current tab is made.
Item {
    id: screen
    objectName: "homeScreen"

    readonly property bool phone: controller.phoneLayout(width)
    readonly property color barColor: Theme.dark ? "#1C1C1E" : "#FFFFFF"
    readonly property color stripColor: Theme.dark ? "#1C1C1E" : "#F2F2F7"
    readonly property color barInk: Theme.dark ? "#D1D1D6" : "#3A3A3C"
    readonly property color orange: "#FF6B00"
    // Ink and badges that stay readable on either look.
    readonly property color selectedInk: Theme.dark ? orange : Theme.accentText
    readonly property color idleInk: Theme.dark ? "#8E8E93" : "#636366"
    readonly property color badgeOrange: "#B34700"
    readonly property color badgeRed: "#C62828"

    HomeScreenController {
        id: controller
        host: screen
    }
    Component.onCompleted: controller.start()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // A count on a small round badge; hidden at 0.
    component CountBadge: Rectangle {
        // Over the top-end corner of `icon`, so the icon stays in sight.
        property Item icon: null
        anchors.left: icon ? icon.right : undefined
        anchors.leftMargin: -6
        anchors.bottom: icon ? icon.top : undefined
        anchors.bottomMargin: -8
        property int count: 0
        property color tint: screen.badgeOrange
        visible: count > 0
        height: 16
        width: Math.max(16, digits.implicitWidth + 8)
        radius: 8
        color: tint
        Text {
            textFormat: Text.PlainText
            id: digits
            anchors.centerIn: parent
            text: parent.count
            color: "white"
            font.pixelSize: 10
            font.bold: true
        }
    }

    // The ticket panel, beside the content or in the drawer.
    component PanelSlot: Loader {
        id: slot
        property bool overlay: false
        // Made beside the first frame rather than before it.
        asynchronous: true
        signal closeRequested()
        Component.onCompleted: setSource(controller.panelSource, {isOverlay: overlay})
        Connections {
            target: slot.item
            ignoreUnknownSignals: true
            function onCloseRequested() { slot.closeRequested() }
        }
    }

    // The current tab's view; tabs 6 and 8 are one view with their source, made anew on a switch.
    component TabView: Loader {
        objectName: "homeTabView"
        readonly property int tab: controller.currentTab
        onTabChanged: load()
        Component.onCompleted: load()
        function load() {
            const properties = {}
            if (controller.tabPending) {
                properties.tabIndex = tab
                properties.home = controller
            } else if (tab === 6) {
                properties.source = "qr"
            } else if (tab === 8) {
                properties.source = "site"
            }
            setSource(controller.tabSource, properties)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // App bar: the logo and the name, then the actions.
        Rectangle {
            objectName: "homeAppBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: screen.barColor
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 4
                // The actions' own touch areas keep them apart on a phone.
                spacing: screen.phone ? 0 : 8
                QuenlaLogo {
                    objectName: "homeLogo"
                    size: 32
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                }
                // The phone's row has no spacing; the name keeps clear of the logo.
                Item {
                    visible: screen.phone
                    Layout.preferredWidth: 8
                }
                Label {
                    objectName: "homeTitle"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 24
                    text: screen.phone ? controller.firstName
                                       : I18n.fill(qsTr("home.serviceLabel"), {name: controller.firstName})
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: screen.barInk
                }
                Item {
                    objectName: "homeCart"
                    visible: screen.phone
                    Layout.preferredWidth: Theme.touchTarget
                    Layout.preferredHeight: Theme.touchTarget
                    IconButton {
                        anchors.centerIn: parent
                        iconName: "shopping_cart"
                        iconColor: screen.barInk
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("home.viewCart")
                        Accessible.name: qsTr("home.viewCart")
                        onClicked: drawer.open()
                    }
                    CountBadge {
                        objectName: "homeCartBadge"
                        count: controller.itemCount
                        x: parent.width - width - 4
                        y: 4
                    }
                }
                IconButton {
                    objectName: "homeRefresh"
                    visible: controller.currentTab === 1
                    iconName: "refresh"
                    iconColor: screen.barInk
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("products.refresh")
                    Accessible.name: qsTr("products.refresh")
                    onClicked: controller.refreshProducts()
                }
                IconButton {
                    objectName: "homeLock"
                    iconName: "lock"
                    iconColor: screen.barInk
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("home.lockScreen")
                    Accessible.name: qsTr("home.lockScreen")
                    onClicked: controller.lock()
                }
                FiscalBadge {}
                IconButton {
                    objectName: "homeSync"
                    iconName: "sync"
                    iconColor: screen.barInk
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("home.syncStatus")
                    Accessible.name: qsTr("home.syncStatus")
                    onClicked: syncSheet.open()
                }
                IconButton {
                    objectName: "homeMenu"
                    iconName: "menu"
                    iconColor: screen.barInk
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("home.menu")
                    Accessible.name: qsTr("home.menu")
                    onClicked: controller.selectTab(7)
                }
            }
        }

        // Banners: each takes no space while it has nothing to say. The fiscal ones only poll
        // and keep the badge current; the badge's problem list shows them.
        ColumnLayout {
            objectName: "homeBanners"
            Layout.fillWidth: true
            Layout.fillHeight: false
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: updateBanner.visible || offlineBanner.visible || takenTwiceNotice.visible ? 4 : 0
            Layout.bottomMargin: updateBanner.visible || offlineBanner.visible || takenTwiceNotice.visible ? 4 : 0
            spacing: 4
            UpdateBanner {
                id: updateBanner
                Layout.fillWidth: true
            }
            OfflineBanner {
                id: offlineBanner
                Layout.fillWidth: true
                onSheetRequested: syncSheet.open()
            }
            TakenTwiceNotice {
                id: takenTwiceNotice
                Layout.fillWidth: true
            }
            PendingFiscalSyncBanner {
                Layout.fillWidth: true
                showBanner: false
                pollInBackground: true
                controller.checkInterval: 60000
                controller.autoSyncInterval: 300000
            }
            NonFiscalReceiptsBanner {
                Layout.fillWidth: true
                showBanner: false
                pollInBackground: true
                controller.interval: 60000
            }
            FiscalOfflineBanner {
                Layout.fillWidth: true
                showBanner: false
                pollInBackground: true
                controller.interval: 300000
            }
        }

        // Scanned codes go to the products tab's handling whichever tab is shown.
        KeyboardScanner {
            id: scanner
            objectName: "homeScanner"
            Layout.fillWidth: true
            Layout.fillHeight: true
            maxPause: 60
            minLength: 4
            onScanned: code => scans.scanned(code)

            ProductsTabController {
                id: scans
                host: scanner
            }

            // Made once the screen has its width, so the first layout is the one kept.
            Loader {
                anchors.fill: parent
                // Read from the width itself: a binding on `phone` may not be updated yet.
                sourceComponent: screen.width <= 0 ? null
                                 : controller.phoneLayout(screen.width) ? phoneLayout : splitLayout
            }
        }
    }

    Component {
        id: phoneLayout
        ColumnLayout {
            spacing: 0
            TabView {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            // The open ticket: its lines and total, a tap away from the panel.
            AbstractButton {
                objectName: "homeSummary"
                readonly property bool toastKeepsClear: true
                visible: controller.itemCount > 0
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                onClicked: drawer.open()
                Accessible.name: qsTr("home.vidkrytyChek")
                background: Rectangle { color: screen.badgeOrange }
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.preferredWidth: 4 }
                    Icon { name: "receipt_long"; size: 20; color: "white" }
                    Label {
                        objectName: "homeSummaryItems"
                        textFormat: Text.PlainText
                        text: I18n.fill(qsTr("tickets.itemsCount"), {count: controller.itemCount})
                        color: "white"
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        Layout.minimumWidth: 24
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "homeSummaryTotal"
                        text: controller.ticketTotal
                        color: "white"
                        font.bold: true
                    }
                    Label {
                        textFormat: Text.PlainText
                        text: qsTr("home.vidkrytyChek")
                        color: "white"
                        elide: Text.ElideRight
                        Layout.maximumWidth: 120
                    }
                    Icon { name: "chevron_right"; size: 20; color: "white"; flipInRightToLeft: true }
                    Item { Layout.preferredWidth: 4 }
                }
            }
            // The five destinations of the phone.
            Rectangle {
                objectName: "homeBottomBar"
                readonly property bool toastKeepsClear: true
                Layout.fillWidth: true
                Layout.preferredHeight: 64
                color: screen.barColor
                RowLayout {
                    anchors.fill: parent
                    spacing: 0
                    LayoutRepeater {
                        model: [
                            {tab: 1, label: qsTr("products.title"), icon: "inventory_2"},
                            {tab: 2, label: qsTr("tickets.title"), icon: "receipt_long"},
                            {tab: 3, label: qsTr("tables.title"), icon: "table_restaurant"},
                            {tab: 6, label: "QR", icon: "qr_code_scanner"},
                            {tab: 7, label: qsTr("home.more"), icon: "more_horiz"}
                        ]
                        delegate: AbstractButton {
                            id: slot
                            required property var modelData
                            required property int index
                            readonly property bool selected: controller.barSlotOf(controller.currentTab) === index
                            readonly property int count: index === 1 ? controller.itemCount
                                                       : index === 3 ? controller.qrCount
                                                       : index === 4 ? controller.deliveryCount + controller.siteCount : 0
                            objectName: "homeSlot_" + index
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Accessible.name: modelData.label
                            onClicked: controller.selectTab(modelData.tab)
                            contentItem: Item {
                                Rectangle {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    y: 6
                                    width: 56
                                    height: 28
                                    radius: 14
                                    color: slot.selected ? Qt.rgba(1, 0.42, 0, 0.15) : "transparent"
                                    Icon {
                                        id: slotIcon
                                        objectName: "homeSlotIcon_" + slot.index
                                        anchors.centerIn: parent
                                        name: slot.modelData.icon
                                        size: 22
                                        color: slot.selected ? screen.selectedInk : screen.idleInk
                                    }
                                    CountBadge {
                                        objectName: "homeSlotBadge_" + slot.index
                                        icon: slotIcon
                                        count: slot.count
                                        tint: slot.index === 4 ? screen.badgeRed : screen.badgeOrange
                                    }
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    anchors.bottom: parent.bottom
                                    anchors.bottomMargin: 6
                                    width: parent.width - 4
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                    text: slot.modelData.label
                                    font.pixelSize: 11
                                    color: slot.selected ? screen.selectedInk : screen.idleInk
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: splitLayout
        RowLayout {
            spacing: 0
            PanelSlot {
                objectName: "homePanel"
                overlay: false
                Layout.fillHeight: true
                Layout.preferredWidth: controller.panelWidth(screen.width)
            }
            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: Theme.fieldBorder
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 52
                    color: screen.stripColor
                    ListView {
                        id: strip
                        objectName: "homeTabs"
                        anchors.fill: parent
                        orientation: ListView.Horizontal
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: [
                            {tab: 1, label: qsTr("products.title"), icon: "inventory_2", count: 0, tint: ""},
                            {tab: 3, label: qsTr("tables.title"), icon: "table_restaurant", count: 0, tint: ""},
                            {tab: 2, label: qsTr("tickets.title"), icon: "receipt_long", count: 0, tint: ""},
                            {tab: 4, label: qsTr("bookings.title"), icon: "event", count: 0, tint: ""},
                            {tab: 5, label: qsTr("delivery.title"), icon: "delivery_dining", count: 1, tint: "red"},
                            {tab: 6, label: "QR", icon: "qr_code_scanner", count: 2, tint: ""},
                            {tab: 8, label: qsTr("home.site"), icon: "public", count: 3, tint: ""},
                            {tab: 0, label: qsTr("home.navShort.dashboard"), icon: "dashboard", count: 0, tint: ""}
                        ]
                        delegate: AbstractButton {
                            id: tabButton
                            required property var modelData
                            readonly property bool selected: controller.currentTab === modelData.tab
                            objectName: "homeTab_" + modelData.tab
                            height: ListView.view.height
                            leftPadding: 14
                            rightPadding: 14
                            Accessible.name: modelData.label
                            onClicked: controller.selectTab(modelData.tab)
                            contentItem: RowLayout {
                                // Room for a badge that stands out past the icon's corner.
                                spacing: tabBadge.visible ? tabBadge.width - 6 + 4 : 6
                                Item {
                                    Layout.preferredWidth: 20
                                    Layout.preferredHeight: 20
                                    Icon {
                                        id: tabIcon
                                        objectName: "homeTabIcon_" + tabButton.modelData.tab
                                        anchors.centerIn: parent
                                        name: tabButton.modelData.icon
                                        size: 20
                                        color: tabButton.selected ? screen.selectedInk : screen.idleInk
                                    }
                                    CountBadge {
                                        id: tabBadge
                                        objectName: "homeTabBadge_" + tabButton.modelData.tab
                                        icon: tabIcon
                                        count: tabButton.modelData.count === 1 ? controller.deliveryCount
                                             : tabButton.modelData.count === 2 ? controller.qrCount
                                             : tabButton.modelData.count === 3 ? controller.siteCount : 0
                                        tint: tabButton.modelData.tint === "red" ? screen.badgeRed : screen.badgeOrange
                                    }
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    objectName: "homeTabLabel_" + tabButton.modelData.tab
                                    text: tabButton.modelData.label
                                    font.pixelSize: 14
                                    font.weight: tabButton.selected ? Font.DemiBold : Font.Medium
                                    color: tabButton.selected ? screen.selectedInk : screen.idleInk
                                }
                            }
                            background: Item {
                                Rectangle {
                                    anchors.bottom: parent.bottom
                                    width: parent.width
                                    height: 2.5
                                    color: tabButton.selected ? screen.orange : "transparent"
                                }
                            }
                        }
                    }
                    // The fade at the trailing end, opaque from 92 % of the strip.
                    Rectangle {
                        visible: strip.contentWidth > strip.width
                        width: parent.width * 0.08
                        height: parent.height
                        x: I18n.rightToLeft ? 0 : parent.width - width
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: I18n.rightToLeft ? screen.stripColor : "transparent" }
                            GradientStop { position: 1; color: I18n.rightToLeft ? "transparent" : screen.stripColor }
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.fieldBorder
                    }
                }
                TabView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
            }
        }
    }

    // The sync status, from the offline banner and the app bar.
    SyncStatusWidget {
        id: syncSheet
    }

    // The ticket panel of the phone layout, from the end.
    Drawer {
        id: drawer
        objectName: "homeDrawer"
        edge: I18n.rightToLeft ? Qt.LeftEdge : Qt.RightEdge
        width: screen.width * 0.85
        height: screen.height
        interactive: screen.phone
        padding: 0
        leftPadding: 0
        rightPadding: 0
        background: Rectangle { color: Theme.background }
        onClosed: drawerPanel.active = false
        onAboutToShow: drawerPanel.active = true
        Loader {
            id: drawerPanel
            anchors.fill: parent
            active: false
            sourceComponent: Component {
                PanelSlot {
                    objectName: "homeDrawerPanel"
                    overlay: true
                    onCloseRequested: drawer.close()
                }
            }
        }
    }
    onPhoneChanged: if (!phone) drawer.close()
}
