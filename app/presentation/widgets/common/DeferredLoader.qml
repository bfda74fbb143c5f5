import QtQuick

// A loader that starts once its window has shown its first frame, and then loads
// asynchronously: what it holds (and the modules that imports) costs the first frame nothing.
Loader {
    id: loader
    active: false
    asynchronous: true

    Connections {
        target: loader.Window.window
        enabled: !loader.active
        function onFrameSwapped() { loader.active = true }
    }
}
