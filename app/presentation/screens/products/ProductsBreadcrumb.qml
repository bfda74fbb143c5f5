import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Back, then the way from the root to the current category; the last crumb is where the
// cashier is, cannot be tapped and always stays in sight. Crumbs at the start of the way that do
// not fit give way to one "…" button, which goes to the last of them: no crumb is cut.
RowLayout {
    id: crumbs
    property var names: []
    signal back()
    signal root()
    signal selected(int index)
    spacing: 12

    HeaderButton {
        objectName: "breadcrumbBack"
        iconName: "arrow_back"
        text: qsTr("common.back")
        showLabel: false
        onClicked: crumbs.back()
    }
    Flickable {
        id: flick
        objectName: "breadcrumbRow"
        Layout.fillWidth: true
        Layout.preferredHeight: row.height
        contentWidth: row.width
        flickableDirection: Flickable.HorizontalFlick
        clip: true
        // How many crumbs at the start of the way (the root first) are folded into "…".
        property int folded: 0
        // The way ends where the cashier is: in sight whenever the way grows or the row narrows.
        onContentWidthChanged: Qt.callLater(showEnd)
        onWidthChanged: Qt.callLater(fit)
        Connections {
            target: crumbs
            function onNamesChanged() { Qt.callLater(flick.fit) }
        }
        function showEnd() {
            contentX = row.effectiveLayoutDirection === Qt.RightToLeft ? 0 : Math.max(0, contentWidth - width)
        }
        // Folds the way's first crumbs one at a time until the rest fits, the last always kept.
        function fit() {
            if (width <= 0) return
            folded = 0
            row.forceLayout()
            while (row.implicitWidth > width + 0.5 && folded < crumbs.names.length) {
                folded += 1
                row.forceLayout()
            }
        }
        Component.onCompleted: Qt.callLater(fit)
        Row {
            id: row
            spacing: 4
            IconButton {
                id: more
                objectName: "breadcrumbFolded"
                visible: flick.folded > 0
                anchors.verticalCenter: parent.verticalCenter
                iconName: "more_horiz"
                iconColor: Theme.accentText
                // The last crumb folded away: the root, or the category before those shown.
                readonly property string target: flick.folded > 1 ? crumbs.names[flick.folded - 2] || "" : qsTr("products.allProducts")
                Accessible.name: target
                ToolTip.visible: hovered
                ToolTip.text: target
                onClicked: flick.folded > 1 ? crumbs.selected(flick.folded - 2) : crumbs.root()
            }
            AppButton {
                id: rootCrumb
                objectName: "breadcrumbRoot"
                visible: flick.folded === 0
                variant: "text"
                text: qsTr("products.allProducts")
                onClicked: crumbs.root()
            }
            Repeater {
                model: crumbs.names
                delegate: Row {
                    required property string modelData
                    required property int index
                    readonly property bool last: index === crumbs.names.length - 1
                    visible: last || index >= flick.folded - 1
                    spacing: 4
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron_right"
                        flipInRightToLeft: true
                        color: Theme.muted
                    }
                    AppButton {
                        objectName: last ? "" : "breadcrumb_" + index
                        visible: !last
                        variant: "text"
                        text: modelData
                        textFormat: Text.PlainText
                        onClicked: crumbs.selected(index)
                    }
                    // Where the cashier is: not a button.
                    AppText {
                        objectName: last ? "breadcrumb_" + index : ""
                        visible: last
                        height: rootCrumb.height
                        // Alone wider than the row, it is cut at its end.
                        width: Math.min(implicitWidth, flick.width - 28 - (more.visible ? more.width + 4 : 0))
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        leftPadding: 8
                        rightPadding: 8
                        text: modelData
                        textFormat: Text.PlainText
                        color: Theme.accentText
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }
}
