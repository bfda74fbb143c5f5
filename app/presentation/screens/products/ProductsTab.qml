import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The catalogue tab: search, breadcrumb and the grid of categories and products; a tap on a
// product puts it on the open ticket.
Item {
    id: tab
    objectName: "productsTab"
    property alias controller: controller

    ProductsTabController {
        id: controller
        host: tab
        onReleaseSearchFocus: search.focus = false
        onSearchTextChanged: if (search.text !== searchText) search.text = searchText
    }
    Component.onCompleted: controller.start()

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        // The header rows keep clear of the window's edges, as the grid's cards do.
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            spacing: 8
            AppTextField {
                id: search
                objectName: "productsSearch"
                Layout.fillWidth: true
                placeholderText: qsTr("products.searchProducts")
                leadingInset: 28
                trailingInset: clearButton.visible ? 32 : 0
                onTextEdited: controller.searchEdited(text)
                onAccepted: controller.submitSearch(text)
                Icon {
                    name: "search"
                    color: Theme.muted
                    anchors.verticalCenter: parent.verticalCenter
                    x: I18n.rightToLeft ? parent.width - width - 10 : 10
                }
                IconButton {
                    id: clearButton
                    objectName: "productsSearchClear"
                    visible: controller.searching
                    anchors.verticalCenter: parent.verticalCenter
                    x: I18n.rightToLeft ? 0 : parent.width - width
                    icon.name: ""
                    iconName: "close"
                    iconColor: Theme.muted
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("common.clear")
                    onClicked: controller.clearSearch()
                }
            }
            HeaderButton {
                objectName: "productsReorder"
                iconName: controller.reorderMode ? "check" : "swap_vert"
                text: controller.reorderMode ? qsTr("common.done") : qsTr("products.reorder")
                showLabel: false
                ink: controller.reorderMode ? Theme.accentText : Theme.onSurface
                onClicked: controller.toggleReorder()
            }
        }

        ProductsBreadcrumb {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            visible: controller.breadcrumb.length > 0
            names: controller.breadcrumb
            onBack: controller.back()
            onRoot: controller.root()
            onSelected: index => controller.crumb(index)
        }

        SuggestionsBar {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: controller.view

            Item {
                objectName: "productsLoading"
                LoadingView { anchors.fill: parent }
                AppText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: parent.height / 2 + 36
                    text: qsTr("products.loadingProducts")
                    muted: true
                }
            }

            ProductsGrid {
                objectName: "productsGrid"
                controller: controller
                onCategoryTapped: id => controller.openCategory(id)
                onProductTapped: id => controller.tapProduct(id)
                onDetailsRequested: id => detailsSheet.showProduct(id)
            }

            Item {
                objectName: "productsEmpty"
                ColumnLayout {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 32, 480)
                    spacing: 12
                    Icon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "inventory_2"
                        size: 48
                        color: Theme.muted
                    }
                    AppText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: controller.categorySelected ? qsTr("products.noCategoryProducts") : qsTr("products.noProducts")
                        muted: true
                    }
                    AppButton {
                        Layout.alignment: Qt.AlignHCenter
                        visible: controller.categorySelected
                        variant: "outlined"
                        text: qsTr("products.allCategories")
                        onClicked: controller.allCategories()
                    }
                }
            }

            Item {
                objectName: "productsError"
                ColumnLayout {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 32, 480)
                    spacing: 12
                    Icon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "error_outline"
                        size: 48
                        color: Theme.error
                    }
                    AppText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("products.errorLoading")
                        font.pixelSize: 16
                        font.bold: true
                    }
                    AppText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: controller.errorText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        muted: true
                    }
                    AppButton {
                        objectName: "productsRetry"
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("products.retry")
                        onClicked: controller.retry()
                    }
                }
            }
        }
    }

    ProductDetailsSheet {
        id: detailsSheet
        parent: Overlay.overlay
    }
}
