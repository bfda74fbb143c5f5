import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla

// The order step of the open ticket: the type selector, the lines by guest (or the empty view),
// the ticket comment, the actions and the footer.
Item {
    id: step
    objectName: "ticketStepOne"
    property alias controller: controller
    readonly property bool hasTicket: controller.hasTicket
    // The footer's move to payment.
    signal proceed()
    // The empty list's way to the products tab was taken.
    signal productsShown()

    TicketStepOneController {
        id: controller
        host: step
        onOpenBottleRequested: lineUuids => bottle.open(lineUuids)
        onDeleteGuestRequested: guestUuid => guestRemoval.deleteGuest(guestUuid)
    }
    OpenBottleAction { id: bottle }
    GuestRemoval { id: guestRemoval }
    Component.onDestruction: {
        guestRemoval.hidden()
        controller.dispose()
    }

    ColumnLayout {
        anchors.fill: parent
        visible: controller.hasTicket
        spacing: 8

        ModernTicketTypeSelector {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            controller: controller
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: controller.listShown ? 0 : 1
            ModernProductsList {
                controller: controller
            }
            ModernEmptyProductsList {
                onTapped: {
                    controller.goToProducts()
                    step.productsShown()
                }
            }
        }

        ModernCommentInput {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            input: controller.commentInput
        }

        ModernActionsSection {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            controller: controller
        }

        OrderFooter {
            Layout.fillWidth: true
            total: controller.total
            hasLines: controller.hasLines
            hasType: controller.hasType
            onProceed: step.proceed()
        }
    }
}
