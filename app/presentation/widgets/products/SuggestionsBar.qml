import QtQuick
import QtQuick.Layouts
import Quenla

// The suggestions bar of the products tab: the client's regular products, then what goes with
// the ticket's products. It takes no room while it has nothing to offer.
ColumnLayout {
    id: bar
    objectName: "polosaPodskazok"
    property alias controller: controller
    visible: controller.rows.length > 0
    spacing: 6

    SuggestionsBarController {
        id: controller
        host: bar
    }

    LayoutRepeater {
        model: controller.rows
        delegate: SuggestionsRow {
            required property var modelData
            objectName: "ryadPodskazok_" + modelData.kind
            Layout.fillWidth: true
            kind: modelData.kind
            iconName: modelData.icon
            title: qsTr(modelData.title)
            chips: modelData.chips
            onTapped: id => controller.tap(id)
        }
    }
}
