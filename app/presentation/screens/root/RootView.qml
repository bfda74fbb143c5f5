import QtQuick
import Quenla

// The root of the window: the page of the router's path in the theme and the language in
// use, with the notices above it. The first frame needs only Qt Quick and the splash: what
// uses the controls comes behind it.
Item {
    id: root
    width: 1280
    height: 720
    LayoutMirroring.enabled: I18n.rightToLeft
    LayoutMirroring.childrenInherit: true

    // The window's content item holds the popups' layer too: mirroring set there reaches every
    // dialog, drop-down list and notice of the window. The window's own colour is the theme's
    // background before its first frame, so no white or black shows before or around a page.
    function dressWindow() {
        const window = root.Window.window
        if (!window) return
        window.color = Qt.binding(() => Theme.background)
        window.contentItem.LayoutMirroring.enabled = Qt.binding(() => I18n.rightToLeft)
        window.contentItem.LayoutMirroring.childrenInherit = true
    }
    Component.onCompleted: dressWindow()
    Window.onWindowChanged: dressWindow()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
        Behavior on color { ColorAnimation { duration: Theme.animationMs } }
    }

    // Every routed page and the dialogs over it report input to the auto-lock.
    ActivityDetector {
        anchors.fill: parent

        Loader {
            id: page
            anchors.fill: parent
            source: {
                if (!Shell.knownPath) return "PageNotFound.qml"
                switch (Shell.path) {
                case "/": return "SplashScreen.qml"
                case "/permissions": return "PermissionsScreen.qml"
                case "/privacy-policy": return "PrivacyPolicyScreen.qml"
                case "/login": return "InstitutionLoginScreen.qml"
                case "/lock":
                case "/cash-register-selection": return "LockScreen.qml"
                case "/home": return "HomeScreen.qml"
                case "/kuhnya": return "KitchenBoardScreen.qml"
                case "/kuhnya-privyazka": return "KitchenPairingScreen.qml"
                }
                return "PlaceholderScreen.qml"
            }
            // The pairing screen tells that the back office unpaired the board.
            onLoaded: {
                if (item && item.hasOwnProperty("unpaired")) item.unpaired = Shell.queryValue("otvyazan") === "1"
            }
        }
    }

    // Nothing to show before the splash has waited; the controls it imports load meanwhile.
    DeferredLoader {
        anchors.fill: parent
        source: "ToastHost.qml"
    }
}
