import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// What is wrong with fiscalisation: the three banners, shown, without timers of their own.
AppDialog {
    id: dialog
    objectName: "problemyPrroDialog"
    property alias controller: controller

    title: qsTr("prroZnachok.zagolovok")
    width: Math.min(560, (parent ? parent.width : 560) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 720) - 32)

    FiscalProblemsController {
        id: controller
        onFinished: dialog.close()
    }

    contentItem: ScrollArea {
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 12
            AppText {
                objectName: "problemyPislyaVidkryttya"
                Layout.fillWidth: true
                visible: controller.afterOpenLine
                text: qsTr("prroZnachok.pislyaVidkryttya")
                wrapMode: Text.WordWrap
            }
            AppText {
                objectName: "problemyVseGarazd"
                Layout.fillWidth: true
                visible: controller.allFine
                text: qsTr("prroZnachok.vseGarazd")
                wrapMode: Text.WordWrap
            }
            FiscalOfflineBanner { Layout.fillWidth: true; showBanner: true }
            PendingFiscalSyncBanner { Layout.fillWidth: true; showBanner: true }
            NonFiscalReceiptsBanner { Layout.fillWidth: true; showBanner: true }
        }
    }

    footer: DialogButtons {
        AppButton {
            objectName: "problemyZrozumilo"
            text: qsTr("prroZnachok.zrozumilo")
            onClicked: controller.dismiss()
        }
    }
}
