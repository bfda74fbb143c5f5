import QtQuick

Item {
    width: 1280
    height: 720

    Text {
        anchors.centerIn: parent
        text: "Quenla"
    }
}
