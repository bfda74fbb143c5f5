import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The ticket column of the home screen: a header with the ticket's number, table, step and menu,
// and below it the view of the ticket's step (the empty view, the order step, the payment step
// or the completed view). In the drawer form it has a close button and asks its host to close.
Item {
    id: panel
    objectName: "ticketPanel"
    // Shown as a drawer over the home screen.
    property bool isOverlay: false
    property alias controller: panelController
    readonly property bool compact: width < 350
    signal closeRequested()

    TicketPanelController {
        id: panelController
        host: panel
    }
    Component.onDestruction: panelController.dispose()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TicketPanelHeader {
            Layout.fillWidth: true
            controller: panelController
            compact: panel.compact
            closable: panel.isOverlay
            onCloseRequested: panel.closeRequested()
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.fieldBorder
        }

        // A card purchase of this ticket left without a verdict, whatever its step: the card may
        // have been charged, and the ticket is paid only once a person said whether it was. It
        // scrolls past a third of the panel, so the step keeps its room.
        Flickable {
            objectName: "ticketWithoutVerdictBox"
            Layout.fillWidth: true
            Layout.margins: visible ? 8 : 0
            Layout.preferredHeight: Math.min(withoutVerdict.implicitHeight, panel.height / 3)
            // Without a ticket the filter is empty: nothing of other tickets here.
            visible: withoutVerdict.count > 0 && panelController.ticketUuid !== ""
            contentHeight: withoutVerdict.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            TakenTwiceNotice {
                id: withoutVerdict
                objectName: "ticketWithoutVerdict"
                width: parent.width
                controller.ticketUuid: panelController.ticketUuid
                controller.onlyWithoutVerdict: true
            }
        }

        Loader {
            id: body
            objectName: "ticketPanelBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                switch (panelController.view) {
                case TicketPanelController.NoShift: return noShiftView
                case TicketPanelController.StepOne: return stepOneView
                case TicketPanelController.StepTwo: return stepTwoView
                case TicketPanelController.Completed: return completedView
                default: return emptyView
                }
            }
        }
    }

    // The drawer casts a shadow along the edge that faces the content.
    Rectangle {
        visible: panel.isOverlay
        width: 6
        height: parent.height
        x: I18n.rightToLeft ? parent.width - width : 0
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: I18n.rightToLeft ? "transparent" : Qt.rgba(0, 0, 0, 0.16) }
            GradientStop { position: 1; color: I18n.rightToLeft ? Qt.rgba(0, 0, 0, 0.16) : "transparent" }
        }
    }

    Component {
        id: noShiftView
        NoShiftNotice {
            canOpen: panelController.canOpenShift
            onOpenShift: panelController.openShift()
        }
    }
    Component {
        id: emptyView
        TicketEmptyState {
            onCreate: type => panelController.createNewTicket(type)
            onCreateWithTable: (type, tableId, tableLabel) => panelController.createNewTicketWithTable(type, tableId, tableLabel)
        }
    }
    Component {
        id: stepOneView
        TicketStepOne {
            onProceed: panelController.moveToPayment()
            // In the drawer the products lie under the panel: it steps aside.
            onProductsShown: if (panel.isOverlay) panel.closeRequested()
        }
    }
    Component {
        id: stepTwoView
        TicketStepTwo {
            onBack: panelController.backToStepOne()
            Component.onCompleted: panelController.attachPaymentStep(model)
        }
    }
    Component {
        id: completedView
        TicketCompletedState {
            onNewTicketRequested: panelController.createNewAfterComplete()
            onPrintRequested: panelController.printReceipt()
        }
    }
}
