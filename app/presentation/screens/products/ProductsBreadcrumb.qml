import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// Back, then the way from the root to the current category; the last crumb is where the
// cashier is, cannot be tapped and always stays in sight (the way before it scrolls).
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
        // The way ends where the cashier is: in sight whenever the way grows or the row narrows.
        onContentWidthChanged: Qt.callLater(showEnd)
        onWidthChanged: Qt.callLater(showEnd)
        function showEnd() {
            contentX = row.effectiveLayoutDirection === Qt.RightToLeft ? 0 : Math.max(0, contentWidth - width)
        }
        Row {
            id: row
            spacing: 4
            AppButton {
                id: rootCrumb
                objectName: "breadcrumbRoot"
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
                        width: Math.min(implicitWidth, flick.width - 28)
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
