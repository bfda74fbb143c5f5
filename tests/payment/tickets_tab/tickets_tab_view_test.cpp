// The tickets tab over the real ticket store and the demo back office: tickets made through its
// routes (open, paid, refunded, cancelled), filters and paging, a tap that opens a ticket, the
// no-shift rules, and every view on screen in each look.
#include "order/ticket_store/ticket_store_rig.h"
#include "payment/certificates/dialog_screen.h"

#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/ticket_utils.h"
#include "presentation/providers/paid_online_tickets.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/table_selection_provider.h"
#include "presentation/screens/tickets/tickets_tab_controller.h"
#include "presentation/screens/home/home_tabs.h"
#include "presentation/providers/payment/ticket_payments_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/ticket_completed_state_controller.h"

#include <QFont>
#include <QJsonArray>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quenla;
using namespace quenla::test;

namespace {

// Wraps an object the container must not own. The aliasing constructor is given an empty
// shared_ptr, so the result holds a usable pointer with no reference count and deletes nothing.
// The object must therefore outlive every container it is handed to; a container left holding it
// afterwards would have a dangling pointer.
template <class T>
std::shared_ptr<T> borrowed(T* object) {
    return std::shared_ptr<T>(std::shared_ptr<void>(), object);
}

// The table choice answers in turn: a table id, 0 for the skip action, none when dismissed.
class ScriptedTableChoice final : public TableSelection {
public:
    // The parent item is ignored, since nothing is drawn. Each call is recorded in asked, so a
    // test can tell a choice that was dismissed from one that was never offered: an empty answer
    // list and a scripted nullopt both come back as none.
    QCoro::Task<std::optional<qint64>> show(QQuickItem*, bool skippingAllowed) override {
        asked << skippingAllowed;
        co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    QList<std::optional<qint64>> answers;
    QList<bool> asked;
};

// A floor plan that records its marks and names the tables it was given.
class RecordingFloor final : public TableHolder {
public:
    QCoro::Task<void> loadTableHierarchy(bool) override { co_return; }
    // Writes one line for each call, such as "occupied 8 <uuid>", with "-" where no uuid was
    // given. The last argument is dropped, so a test cannot learn from marks what was passed
    // there.
    void updateTableTicketInfo(qint64 id, std::optional<QString> uuid, std::optional<QString>) override {
        marks << QStringLiteral("occupied %1 %2").arg(id).arg(uuid.value_or("-"));
    }
    void clearTableTicket(qint64 id) override { marks << QStringLiteral("free %1").arg(id); }
    std::optional<QString> getTableLabelById(qint64 id) const override {
        return labels.contains(id) ? std::optional<QString>(labels.value(id)) : std::nullopt;
    }
    // The callback is not kept, so a later change to labels reaches nobody. Tests fill labels
    // before the action that reads them.
    state::Subscription onChanged(std::function<void()>) override { return {}; }
    QStringList marks;
    QHash<qint64, QString> labels;
};

// The numbers of the cards the tab shows, sorted.
QStringList shownNumbers(const TicketsTabController& tab) {
    QStringList shown;
    for (const auto& row : tab.cards()->rows())
        if (row.kind == TicketCardsModel::CardRow) shown << row.data.value("number").toString();
    // The order is that of strings, not of numbers: "#A-10" would come before "#A-2". Expected
    // lists have to be written in the same order.
    shown.sort();
    return shown;
}

// The arguments go in the order dine-in, takeaway, delivery, so allowing(false, true, false) is a
// house that only does takeaway.
SessionInstitution allowing(bool dineIn, bool takeaway, bool delivery) {
    SessionInstitution institution;
    institution.isInTheInstitution = dineIn;
    institution.isTakeaway = takeaway;
    institution.isDelivery = delivery;
    return institution;
}

// The notifiers and fakes below are members, and each test's container and screens are locals of
// the test body. The locals go first, which is what lets prepare() lend the members without giving
// up ownership.
class TicketsTabRig : public StoreRig {
protected:
    // Puts the rig's store and fakes in place of the real providers; each test calls it before
    // building a controller on the container. Every container prepared here shares the same
    // objects, so a ticket selected through one screen is the current ticket in the next, and a
    // notifier set by the test reaches all of them.
    void prepare(state::ProviderContainer& c) {
        c.overrideWith(ticketProvider, borrowed(store.get()));
        // The type is spelled out so that the notifier is lent as its StateNotifier base, the type
        // this override is given; left to deduction, borrowed would return a pointer to
        // ValueNotifier.
        c.overrideWith<state::StateNotifier<bool>>(isShiftOpenProvider, borrowed<state::StateNotifier<bool>>(&shift));
        c.overrideWith<SessionPart<SessionInstitution>>(currentInstitutionProvider, borrowed<SessionPart<SessionInstitution>>(&institution));
        c.overrideWith<TableSelection>(tableSelectionProvider, borrowed<TableSelection>(&tableChoice));
        c.overrideWith<TableHolder>(tableProvider, borrowed<TableHolder>(&floor));
        c.overrideWith<SessionPart<Shift>>(currentShiftProvider, borrowed<SessionPart<Shift>>(&sessionShift));
    }
    // A ticket at the back office with one line of tea; none when it could not be made.
    std::optional<TicketModel> make(const QString& number, const QString& type = QStringLiteral("takeaway")) {
        auto got = run(store->createSimpleTicket(number, type));
        if (!got.value || !*got.value) {
            ADD_FAILURE() << "no ticket " << number.toStdString();
            return std::nullopt;
        }
        // Two pieces at 40 make a total of 80, the amount the drawn cards are checked against
        // further down.
        add(111, 2, 40);
        // This is a copy taken after the line was added. Paying, refunding or cancelling later
        // does not change it, so a caller that needs the newer state has to read the ticket again.
        return store->state().currentTicket;
    }
    // Pays through the repository rather than the store. The ASSERT ends only this helper when the
    // payment fails: the test is marked as failed, but its body runs on unless it checks for that.
    void pay(const TicketModel& t, const QString& payType) {
        auto got = run(repo->completeTicket(t.uuid, QStringLiteral("PAID"), payType, false, std::nullopt, 0,
                                            std::nullopt, false, false));
        ASSERT_TRUE(got.value && got.value->has_value()) << "not paid";
    }
    // Open, paid in cash, paid by card and refunded, cancelled; and a QR-free dine-in.
    void makeEveryKind() {
        auto open = make(QStringLiteral("A-1"));
        auto cash = make(QStringLiteral("A-2"));
        auto card = make(QStringLiteral("A-3"), QStringLiteral("delivery"));
        auto gone = make(QStringLiteral("A-4"));
        // All four are checked before the first is dereferenced below; make() returns none after a
        // failure.
        ASSERT_TRUE(open && cash && card && gone);
        pay(*cash, QStringLiteral("CASH"));
        pay(*card, QStringLiteral("CARD"));
        // The copy from make() predates the payment, so the ticket is read again and the refund
        // takes the uuid of its product line from that answer.
        auto read = run(repo->getTicketById(card->uuid));
        ASSERT_TRUE(read.value && read.value->has_value());
        const TicketModel paidCard = read.value->value();
        RefundProductPayload back;
        back.productUuid = paidCard.guests.first().products.first().uuid;
        back.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // One of the two teas goes back, 40 out of 80. The ticket stays a paid one with a refund
        // on it, which is why A-3 is expected under both the completed and the refunded filter.
        back.quantity = 1;
        back.price = 40;
        auto refund = run(repo->refundTicket(card->uuid, QStringLiteral("guest_return"), std::nullopt, {back}, std::nullopt));
        ASSERT_TRUE(refund.value && refund.value->has_value()) << "not refunded";
        // Cancelling is a delete with a reason. The ticket does not vanish from the list: #A-4 is
        // still expected under the filter for all tickets, marked as cancelled.
        auto cancel = run(repo->deleteTicket(gone->uuid, std::nullopt, QStringLiteral("staff_mistake")));
        ASSERT_TRUE(cancel.value && cancel.value->has_value()) << "not cancelled";
    }
    void loaded(TicketsTabController& tab) {
        tab.start();
        // Loading finishes through the event loop, so the loop has to turn here before the cards
        // can be read. As in pay(), a timeout ends only this helper.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !store->state().isLoading; }, 20000));
    }
    // Open by default, so only the tests about a missing shift have to touch it.
    state::ValueNotifier<bool> shift{true};
    // The session's shift; none: not known, every ticket is listed.
    state::ValueNotifier<std::optional<Shift>> sessionShift{std::nullopt};
    // With no institution known, all three ticket types are offered; tests that need fewer set one
    // through allowing().
    state::ValueNotifier<std::optional<SessionInstitution>> institution{std::nullopt};
    ScriptedTableChoice tableChoice;
    RecordingFloor floor;
};

}  // namespace

TEST_F(TicketsTabRig, TwentyFiveTicketsPageByTenAndAFilterStartsAgain) {
    for (int i = 1; i <= 25; ++i) {
        // Made straight through the store without a product line, because paging depends only on
        // the number of tickets.
        auto got = run(store->createSimpleTicket(QStringLiteral("P-%1").arg(i), QStringLiteral("takeaway")));
        ASSERT_TRUE(got.value && *got.value);
    }
    state::ProviderContainer c;
    prepare(c);
    TicketsTabController tab(c);
    loaded(tab);
    struct Step {
        const char* name;
        std::function<void()> act;
        int shown;
        int total;
        qint64 more;
    };
    // The steps run in order on one tab, and each starts from what the last one left. The count
    // shown grows by ten and is capped at the total, 10, 20, then 25 rather than 30, and the
    // load-more row carries the rest: 25 - 10 = 15, 25 - 20 = 5, then 0.
    const Step steps[] = {
        {"first page", [] {}, 10, 25, 15},
        {"one more page", [&] { tab.loadMore(); }, 20, 25, 5},
        {"all shown", [&] { tab.loadMore(); }, 25, 25, 0},
        {"past the end the count stays at the total", [&] { tab.loadMore(); }, 25, 25, 0},
        {"a reload keeps the number shown", [&] { loaded(tab); }, 25, 25, 0},
        {"another filter shows 10 again", [&] { tab.setFilter(1); }, 10, 25, 15},
        {"completed: none", [&] { tab.setFilter(2); }, 0, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(tab.shownCount(), s.shown);
        EXPECT_EQ(tab.total(), s.total);
        const auto& rows = tab.cards()->rows();
        // The load-more row, when there is one, is the last row. The empty check comes first
        // because last() on an empty list is not allowed, and the final step leaves no rows at
        // all. A missing row counts as 0 more.
        const bool hasMore = !rows.isEmpty() && rows.last().kind == TicketCardsModel::MoreRow;
        EXPECT_EQ(hasMore ? rows.last().data.value("count").toLongLong() : 0, s.more);
    }
    // Still about the last step: filter 2 matches nothing, so the view is the empty one and its
    // message belongs to that filter, not to a till without tickets.
    EXPECT_EQ(tab.view(), TicketsTabController::View::Empty);
    EXPECT_EQ(tab.emptyKey(), "tickets.noCompletedTickets");
}

TEST_F(TicketsTabRig, FiltersOverTicketsMadeAtTheBackOfficeAndATapOpensOne) {
    makeEveryKind();
    // An ASSERT inside makeEveryKind() returns only from the helper. This check stops the test, so
    // the cases below do not run against a half-made set of tickets.
    ASSERT_FALSE(HasFatalFailure());
    state::ProviderContainer c;
    prepare(c);
    TicketsTabController tab(c);
    loaded(tab);
    const auto numbers = [&] { return shownNumbers(tab); };
    struct Case {
        int filter;
        QStringList numbers;
    };
    // Filter 0 is all, 1 open, 2 completed, 3 refunded. The groups overlap: the refunded A-3 was
    // also paid, so it counts under 2 and 3, while the cancelled A-4 shows under 0 alone.
    const Case cases[] = {
        {0, {"#A-1", "#A-2", "#A-3", "#A-4"}}, {1, {"#A-1"}}, {2, {"#A-2", "#A-3"}}, {3, {"#A-3"}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.filter);
        tab.setFilter(k.filter);
        EXPECT_EQ(numbers(), k.numbers);
    }
    tab.setFilter(0);
    for (const auto& row : tab.cards()->rows()) {
        SCOPED_TRACE(row.data.value("number").toString().toStdString());
        const QString number = row.data.value("number").toString();
        EXPECT_EQ(row.data.value("canceled").toBool(), number == "#A-4");
        EXPECT_EQ(row.data.value("refunded").toBool(), number == "#A-3");
        // Only a ticket that was paid names a way of payment. The open A-1 and the cancelled A-4
        // have none, and the refunded A-3 keeps the card it was paid with.
        EXPECT_EQ(row.data.value("payText").toString().isEmpty(), number == "#A-1" || number == "#A-4");
    }
    // A tap makes the ticket the store's current one and marks its card.
    const QString first = tab.cards()->rows().first().data.value("uuid").toString();
    EXPECT_FALSE(runVoid(tab.selectTicket(first)));
    ASSERT_TRUE(st().currentTicket);
    EXPECT_EQ(st().currentTicket->uuid, first);
    // The rows are fetched again after the tap, since the mark is part of the row data and
    // anything copied earlier would not show it.
    EXPECT_TRUE(tab.cards()->rows().first().data.value("selected").toBool());
}

TEST_F(TicketsTabRig, WithoutAShiftOnlyAnEmptyListGivesTheNoShiftView) {
    shift.set(false);
    state::ProviderContainer c;
    prepare(c);
    TicketsTabController tab(c);
    // Checked before start(): with no tickets in the store and the shift closed, the controller
    // already answers with the no-shift view.
    EXPECT_EQ(tab.view(), TicketsTabController::View::NoShift);
    ASSERT_TRUE(make(QStringLiteral("S-1")));
    loaded(tab);
    // One ticket is enough for the list to win over the notice, although the shift is still
    // closed. The view and shiftOpen() are separate answers, and the next line checks the second
    // one.
    EXPECT_EQ(tab.view(), TicketsTabController::View::List);
    EXPECT_FALSE(tab.shiftOpen());
    // The controller is not rebuilt or reloaded here; it has to follow the notifier.
    shift.set(true);
    EXPECT_TRUE(tab.shiftOpen());
}

// Declared ahead because the next test uses it before its definition further down. Both stand
// outside the unnamed namespace and must keep the same signature, or the call would refer to a
// function that is never defined.
QHash<QString, std::pair<QString, bool>> drawnAmounts(QQuickItem* item);

// After the shift closed and the next opened, the tab lists that shift's tickets: those closed
// since it opened and those still open, whenever they were made; none closed in the shift before,
// under any filter, on screen in both widths.
TEST_F(TicketsTabRig, TheNextShiftListsItsOwnTicketsNotTheClosedShifts) {
    // The shift before: one left open, one paid, one paid and refunded, one cancelled.
    makeEveryKind();
    ASSERT_FALSE(HasFatalFailure());
    // The next shift opens a minute after them; its tickets are made and closed after it opened.
    clock.advance(60 * 1000);
    Shift next = openShift(902);
    // The start is taken from the rig's clock, after the advance, and written as UTC with
    // milliseconds. The earlier tickets thus lie about a minute before it.
    next.startTime = clock.now().toUTC().toString(Qt::ISODateWithMs);
    // One more second puts the B tickets after the start and not on it, so the test does not
    // depend on how a ticket closed at the very moment of opening is treated.
    clock.advance(1000);
    sessionShift.set(next);
    auto paid = make(QStringLiteral("B-1"));
    ASSERT_TRUE(paid);
    pay(*paid, QStringLiteral("CASH"));
    ASSERT_TRUE(make(QStringLiteral("B-2")));

    state::ProviderContainer c;
    prepare(c);
    TicketsTabController tab(c);
    loaded(tab);
    const auto numbers = [&] { return shownNumbers(tab); };
    // A-1 is still open, so it carries over into the new shift. A-2, A-3 and A-4 were closed
    // before it began and drop out of every filter, which leaves nothing under refunded: A-3 was
    // the only refund.
    const struct {
        int filter;
        QStringList numbers;
    } cases[] = {{0, {"#A-1", "#B-1", "#B-2"}}, {1, {"#A-1", "#B-2"}}, {2, {"#B-1"}}, {3, {}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.filter);
        tab.setFilter(k.filter);
        EXPECT_EQ(numbers(), k.numbers);
        // The total has to leave out the earlier shift too, or the tab would offer to load tickets
        // it never shows.
        EXPECT_EQ(tab.total(), k.numbers.size());
    }
    tab.setFilter(0);
    // Without a known start (no open shift) nothing is left out.
    sessionShift.set(std::nullopt);
    // Nothing is loaded again between the two checks. The older tickets were in the store all
    // along, and the shift only decides which of them are listed.
    EXPECT_EQ(numbers(), (QStringList{"#A-1", "#A-2", "#A-3", "#A-4", "#B-1", "#B-2"}));
    // Put back because the screens below are prepared with the same notifier; without it they
    // would draw all six tickets.
    sessionShift.set(next);

    for (const QSize size : {QSize(360, 720), QSize(1280, 720)}) {
        DialogScreen screen(size, false, "TicketsTab { anchors.fill: parent }", [&](state::ProviderContainer& c) { prepare(c); });
        // The controller is created by the QML, so it is looked up among the root's children. A
        // root that failed to load gives null here and fails the next check instead of crashing.
        auto* onScreen = screen.root ? screen.root->findChild<TicketsTabController*>() : nullptr;
        ASSERT_TRUE(onScreen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !store->state().isLoading && onScreen->view() == TicketsTabController::View::List; }, 20000));
        // A hash gives its keys in no fixed order, so they are sorted before the comparison.
        QStringList drawn = drawnAmounts(screen.root.get()).keys();
        drawn.sort();
        EXPECT_EQ(drawn, (QStringList{"#A-1", "#B-1", "#B-2"})) << size.width();
        screen.inspect(QStringLiteral("tickets_next_shift_%1").arg(size.width()));
    }
}

TEST_F(TicketsTabRig, EveryViewOnScreenInEachLook) {
    // Opens the content afresh for each look and each of the two widths, waits for the expected
    // view, inspects it and then hands the live screen to the optional further steps. Every pass
    // gets its own controller, so a filter chosen in one does not carry into the next; the tickets
    // do, since the store is shared.
    const auto shown = [&](const char* content, const QString& name, TicketsTabController::View view,
                           const std::function<void(DialogScreen&, TicketsTabController&, const QString&)>& more = {}) {
        for (const Look& look : kLooks) {
            // The language is switched before the screen is built, so its texts are made in that
            // language from the start.
            switchLocale(look.locale);
            for (const QSize size : {QSize(360, 720), QSize(1280, 720)}) {
                // The suffix ends in the width, as in "_360". Further steps rely on that ending to
                // pick out the narrow screen, and it keeps the names passed to inspect() apart.
                const QString at = QStringLiteral("_%1_%2").arg(look.name).arg(size.width());
                DialogScreen screen(size, look.dark, content, [&](state::ProviderContainer& c) { prepare(c); });
                auto* tab = screen.root ? screen.root->findChild<TicketsTabController*>() : nullptr;
                ASSERT_TRUE(tab);
                // Both conditions are needed: a store that has not finished loading may already
                // give the expected view, as an empty list does.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !store->state().isLoading && tab->view() == view; }, 20000))
                    << name.toStdString() << at.toStdString();
                // The no-shift notice shows in its view only, and the list part in every other.
                EXPECT_EQ(bool(screen.item(QStringLiteral("ticketsNoShift"))), view == TicketsTabController::View::NoShift);
                screen.inspect(name + at);
                if (more) more(screen, *tab, at);
            }
        }
        // The language is shared by the whole process, so it is set back for whatever runs next.
        switchLocale(kFallbackLocale);
    };
    const char* content = "TicketsTab { anchors.fill: parent }";
    // Nothing at the back office yet: without a shift the notice alone, with one the empty view.
    shift.set(false);
    shown(content, QStringLiteral("tickets_noshift"), TicketsTabController::View::NoShift);
    shift.set(true);
    shown(content, QStringLiteral("tickets_empty"), TicketsTabController::View::Empty,
          [](DialogScreen& screen, TicketsTabController& tab, const QString& at) {
              // The messages per filter are gone through on the narrow screen only, once for each
              // look.
              if (!at.endsWith("_360")) return;
              // Each filter has its own empty message.
              for (const int filter : {1, 2, 3}) {
                  screen.click(QStringLiteral("ticketsFilter%1").arg(filter));
                  // The list is indexed by the filter's number. Its first entry only fills place
                  // 0, which the loop does not visit.
                  EXPECT_EQ(tab.emptyKey(), QList<QString>({"", "tickets.noActiveTickets", "tickets.noCompletedTickets",
                                                            "tickets.noRefundedTickets"})[filter]);
                  screen.inspect(QStringLiteral("tickets_empty_filter%1").arg(filter) + at);
              }
          });

    // Tickets are made only now, because the store lives as long as the test: the no-shift and
    // empty passes above need it to have none.
    makeEveryKind();
    ASSERT_FALSE(HasFatalFailure());
    // Eleven in all: the list ends with the load-more item for one.
    for (int i = 5; i <= 11; ++i) ASSERT_TRUE(make(QStringLiteral("A-%1").arg(i)));
    shown(content, QStringLiteral("tickets_all"), TicketsTabController::View::List, [](DialogScreen& screen, TicketsTabController& tab, const QString& at) {
        QQuickItem* list = screen.item("ticketsList");
        ASSERT_TRUE(list);
        // A list view builds items only around the visible part, so the load-more item at the end
        // may not exist until the list is scrolled there.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item("ticketsLoadMore"); }, 20000));
        EXPECT_EQ(screen.textOf("ticketsLoadMore"), translate(QStringLiteral("tickets.loadMore"), {{QStringLiteral("count"), QStringLiteral("1")}}));
        screen.inspect(QStringLiteral("tickets_more") + at);
        // Scrolled back for the same reason: the cards looked for next have to be among the items
        // built. The reason text belongs to the cancelled ticket.
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        EXPECT_TRUE(screen.item("ticketCard"));
        EXPECT_TRUE(screen.item("ticketCardReason"));
        for (const int filter : {1, 2, 3}) {
            screen.click(QStringLiteral("ticketsFilter%1").arg(filter));
            EXPECT_EQ(tab.filter(), filter);
            screen.inspect(QStringLiteral("tickets_filter%1").arg(filter) + at);
        }
        // The new-ticket sheet with its three choices.
        screen.click(QStringLiteral("ticketsNewTicket"));
        // The sheet's items are named after the numeric value of the ticket type. The wait is for
        // the delivery choice; once it is there, the dine-in one is expected without waiting.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item(QStringLiteral("ticketsType%1").arg(int(TicketType::DELIVERY))); }, 20000));
        EXPECT_TRUE(screen.item(QStringLiteral("ticketsType%1").arg(int(TicketType::IN_THE_INSTITUTION))));
        screen.inspect(QStringLiteral("tickets_new_sheet") + at);
        // Escape closes the sheet, and the wait after it allows for the sheet staying on screen
        // for a moment before it is gone.
        QTest::keyClick(&screen.view, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.item(QStringLiteral("ticketsTypeSheet")); }, 20000));
    });
}

// Every shown card's drawn number with its drawn amount and whether the amount is struck.
QHash<QString, std::pair<QString, bool>> drawnAmounts(QQuickItem* item) {
    QHash<QString, std::pair<QString, bool>> found;
    if (!item) return found;
    // A hidden card is not reported. Once a visible one is found, the search reads its parts and
    // returns without looking for further cards inside it, so each card gives one entry.
    if (item->objectName() == QLatin1String("ticketCard") && item->isVisible()) {
        QString number;
        std::pair<QString, bool> amount;
        // Held in a std::function because the lambda calls itself and needs a name to capture. It
        // goes through the whole card, as the number and the amount may sit at different depths.
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->objectName() == QLatin1String("ticketCardNumber")) number = at->property("text").toString();
            if (at->objectName() == QLatin1String("ticketCardAmount"))
                amount = {at->property("text").toString(), at->property("font").value<QFont>().strikeOut()};
            for (QQuickItem* child : at->childItems()) walk(child);
        };
        walk(item);
        // The entry is keyed by the drawn number, so two cards with the same number would merge
        // into one; the tests give each ticket its own.
        found.insert(number, amount);
        return found;
    }
    for (QQuickItem* child : item->childItems()) found.insert(drawnAmounts(child));
    return found;
}

// A ticket paid while the back office cannot be reached shows the total it was paid, as one
// paid at the back office does, not a struck zero.
TEST_F(TicketsTabRig, ATicketPaidWithoutTheBackOfficeShowsTheTotalItWasPaid) {
    switchLocale(QStringLiteral("en_US"));
    struct Row {
        const char* name;
        const char* number;
        std::function<void()> cutOff;
        std::function<void()> restore;
    };
    // Each row cuts the till off in its own way: not at all, by the till's own connectivity, or by
    // taking the back office off the line. All three have to end with the same amount on the card.
    const Row rows[] = {
        {"paid at the back office", "O-1", [] {}, [] {}},
        {"paid with the till offline", "O-2", [&] { connectivity->set(false); }, [&] { connectivity->set(true); }},
        {"paid with the back office off the line", "O-3", [&] { ASSERT_TRUE(backoffice.setOnLine(false)); },
         [&] { ASSERT_TRUE(backoffice.setOnLine(true)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The ticket is made while the back office can still be reached, and only the payment
        // falls within the cut. The restore afterwards matters as much, since the next row needs
        // the connection to make its own ticket.
        const auto ticket = make(QString::fromLatin1(row.number));  // two teas at 40
        ASSERT_TRUE(ticket);
        row.cutOff();
        pay(*ticket, QStringLiteral("CASH"));
        row.restore();
    }
    // The list as this till has it.
    connectivity->set(false);
    DialogScreen screen(QSize(1280, 720), false, "TicketsTab { anchors.fill: parent }",
                        [&](state::ProviderContainer& c) { prepare(c); });
    auto* tab = screen.root ? screen.root->findChild<TicketsTabController*>() : nullptr;
    ASSERT_TRUE(tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->state().isLoading && tab->view() == TicketsTabController::View::List; }, 20000));
    // Waits only for the three cards to be there and leaves the amounts to the checks below, so a
    // wrong amount is reported with its value and not as a timeout.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const auto shown = drawnAmounts(screen.view.contentItem());
        return std::all_of(std::begin(rows), std::end(rows), [&](const Row& row) {
            return shown.contains(QStringLiteral("#") + QString::fromLatin1(row.number));
        });
    }, kWaitBoundMs));
    const auto drawn = drawnAmounts(screen.view.contentItem());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto card = drawn.constFind(QStringLiteral("#") + QString::fromLatin1(row.number));
        ASSERT_NE(card, drawn.constEnd()) << drawn.keys().join(u',').toStdString();
        // Two teas at 40 are 80, and the amount must not be struck through, whichever way the
        // ticket was paid.
        EXPECT_EQ(card->first, toCurrency(80));
        EXPECT_FALSE(card->second);
    }
}

TEST_F(TicketsTabRig, NewTicketOffersTheAllowedTypesAndMarksTheTableItTook) {
    switchLocale(QStringLiteral("en_US"));
    state::ProviderContainer c;
    prepare(c);
    TicketsTabController tab(c);
    // Read afresh at each call, so the same helper shows what a change of institution does to a
    // controller that already exists.
    const auto offered = [&] {
        QList<int> types;
        for (const QVariant& choice : tab.ticketTypes()) types << choice.toMap().value("type").toInt();
        return types;
    };
    const int dineIn = int(TicketType::IN_THE_INSTITUTION);
    const int takeaway = int(TicketType::TAKEAWAY);
    const int delivery = int(TicketType::DELIVERY);
    EXPECT_EQ(offered(), (QList<int>{dineIn, takeaway, delivery})) << "no institution: all three, in order";
    institution.set(allowing(false, true, false));
    EXPECT_EQ(offered(), QList<int>{takeaway}) << "a takeaway-only institution";
    institution.set(allowing(true, false, true));
    EXPECT_EQ(offered(), (QList<int>{dineIn, delivery}));
    // Back to no known institution, so that the cases below may use every type.
    institution.set(std::nullopt);

    // The label is in place before the dine-in case picks table 8, and the ticket made there is
    // expected to carry it.
    floor.labels[8] = QStringLiteral("Terrace 8");
    auto& currentTab = c.read(currentTabProvider);
    struct Case {
        const char* name;
        int type;
        std::optional<qint64> tableAnswer;
        bool mayManage;
        // What the store was asked for: none when nothing was made.
        std::optional<QString> madeType;
        std::optional<qint64> tableId;
        QString mark;
        QString notice;
    };
    // The type, the scripted table answer and the right to manage decide each outcome. An answer
    // of 8 takes the table and marks it, 0 makes a dine-in ticket without one, and none makes no
    // ticket at all. The case without the right is a delivery, so a table choice cannot be what
    // stopped it.
    const Case cases[] = {
        {"takeaway", takeaway, std::nullopt, true, "takeaway", std::nullopt, "", "ticketCreated"},
        {"dine-in at a table", dineIn, 8, true, "in_the_institution", 8, "occupied 8", "ticketCreated"},
        {"dine-in, skipping the table", dineIn, 0, true, "in_the_institution", std::nullopt, "", "ticketCreated"},
        {"dine-in, the table choice dismissed", dineIn, std::nullopt, true, std::nullopt, std::nullopt, "", ""},
        {"no right to manage tickets", delivery, std::nullopt, false, std::nullopt, std::nullopt, "",
         translate(QStringLiteral("permissions.noManageTicket"))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // There is one notification for the whole process. Without this, the message of the case
        // before could pass for that of the current one.
        ToastNotification::dismiss();
        floor.marks.clear();
        // Starting from tab 2 makes both results visible: 1 after a ticket was made, 2 unchanged
        // when none was.
        currentTab.set(2);
        session.set(sessionOf(k.mayManage));
        // The assignment drops any answer an earlier case left behind. A takeaway case leaves its
        // answer untouched, because it must not ask for a table.
        tableChoice.answers = {k.tableAnswer};
        tableChoice.asked.clear();
        // The counter is never reset, so a case looks at the difference: 1 when a ticket was made,
        // 0 when the request never got as far as the repository.
        const int before = repo->creations;
        const std::optional<TicketModel> previous = st().currentTicket;
        EXPECT_FALSE(runVoid(tab.create(k.type)));
        // The choice is offered for dine-in only, exactly once, and with skipping allowed.
        EXPECT_EQ(tableChoice.asked, k.type == dineIn ? QList<bool>{true} : QList<bool>{});
        EXPECT_EQ(repo->creations - before, k.madeType ? 1 : 0);
        if (k.madeType) {
            ASSERT_TRUE(st().currentTicket);
            ASSERT_NE(st().currentTicket, previous);
            // QR_SERVICE stands for a missing type. None of the cases expects it, so a ticket
            // without a type fails the comparison instead of reading an empty optional.
            EXPECT_EQ(toWire(st().currentTicket->type.value_or(TicketType::QR_SERVICE)), *k.madeType);
            EXPECT_EQ(st().currentTicket->tableId, k.tableId);
            EXPECT_EQ(currentTab.state(), 1) << "on to the products tab";
            EXPECT_EQ(ToastNotification::instance().type(), ToastType::success);
            EXPECT_TRUE(ToastNotification::instance().message().contains(
                TicketUtils::shortNumber(st().currentTicket->number)));
            if (!k.mark.isEmpty()) {
                // The recorded line is "occupied 8" followed by the new ticket's uuid. The uuid is
                // known only after the ticket is made, so it is added here and not in the case.
                EXPECT_EQ(floor.marks, QStringList{k.mark + " " + st().currentTicket->uuid});
                EXPECT_EQ(st().currentTicket->tableLabel, QStringLiteral("Terrace 8"));
            } else {
                EXPECT_TRUE(floor.marks.isEmpty());
            }
        } else {
            EXPECT_EQ(st().currentTicket, previous);
            EXPECT_EQ(currentTab.state(), 2) << "stays on the tickets tab";
            EXPECT_TRUE(floor.marks.isEmpty());
            // The message is read only while a notification is shown; otherwise it counts as
            // empty. Dismissing the table choice is the user's own decision and gives no notice,
            // while a missing right is explained.
            EXPECT_EQ(ToastNotification::instance().shown() ? ToastNotification::instance().message() : QString(), k.notice);
        }
    }
    // A refusal at the back office is no permission matter.
    session.set(sessionOf(true));
    // The right is granted and the repository is told to fail, so the notice has to be the general
    // one about creating and not the one about permissions.
    repo->failCreation = true;
    ToastNotification::dismiss();
    EXPECT_FALSE(runVoid(tab.create(takeaway)));
    EXPECT_EQ(ToastNotification::instance().message(), translate(QStringLiteral("tickets.createFailed")));
    ToastNotification::dismiss();
}

// The dashboard's new ticket with one kind switched on: made at once (dine-in after the table
// choice), then the products tab; a table without a label is named by its id.
TEST_F(TicketsTabRig, TheDashboardsNewTicketWithOneKindGoesStraightOn) {
    switchLocale(QStringLiteral("en_US"));
    state::ProviderContainer c;
    prepare(c);
    DashboardController dash(c);
    // newTicket() does not hand back something to wait on, so the end is taken from this signal.
    // It is expected for a dismissed table choice as well as for a ticket made.
    QSignalSpy ended(&dash, &DashboardController::newTicketEnded);
    auto& currentTab = c.read(currentTabProvider);
    struct Case {
        const char* name;
        SessionInstitution institution;
        std::optional<qint64> tableAnswer;
        std::optional<QString> madeType;
        std::optional<qint64> tableId;
        std::optional<QString> tableLabel;
    };
    // The floor has no labels in this test, so table 12 is expected under the name "12". Skipping
    // leaves both the table id and the label empty, and a kind without tables must not ask at all.
    const Case cases[] = {
        {"only takeaway", allowing(false, true, false), std::nullopt, "takeaway", std::nullopt, std::nullopt},
        {"only delivery", allowing(false, false, true), std::nullopt, "delivery", std::nullopt, std::nullopt},
        {"dine-in, skipping the table", allowing(true, false, false), 0, "in_the_institution", std::nullopt, std::nullopt},
        {"dine-in at table 12 without a label", allowing(true, false, false), 12, "in_the_institution", 12, "12"},
        {"dine-in, the table choice dismissed", allowing(true, false, false), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    session.set(sessionOf(true));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ToastNotification::dismiss();
        currentTab.set(0);
        institution.set(k.institution);
        tableChoice.answers = {k.tableAnswer};
        tableChoice.asked.clear();
        const int before = repo->creations;
        const std::optional<TicketModel> previous = st().currentTicket;
        // Cleared before the call, since a signal left from the case before would end the wait at
        // once.
        ended.clear();
        dash.newTicket();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, 20000));
        // Takeaway and delivery alone go straight to making the ticket. Dine-in asks once, even
        // when the answer turns out to be none.
        EXPECT_EQ(tableChoice.asked.size(), k.institution.isInTheInstitution == true ? 1 : 0);
        EXPECT_EQ(repo->creations - before, k.madeType ? 1 : 0);
        if (!k.madeType) {
            EXPECT_EQ(st().currentTicket, previous);
            EXPECT_EQ(currentTab.state(), 0);
            EXPECT_FALSE(ToastNotification::instance().shown());
            continue;
        }
        ASSERT_TRUE(st().currentTicket);
        EXPECT_EQ(toWire(st().currentTicket->type.value_or(TicketType::QR_SERVICE)), *k.madeType);
        EXPECT_EQ(st().currentTicket->tableId, k.tableId);
        EXPECT_EQ(st().currentTicket->tableLabel, k.tableLabel);
        EXPECT_EQ(currentTab.state(), 1) << "on to the products tab";
        EXPECT_EQ(ToastNotification::instance().type(), ToastType::success);
    }
    ToastNotification::dismiss();
}

TEST_F(TicketsTabRig, TicketsPutAtTheBackOfficeAsGivenReadOnTheTabAndInTheCompletedView) {
    switchLocale(QStringLiteral("en_US"));
    // The routes never close a ticket as not shown or left; the hook keeps one as given.
    auto open = make(QStringLiteral("R-1"));
    ASSERT_TRUE(open);
    // Stores a ticket as it is through the back office's hook and checks that the same uuid comes
    // back. The creation time is borrowed from a ticket made the usual way, so it fits the rig's
    // clock. Payments are added to the JSON by hand, and only when given, so the other tickets are
    // sent without them.
    const auto put = [&](TicketModel t, const QJsonArray& payments = {}) {
        t.createdAt = open->createdAt;
        QJsonObject json = t.toJson();
        if (!payments.isEmpty()) json.insert(QStringLiteral("payments"), payments);
        EXPECT_EQ(backoffice.hook("POST", QStringLiteral("tickets"), QJsonObject{{"put", json}}).value("uuid").toString(), t.uuid);
    };
    TicketProductModel cheese;
    cheese.uuid = QStringLiteral("cheese");
    cheese.productId = 111;
    cheese.title = QStringLiteral("Cheese");
    cheese.price = 80;
    // Goods sold by weight count as one item whatever they weigh, and pieces count one by one. 250
    // of cheese and 3 buns therefore give 1 + 3 = 4 items on the card, not 253.
    cheese.quantity = 250;
    cheese.isWeightGoods = true;
    cheese.amountType = QStringLiteral("weight");
    // Copied from the cheese, so both the weight flag and the amount type have to be changed;
    // leaving either would give a line that is half weight, half pieces.
    TicketProductModel buns = cheese;
    buns.uuid = QStringLiteral("buns");
    buns.title = QStringLiteral("Buns");
    buns.price = 10;
    buns.quantity = 3;
    buns.isWeightGoods = false;
    buns.amountType = QStringLiteral("piece");

    TicketModel noShow;
    noShow.uuid = QStringLiteral("no-show");
    noShow.number = QStringLiteral("N-1");
    noShow.status = TicketStatus::COMPLETED;
    noShow.completedType = TicketCompletedType::NO_SHOW;
    noShow.type = TicketType::IN_THE_INSTITUTION;
    noShow.payType = TicketPayType::CASH;
    noShow.ticketId = 77;
    noShow.price = 230;
    noShow.guests = {{QStringLiteral("g1"), {cheese, buns}}};
    put(noShow);

    // The variants are copies of noShow and differ only in the fields set after the copy. The uuid
    // must be among them, because the tickets are stored and looked up by it; the lines, the price
    // and ticketId stay the same.
    TicketModel left = noShow;
    left.uuid = QStringLiteral("left");
    left.number = QStringLiteral("L-1");
    left.completedType = TicketCompletedType::GUEST_LEFT;
    left.closeAt = QStringLiteral("2024-05-01T12:30:00Z");
    put(left);

    TicketModel mixed = noShow;
    mixed.uuid = QStringLiteral("mixed");
    mixed.number = QStringLiteral("M-1");
    mixed.completedType = TicketCompletedType::PAID;
    mixed.payType = TicketPayType::MIXED;
    // One sum is a number and the other a string, and both have to read as money: 200 and 30,
    // together the ticket's 230.
    put(mixed, QJsonArray{QJsonObject{{"payType", "cash"}, {"sum", 200}}, QJsonObject{{"payType", "card"}, {"sum", "30"}}});

    state::ProviderContainer c;
    prepare(c);
    // Added before the controllers are built, so that the completed view asks for payments through
    // the rig's own client.
    c.overrideWith<ApiClient>(ticketPaymentsClientProvider, borrowed(client.get()));
    TicketsTabController tab(c);
    loaded(tab);
    QHash<QString, QVariantMap> cards;
    for (const auto& row : tab.cards()->rows()) cards.insert(row.data.value("uuid").toString(), row.data);
    // The open R-1 and the three tickets put through the hook.
    ASSERT_EQ(cards.size(), 4);
    const QVariantMap card = cards.value("no-show");
    // A guest who did not come leaves a ticket that is completed by status but reads as cancelled
    // on its card, with the reason beside it.
    EXPECT_EQ(card.value("statusKey"), "tickets.statusCanceled");
    EXPECT_TRUE(card.value("canceled").toBool());
    EXPECT_EQ(card.value("reasonKey"), "tickets.completedTypeNoShow");
    EXPECT_TRUE(card.value("payPositive").toBool());
    EXPECT_EQ(card.value("items").toInt(), 4) << "250 g and 3 pieces";
    EXPECT_EQ(card.value("amountText"), toCurrency(230));
    // Closed by status, so kept by the completed filter although cancelled on screen.
    tab.setFilter(2);
    EXPECT_EQ(tab.total(), 3);

    // Built on the same container as the tab, so it follows the store's current ticket: selecting
    // on the tab is all it takes to change what this view reads.
    TicketCompletedStateController view(c);
    struct Case {
        const char* uuid;
        const char* bannerKey;
        QString payment;
        QStringList lines;
    };
    const Case cases[] = {
        {"left", "ticketPanel.ticketCanceled", QString(), {}},
        {"no-show", "ticketPanel.ticketCanceled", QString(), {}},
        // Paid earlier: opened from the list, it reads as paid.
        {"mixed", "ticketPanel.paidEarlier", "Mixed", {"Cash=" + toCurrency(200), "Card=" + toCurrency(30)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.uuid);
        EXPECT_FALSE(runVoid(tab.selectTicket(QString::fromLatin1(k.uuid))));
        ASSERT_TRUE(st().currentTicket);
        EXPECT_EQ(view.view().value("bannerKey"), k.bannerKey);
        // Picks the payment name and the payment lines out of the view's info rows. It reads the
        // view anew at each call, because the lines arrive later than the ticket and the wait
        // below has to see them come in.
        const auto rows = [&] {
            QString payment;
            QStringList lines;
            for (const QVariant& r : view.view().value("info").toList()) {
                const QVariantMap row = r.toMap();
                if (row.value("name") == "infoPayment") payment = row.value("value").toString();
                if (row.value("name") == "infoPaymentLine")
                    lines << row.value("label").toString() + "=" + row.value("value").toString();
            }
            return std::pair{payment, lines};
        };
        // The payment lines come from the back office's answer for the ticket.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows().second.size() == k.lines.size(); }, 20000));
        // Read after the wait, once the number of lines is right. For the cancelled tickets no
        // lines are expected, so that wait can pass at once and the payment name must be empty
        // too.
        EXPECT_EQ(rows().first, k.payment);
        EXPECT_EQ(rows().second, k.lines);
    }
}

// The card on the tickets tab and the completed view read one ticket alike: its short number,
// its order type's one name and, in the completed view, its closing day in the language chosen.
TEST_F(TicketsTabRig, TheCardAndTheCompletedViewNameTheTicketAlike) {
    auto open = make(QStringLiteral("R-1"));
    ASSERT_TRUE(open);
    TicketModel paid;
    paid.uuid = QStringLiteral("paid-long-number");
    // The short form keeps the last five digits, so T1797384014823 is expected as #14823 on the
    // card and in the completed view.
    paid.number = QStringLiteral("T1797384014823");
    paid.status = TicketStatus::PAID;
    paid.completedType = TicketCompletedType::PAID;
    paid.type = TicketType::IN_THE_INSTITUTION;
    paid.payType = TicketPayType::CASH;
    paid.price = 80;
    paid.createdAt = open->createdAt;
    // 12:30 in UTC is expected on screen as 15:30, so the check also covers the change to local
    // time, here three hours ahead.
    paid.closeAt = QStringLiteral("2024-05-01T12:30:00Z");
    EXPECT_EQ(backoffice.hook("POST", QStringLiteral("tickets"), QJsonObject{{"put", paid.toJson()}}).value("uuid").toString(), paid.uuid);

    struct Case {
        QString locale;
        QString type;
        QString closed;
    };
    // The character 0x202F is a narrow no-break space between the year and "р.". It is written as
    // a code because in the source it could not be told from a plain space, and a plain one would
    // fail the comparison.
    const Case cases[] = {
        {"en_US", "Dine-in", "May 1, 2024 15:30"},
        {"uk_UA", "У закладі", QStringLiteral("1 трав. 2024") + QChar(0x202F) + "р. 15:30"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.locale.toStdString());
        switchLocale(k.locale);
        const auto prepared = [&](state::ProviderContainer& c) {
            prepare(c);
            c.overrideWith<ApiClient>(ticketPaymentsClientProvider, borrowed(client.get()));
        };
        {
            // This screen lives only in the inner block and is gone before the completed view is
            // built. What passes from one to the other is the current ticket in the shared store.
            DialogScreen screen(QSize(1280, 720), false, "TicketsTab { anchors.fill: parent }", prepared);
            auto* tab = screen.root ? screen.root->findChild<TicketsTabController*>() : nullptr;
            ASSERT_TRUE(tab);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !store->state().isLoading && screen.item("ticketCard"); }, 20000));
            // The drawn cards, each by its number: the type it shows.
            QHash<QString, QString> typeByNumber;
            // Goes through the item tree level by level with a queue. Children are queued before
            // the item itself is judged, so skipping an item that is not a visible card never cuts
            // off what lies below it.
            QList<QQuickItem*> items{screen.view.contentItem()};
            while (!items.isEmpty()) {
                QQuickItem* at = items.takeFirst();
                items << at->childItems();
                if (at->objectName() != QStringLiteral("ticketCard") || !at->isVisible()) continue;
                QQuickItem* number = findShown(at, QStringLiteral("ticketCardNumber"));
                QQuickItem* type = findShown(at, QStringLiteral("ticketCardType"));
                if (number && type) typeByNumber.insert(number->property("text").toString(), type->property("text").toString());
            }
            EXPECT_TRUE(typeByNumber.contains(QStringLiteral("#14823"))) << QStringList(typeByNumber.keys()).join(u' ').toStdString();
            EXPECT_EQ(typeByNumber.value(QStringLiteral("#14823")), k.type);
            // Selects through the screen's own controller. The store then holds this ticket as
            // current, and the second screen opens on it.
            EXPECT_FALSE(runVoid(tab->selectTicket(paid.uuid)));
        }
        ASSERT_TRUE(st().currentTicket);
        DialogScreen screen(QSize(1280, 720), false, "TicketCompletedState { anchors.fill: parent }", prepared);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item("completed_infoNumberValue"); }, 20000));
        EXPECT_EQ(screen.textOf("completed_infoNumberValue"), QStringLiteral("#14823"));
        EXPECT_EQ(screen.textOf("completed_infoTypeValue"), k.type);
        // Only the completed view has the closing time; the number and the type are compared with
        // the same values as on the card.
        EXPECT_EQ(screen.textOf("completed_infoClosedValue"), k.closed);
    }
    switchLocale(kFallbackLocale);
}

// A ticket closed without money because it was paid elsewhere reads as paid, with its amount, on
// its card and in the completed view: paid online (this till's mark), closed as paid, paid by the
// house. A cancellation still reads as one.
TEST_F(TicketsTabRig, ATicketClosedAsPaidReadsAsPaidOnItsCardAndInTheCompletedView) {
    switchLocale(QStringLiteral("en_US"));
    struct Row {
        const char* name;
        const char* number;
        const char* reason;
        bool paidOnline;
        QString status;
        bool struck;
        QString banner;
    };
    // O-1 and O-2 are closed with the same reason, "paid", and differ only in this till's mark for
    // online payment, which gives them different names. O-4 is the counterpart: closed through the
    // same call, but a true cancellation, so its amount is struck.
    const Row rows[] = {
        {"paid online", "O-1", "paid", true, "Paid online", false, "Paid online"},
        {"closed as paid", "O-2", "paid", false, "Closed as paid", false, "Closed as paid"},
        {"paid by the house", "O-3", "institution_paid", false, "Paid by the institution", false, "Paid by the institution"},
        {"the guest left", "O-4", "guest_left", false, "Cancelled", true, "Ticket cancelled"},
    };
    // Held in a shared_ptr and handed over as it is, not lent, so the containers share its
    // ownership. Both kinds of screen read the same marks.
    auto marks = std::make_shared<state::ValueNotifier<PaidOnlineTickets>>(PaidOnlineTickets{});
    QHash<QString, QString> uuidOf;
    for (const Row& row : rows) {
        const std::optional<TicketModel> t = make(QString::fromLatin1(row.number));
        ASSERT_TRUE(t);
        uuidOf.insert(QString::fromLatin1(row.number), t->uuid);
        if (row.paidOnline) {
            // The state is copied, extended and set back as a whole, so the change goes through
            // the notifier's set() and earlier marks are kept.
            PaidOnlineTickets paid = marks->state();
            paid.ticketUuids.insert(t->uuid);
            marks->set(paid);
        }
        // The same call serves for every row; only the reason tells a ticket settled elsewhere
        // from a cancelled one.
        auto cancel = run(repo->deleteTicket(t->uuid, std::nullopt, QString::fromLatin1(row.reason)));
        ASSERT_TRUE(cancel.value && cancel.value->has_value());
    }
    const auto prepared = [&](state::ProviderContainer& c) {
        prepare(c);
        c.overrideWith<ApiClient>(ticketPaymentsClientProvider, borrowed(client.get()));
        c.overrideWith<state::StateNotifier<PaidOnlineTickets>>(paidOnlineTicketsProvider, marks);
    };
    {
        DialogScreen screen(QSize(1280, 720), false, "TicketsTab { anchors.fill: parent }", prepared);
        auto* tab = screen.root ? screen.root->findChild<TicketsTabController*>() : nullptr;
        ASSERT_TRUE(tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !store->state().isLoading && screen.item("ticketCard"); }, 20000));
        tab->setFilter(0);
        // The drawn cards by their number.
        const auto drawnCards = [&] {
            // The pointers belong to the screen and hold only as long as the list keeps those
            // items, so the cards are collected again for each use.
            QHash<QString, QQuickItem*> found;
            QList<QQuickItem*> items{screen.view.contentItem()};
            while (!items.isEmpty()) {
                QQuickItem* at = items.takeFirst();
                items << at->childItems();
                if (at->objectName() != QStringLiteral("ticketCard") || !at->isVisible()) continue;
                if (QQuickItem* number = findShown(at, QStringLiteral("ticketCardNumber"))) found.insert(number->property("text").toString(), at);
            }
            return found;
        };
        // A card that is not drawn yet gives an empty text. Every row expects some text, so a
        // missing card just keeps the wait below going.
        const auto statusOf = [](QQuickItem* card) {
            QQuickItem* status = card ? findShown(card, QStringLiteral("ticketCardStatus")) : nullptr;
            return status ? status->property("text").toString() : QString();
        };
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const auto shown = drawnCards();
            return std::all_of(std::begin(rows), std::end(rows), [&](const Row& row) {
                return statusOf(shown.value(TicketUtils::shownNumber(QString::fromLatin1(row.number)))) == row.status;
            });
        }, kWaitBoundMs));
        // The screenshot and the second collection of cards wait until the screen has stopped
        // changing, so that they see the settled list.
        ASSERT_TRUE(waitStill(screen.view));
        saveScreenshot(screen.view, QStringLiteral("tickets_tab_closed_as_paid"));
        const QHash<QString, QQuickItem*> cards = drawnCards();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            QQuickItem* card = cards.value(TicketUtils::shownNumber(QString::fromLatin1(row.number)));
            ASSERT_TRUE(card) << QStringList(cards.keys()).join(u' ').toStdString();
            QQuickItem* status = findShown(card, QStringLiteral("ticketCardStatus"));
            QQuickItem* amount = findShown(card, QStringLiteral("ticketCardAmount"));
            ASSERT_TRUE(status && amount);
            EXPECT_EQ(status->property("text").toString().toStdString(), row.status.toStdString());
            EXPECT_EQ(amount->property("text").toString(), toCurrency(80));
            // A struck amount and a reason text go together: both appear for the cancellation, and
            // neither for the three tickets that count as paid.
            EXPECT_EQ(amount->property("font").value<QFont>().strikeOut(), row.struck);
            EXPECT_EQ(findShown(card, QStringLiteral("ticketCardReason")) != nullptr, row.struck);
        }
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared first, so that the current ticket checked below can only be the one loaded here
        // and not that of the row before.
        store->clearCurrentTicket();
        EXPECT_FALSE(runVoid(store->loadTicketById(uuidOf.value(QString::fromLatin1(row.number)))));
        ASSERT_TRUE(st().currentTicket);
        DialogScreen screen(QSize(1280, 720), false, "TicketCompletedState { anchors.fill: parent }", prepared);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item("completedBannerText"); }, 20000));
        EXPECT_EQ(screen.textOf("completedBannerText").toStdString(), row.banner.toStdString());
        saveScreenshot(screen.view, QStringLiteral("completed_closed_as_paid_%1").arg(QString::fromLatin1(row.number)));
    }
    // Put back because the English texts expected above are set for the whole process.
    switchLocale(kFallbackLocale);
}
