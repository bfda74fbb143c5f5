import QtQuick
import Quenla

// Shown for a path the router does not know.
ErrorView {
    message: I18n.fill(qsTr("errors.pageNotFound"), {location: Shell.path})
    actionText: qsTr("errors.goHome")
    onAction: Shell.go("/home")
}
