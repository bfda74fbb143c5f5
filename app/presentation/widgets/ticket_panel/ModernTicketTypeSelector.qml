import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The ticket's type: one chip per type the institution allows, sharing the row. Below 350 px
// the caption goes; below 240 px the chips show their icons only (the name then in the tool tip).
Item {
    id: selector
    objectName: "typeSelector"
    property TicketStepOneController controller
    readonly property bool compact: width < 350
    readonly property bool iconsOnly: width < 240

    implicitHeight: Theme.touchTarget
    Accessible.role: Accessible.Grouping

    RowLayout {
        anchors.fill: parent
        spacing: 6
        AppText {
            objectName: "typeSelectorCaption"
            visible: !selector.compact
            text: qsTr("ticketPanel.orderType")
            muted: true
            font.pixelSize: 13
            elide: Text.ElideRight
            Layout.maximumWidth: selector.width * 0.3
        }
        // By count: a change of the selection keeps the chips and rebinds them.
        LayoutRepeater {
            model: selector.controller ? selector.controller.typeChips.length : 0
            delegate: ModernTypeChip {
                required property int index
                readonly property var modelData: (selector.controller ? selector.controller.typeChips[index] : null) || ({})
                objectName: "typeChip_" + modelData.type
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                // A chip about to go (the list shrank first) reads empty values.
                iconName: modelData.icon || ""
                label: selector.iconsOnly || !modelData.shortKey ? "" : qsTr(modelData.shortKey)
                fullLabel: modelData.labelKey ? qsTr(modelData.labelKey) : ""
                selected: modelData.selected === true
                onClicked: selector.controller.chooseType(modelData.type)
            }
        }
    }
}
