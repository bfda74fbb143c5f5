// The tickets tab over the real ticket store and the demo back office: tickets made through its
// routes (open, paid, refunded, cancelled), filters and paging, a tap that opens a ticket, the
// no-shift rules, and every view on screen in each look.
#include "order/ticket_store/ticket_store_rig.h"
#include "payment/certificates/dialog_screen.h"

#include "presentation/providers/session_provider.h"
#include "presentation/screens/tickets/tickets_tab_controller.h"

#include <QJsonArray>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

template <class T>
std::shared_ptr<T> borrowed(T* object) {
    return std::shared_ptr<T>(std::shared_ptr<void>(), object);
}

class TicketsTabRig : public StoreRig {
protected:
    void prepare(state::ProviderContainer& c) {
        c.overrideWith(ticketProvider, borrowed(store.get()));
        c.overrideWith<state::StateNotifier<bool>>(isShiftOpenProvider, borrowed<state::StateNotifier<bool>>(&shift));
    }
    // A ticket at the back office with one line of tea; none when it could not be made.
    std::optional<TicketModel> make(const QString& number, const QString& type = QStringLiteral("takeaway")) {
        auto got = run(store->createSimpleTicket(number, type));
        if (!got.value || !*got.value) {
            ADD_FAILURE() << "no ticket " << number.toStdString();
            return std::nullopt;
        }
        add(111, 2, 40);
        return store->state().currentTicket;
    }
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
        ASSERT_TRUE(open && cash && card && gone);
        pay(*cash, QStringLiteral("CASH"));
        pay(*card, QStringLiteral("CARD"));
        auto read = run(repo->getTicketById(card->uuid));
        ASSERT_TRUE(read.value && read.value->has_value());
        const TicketModel paidCard = read.value->value();
        RefundProductPayload back;
        back.productUuid = paidCard.guests.first().products.first().uuid;
        back.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        back.quantity = 1;
        back.price = 40;
        auto refund = run(repo->refundTicket(card->uuid, QStringLiteral("guest_return"), std::nullopt, {back}, std::nullopt));
        ASSERT_TRUE(refund.value && refund.value->has_value()) << "not refunded";
        auto cancel = run(repo->deleteTicket(gone->uuid, std::nullopt, QStringLiteral("staff_mistake")));
        ASSERT_TRUE(cancel.value && cancel.value->has_value()) << "not cancelled";
    }
    void loaded(TicketsTabController& tab) {
        tab.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !store->state().isLoading; }, 5000));
    }
    state::ValueNotifier<bool> shift{true};
};

}  // namespace

TEST_F(TicketsTabRig, TwentyFiveTicketsPageByTenAndAFilterStartsAgain) {
    for (int i = 1; i <= 25; ++i) {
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
        const bool hasMore = !rows.isEmpty() && rows.last().kind == TicketCardsModel::MoreRow;
        EXPECT_EQ(hasMore ? rows.last().data.value("count").toLongLong() : 0, s.more);
    }
    EXPECT_EQ(tab.view(), TicketsTabController::View::empty);
    EXPECT_EQ(tab.emptyKey(), "tickets.noCompletedTickets");
}

TEST_F(TicketsTabRig, FiltersOverTicketsMadeAtTheBackOfficeAndATapOpensOne) {
    makeEveryKind();
    ASSERT_FALSE(HasFatalFailure());
    state::ProviderContainer c;
    prepare(c);
    TicketsTabController tab(c);
    loaded(tab);
    const auto numbers = [&] {
        QStringList shown;
        for (const auto& row : tab.cards()->rows())
            if (row.kind == TicketCardsModel::CardRow) shown << row.data.value("number").toString();
        shown.sort();
        return shown;
    };
    struct Case {
        int filter;
        QStringList numbers;
    };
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
        EXPECT_EQ(row.data.value("payText").toString().isEmpty(), number == "#A-1" || number == "#A-4");
    }
    // A tap makes the ticket the store's current one and marks its card.
    const QString first = tab.cards()->rows().first().data.value("uuid").toString();
    EXPECT_FALSE(runVoid(tab.selectTicket(first)));
    ASSERT_TRUE(st().currentTicket);
    EXPECT_EQ(st().currentTicket->uuid, first);
    EXPECT_TRUE(tab.cards()->rows().first().data.value("selected").toBool());
}

TEST_F(TicketsTabRig, WithoutAShiftOnlyAnEmptyListGivesTheNoShiftView) {
    shift.set(false);
    state::ProviderContainer c;
    prepare(c);
    TicketsTabController tab(c);
    EXPECT_EQ(tab.view(), TicketsTabController::View::noShift);
    ASSERT_TRUE(make(QStringLiteral("S-1")));
    loaded(tab);
    EXPECT_EQ(tab.view(), TicketsTabController::View::list);
    EXPECT_FALSE(tab.shiftOpen());
    shift.set(true);
    EXPECT_TRUE(tab.shiftOpen());
}

TEST_F(TicketsTabRig, EveryViewOnScreenInEachLook) {
    const auto shown = [&](const char* content, const QString& name, TicketsTabController::View view,
                           const std::function<void(DialogScreen&, TicketsTabController&, const QString&)>& more = {}) {
        for (const Look& look : kLooks) {
            switchLocale(look.locale);
            for (const QSize size : {QSize(360, 720), QSize(1280, 720)}) {
                const QString at = QStringLiteral("_%1_%2").arg(look.name).arg(size.width());
                DialogScreen screen(size, look.dark, content, [&](state::ProviderContainer& c) { prepare(c); });
                auto* tab = screen.root ? screen.root->findChild<TicketsTabController*>() : nullptr;
                ASSERT_TRUE(tab);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !store->state().isLoading && tab->view() == view; }, 5000))
                    << name.toStdString() << at.toStdString();
                screen.inspect(name + at);
                if (more) more(screen, *tab, at);
            }
        }
        switchLocale(kFallbackLocale);
    };
    const char* content = "TicketsTab { anchors.fill: parent }";
    // Nothing at the back office yet: without a shift the notice alone, with one the empty view.
    shift.set(false);
    shown(content, QStringLiteral("tickets_noshift"), TicketsTabController::View::noShift);
    shift.set(true);
    shown(content, QStringLiteral("tickets_empty"), TicketsTabController::View::empty);

    makeEveryKind();
    ASSERT_FALSE(HasFatalFailure());
    shown(content, QStringLiteral("tickets_all"), TicketsTabController::View::list, [](DialogScreen& screen, TicketsTabController& tab, const QString& at) {
        EXPECT_TRUE(screen.item("ticketCard"));
        EXPECT_TRUE(screen.item("ticketCardReason"));
        for (const int filter : {1, 2, 3}) {
            screen.click(QStringLiteral("ticketsFilter%1").arg(filter));
            EXPECT_EQ(tab.filter(), filter);
            screen.inspect(QStringLiteral("tickets_filter%1").arg(filter) + at);
        }
    });
}
