import QtQuick
import Quenla

// Shown in place of the first screen when the till cannot start.
Rectangle {
    // Why, in the words of the failed step.
    property string reason
    color: Theme.background

    ErrorView {
        anchors.fill: parent
        message: I18n.fill(qsTr("errors.startFailed"), {reason: parent.reason})
        showAction: false
    }
}
