import QtQuick
import Quenla

// The vertical gradient behind the first screens, in the colours of the theme in use.
Rectangle {
    anchors.fill: parent
    gradient: Gradient {
        GradientStop { position: 0.0; color: Theme.background }
        GradientStop { position: 0.5; color: Theme.surface }
        GradientStop { position: 1.0; color: Theme.background }
    }
}
