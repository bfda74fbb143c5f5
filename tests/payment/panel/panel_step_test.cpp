// The ticket panel's step: the rule, the manual choice per ticket, the view under the header and
// what the header and its menu show, over the real ticket store and client holder.
#include "payment/step/step_rig.h"

#include "core/localization/localization.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/ticket_panel_step_provider.h"
#include "presentation/widgets/ticket_panel/ticket_panel_controller.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::StepRig;
using test::ticketOf;
using View = TicketPanelController::View;

// The ticket is taken by value, so the caller's own ticket keeps its type; withStatus works the
// same way. That lets a test derive several variants from one ticket with the same uuid.
TicketModel typed(TicketModel ticket, TicketType type = TicketType::TAKEAWAY) {
    ticket.type = type;
    return ticket;
}

TicketModel withStatus(TicketModel ticket, TicketStatus status) {
    ticket.status = status;
    return ticket;
}

TEST(TicketPanelStepRule, ClosedTicketsAndTheChoiceOfThisTicketOnly) {
    const TicketModel open = ticketOf(1000, QStringLiteral("A"));
    // A choice is a step together with the uuid of the ticket it was made for; the second one
    // names a ticket that is never passed in here.
    const StepOverrideState payHere{open.uuid, TicketPanelStep::stepTwo};
    const StepOverrideState payElsewhere{QStringLiteral("ticket-B"), TicketPanelStep::stepTwo};
    struct Row {
        const char* name;
        std::optional<TicketModel> ticket;
        StepOverrideState choice;
        TicketPanelStep expected;
    };
    // The rows fix the order of the rule: no ticket gives empty whatever was chosen, then a closed
    // status gives completed, and only then does a choice count, if it names this ticket and has a
    // step. Everything else is step one.
    const Row rows[] = {
        {"no ticket", std::nullopt, payHere, TicketPanelStep::empty},
        {"open, no choice", open, {}, TicketPanelStep::stepOne},
        {"open, payment chosen for it", open, payHere, TicketPanelStep::stepTwo},
        {"open, payment chosen for another", open, payElsewhere, TicketPanelStep::stepOne},
        {"a choice without a step", open, {open.uuid, std::nullopt}, TicketPanelStep::stepOne},
        {"cancelled beats the choice", withStatus(open, TicketStatus::CANCELED), payHere, TicketPanelStep::completed},
        {"paid beats the choice", withStatus(open, TicketStatus::PAID), payHere, TicketPanelStep::completed},
        {"completed", withStatus(open, TicketStatus::COMPLETED), {}, TicketPanelStep::completed},
        {"sent to the kitchen is open", withStatus(open, TicketStatus::SENT_TO_KITCHEN), payHere, TicketPanelStep::stepTwo},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Compared as texts so that a failure prints the names of the steps.
        EXPECT_EQ(toString(determineStep(row.ticket, row.choice)), toString(row.expected));
    }
}

class PanelStep : public ::testing::Test {
public:
    PanelStep() {
        // Done in the constructor, before a test builds its controller, so that the panel reads
        // this shift flag from the start. The cast is needed because the provider is declared with
        // the base notifier type.
        rig.container.overrideWith(isShiftOpenProvider, std::static_pointer_cast<state::StateNotifier<bool>>(shiftOpen));
        switchLocale(kFallbackLocale);
    }
    // Reads the step from the provider and not through the controller, to check that others who
    // read the provider see what the panel shows.
    TicketPanelStep provided() { return rig.container.read(ticketPanelStepProvider).state(); }
    QStringList menu(TicketPanelController& panel) {
        QStringList values;
        // Keeps the order of the entries, so comparing the lists also checks the order of the
        // menu.
        for (const QVariant& entry : panel.buildMenu()) values << entry.toMap().value(QStringLiteral("value")).toString();
        return values;
    }

    StepRig rig;
    std::shared_ptr<state::ValueNotifier<bool>> shiftOpen = std::make_shared<state::ValueNotifier<bool>>(true);
};

TEST_F(PanelStep, NoTicketIsTheEmptyViewOrTheNoShiftNotice) {
    TicketPanelController panel(rig.container);
    EXPECT_EQ(panel.view(), View::Empty);
    EXPECT_FALSE(panel.hasTicket());
    EXPECT_EQ(panel.indicatorLevel(), 0);
    EXPECT_TRUE(panel.subtitleKey().isEmpty());
    EXPECT_TRUE(panel.buildMenu().isEmpty());
    // The same controller must follow the change; it is not built again.
    shiftOpen->set(false);
    EXPECT_EQ(panel.view(), View::NoShift);
    // An open ticket is shown as usual without a shift.
    rig.open(typed(ticketOf(1000)));
    EXPECT_EQ(panel.view(), View::StepOne);
    EXPECT_EQ(panel.subtitleKey(), QStringLiteral("ticketPanel.stepOneTitle"));
    EXPECT_EQ(panel.indicatorLevel(), 1);
}

TEST_F(PanelStep, PaymentOnlyWithATypeAndALine) {
    TicketPanelController panel(rig.container);
    TicketModel noLines = typed(ticketOf(1000, QStringLiteral("N")));
    // A test ticket comes with a line, so the lines of its first guest are removed to leave a type
    // and nothing to pay for.
    noLines.guests.first().products.clear();
    struct Row {
        const char* name;
        TicketModel ticket;
        TicketPanelStep expected;
    };
    // Each ticket has its own name, so a choice made for one cannot count for the next. The
    // payable ticket comes last because the checks after the loop need the panel on step two.
    const Row rows[] = {
        {"no type", ticketOf(1000, QStringLiteral("T")), TicketPanelStep::stepOne},
        {"no lines", noLines, TicketPanelStep::stepOne},
        {"type and a line", typed(ticketOf(1000, QStringLiteral("P"))), TicketPanelStep::stepTwo},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rig.open(row.ticket);
        // For the first two tickets the request is refused and the step stays where it was.
        panel.moveToPayment();
        EXPECT_EQ(toString(panel.step()), toString(row.expected));
        // The products tab and the suggestions read the same step.
        EXPECT_EQ(toString(provided()), toString(row.expected));
    }
    EXPECT_EQ(panel.view(), View::StepTwo);
    EXPECT_EQ(panel.indicatorLevel(), 2);
    panel.backToStepOne();
    // Going back has to reach the provider too, or its other readers would still be on payment.
    EXPECT_EQ(toString(provided()), toString(TicketPanelStep::stepOne));
}

TEST_F(PanelStep, BAfterAShowsStepOneAndAKeepsItsChoice) {
    TicketPanelController panel(rig.container);
    const TicketModel a = typed(ticketOf(1000, QStringLiteral("A")));
    const TicketModel b = typed(ticketOf(2000, QStringLiteral("B")));
    rig.open(a);
    panel.moveToPayment();
    ASSERT_EQ(panel.view(), View::StepTwo);
    // Opening B does not erase the choice. It names A, so it does not count for B, and it counts
    // again once A is opened.
    rig.open(b);
    EXPECT_EQ(panel.view(), View::StepOne);
    rig.open(a);
    EXPECT_EQ(panel.view(), View::StepTwo);
    // A closed ticket shows the completed view whatever was chosen; a new ticket forgets all.
    rig.open(withStatus(a, TicketStatus::PAID));
    EXPECT_EQ(panel.view(), View::Completed);
    EXPECT_EQ(panel.indicatorLevel(), 0);
    // Clears both the ticket and the choice. Ticket A, reopened below with its open status, would
    // go straight to payment if the choice had been left behind.
    panel.createNewAfterComplete();
    EXPECT_EQ(panel.view(), View::Empty);
    EXPECT_EQ(rig.container.read(manualStepOverrideProvider).state(), StepOverrideState{});
    rig.open(a);
    EXPECT_EQ(panel.view(), View::StepOne);
}

// Records the table marks; names table 9 only.
class Floor final : public TableHolder {
public:
    QCoro::Task<void> loadTableHierarchy(bool) override { co_return; }
    void updateTableTicketInfo(qint64 id, std::optional<QString> uuid, std::optional<QString>) override {
        marks << QStringLiteral("occupied %1 %2").arg(id).arg(uuid.value_or(QString()));
    }
    void clearTableTicket(qint64 id) override { marks << QStringLiteral("free %1").arg(id); }
    std::optional<QString> getTableLabelById(qint64 id) const override {
        // Table 9 is the only one with a name here, so table 5 can stand for a table the floor
        // plan does not know.
        return id == 9 ? std::optional<QString>(QStringLiteral("Terrace")) : std::nullopt;
    }
    state::Subscription onChanged(std::function<void()>) override { return {}; }
    QStringList marks;
};

TEST_F(PanelStep, TheHeaderNamesTheTicketAndItsTable) {
    auto floor = std::make_shared<Floor>();
    // Replaced before the controller is built, so the chip looks its labels up in this floor plan.
    rig.container.overrideWith(tableProvider, std::static_pointer_cast<TableHolder>(floor));
    TicketPanelController panel(rig.container);
    struct Row {
        const char* name;
        std::optional<qint64> tableId;
        std::optional<QString> tableLabel;
        QString chip;
    };
    // The chip takes the ticket's own label first, then the floor plan's, and last the table's
    // number as #5. Table 0 counts as no table, even with a label: its chip stays empty.
    const Row rows[] = {
        {"no table", std::nullopt, std::nullopt, {}},
        {"table 0", 0, QStringLiteral("Bar"), {}},
        {"its own label", 5, QStringLiteral("Window"), QStringLiteral("Window")},
        {"the floor plan's label", 9, std::nullopt, QStringLiteral("Terrace")},
        {"no label anywhere", 5, std::nullopt, QStringLiteral("#5")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TicketModel t = typed(ticketOf(1000, QStringLiteral("T0000012345")));
        t.tableId = row.tableId;
        t.tableLabel = row.tableLabel;
        rig.open(t);
        EXPECT_EQ(panel.tableChip(), row.chip);
        // The header shows a short form of the number: T0000012345 appears as 12345, whatever the
        // table.
        EXPECT_EQ(panel.number(), QStringLiteral("12345"));
    }
}

TEST_F(PanelStep, TheMenuByStepActsOnTheTicketItWasBuiltWith) {
    TicketPanelController panel(rig.container);
    rig.open(typed(ticketOf(1000)));
    // Step one offers the whole menu in this order. On the payment step only the comment is left,
    // so the ticket cannot be split, moved or cancelled from the menu while it is being paid.
    EXPECT_EQ(menu(panel), (QStringList{"comment", "transferStaff", "splitTicket", "changeTable", "print", "cancel"}));
    panel.moveToPayment();
    EXPECT_EQ(menu(panel), QStringList{"comment"});
    // Closed without a paid ending: nothing to refund.
    rig.open(withStatus(typed(ticketOf(1000)), TicketStatus::COMPLETED));
    // The payment choice made above may still stand, but the closed status decides, and the menu
    // holds only the comment.
    EXPECT_EQ(menu(panel), QStringList{"comment"});
    // An unknown value does nothing.
    panel.handleMenuAction(QStringLiteral("nothing"));
}

}  // namespace
}  // namespace quenla
