// Every way a ticket changes after its lines reached the kitchen, against the demo back office:
// what the runners print, what a second till paired as the kitchen board shows, and the
// kitchen-ready notice the tills hear when the cook marks the cards ready.
#include "kitchen_send_rig.h"

#include "data/datasources/remote/kitchen_api.h"
#include "domain/kitchen/kitchen_rules.h"
#include "presentation/providers/kitchen_ready_provider.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/ticket_panel/split_ticket_modal_controller.h"
#include "presentation/widgets/ticket_panel/ticket_panel_actions.h"
#include "services/websocket/kitchen_socket.h"
#include "services/websocket/websocket_service.h"
#include "support/waits.h"

#include <QTest>
#include <QUuid>

using namespace quenla;
using namespace quenla::test;

namespace {

class KitchenFollowsTicket : public KitchenSend {
protected:
    void SetUp() override {
        KitchenSend::SetUp();
        if (HasFatalFailure()) return;
        ApiSettings settings = settingsFor(backoffice.baseUrl());
        KitchenApi pairing({}, settings);
        const auto paired = run(pairing.pair(QStringLiteral("ABC2D9")));
        ASSERT_TRUE(paired.value) << describeError(paired.error).toStdString();
        const QString key = paired.value->key;
        kds = std::make_unique<KitchenApi>([key] { return std::optional<QString>(key); }, settings);
        channel = std::make_unique<WebSocketService>(WebSocketService::Settings{backoffice.baseUrl(), 200});
        ready = std::make_unique<KitchenReadyNotifier>(*channel);
        heard = ready->listen([this](const KitchenReadyState&, const KitchenReadyState& next) {
            if (next.event) events << *next.event;
        });
        channel->connect(kStoreToken);
        ASSERT_TRUE(QTest::qWaitFor([&] { return channel->isConnected(); }, 20000));
        // The board's own socket: each change it hears would make it read the board again.
        boardSocket = std::make_unique<KitchenSocket>(KitchenSocket::Settings{backoffice.baseUrl(), 200, 400});
        boardSocket->connectScreen(key, [this] { ++boardTold; }, [](bool) {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return boardTold > 0; }, kWaitBoundMs)) << "the board's socket never joined";
        container.overrideWith(ticketProvider, borrowed(*store));
        container.overrideWith(printerProvider, borrowed(*printers));
        container.overrideWith<SessionPart<SessionContext>>(currentSessionProvider, borrowed(session));
    }
    void TearDown() override {
        if (boardSocket) boardSocket->disconnectScreen();
        boardSocket.reset();
        heard = {};
        ready.reset();
        if (channel) channel->disconnect();
        channel.reset();
        KitchenSend::TearDown();
    }

    // The board's items of these tickets, as the kitchen screen reads them now.
    QList<KitchenItem> boardItems(const QStringList& tickets) {
        const auto read = run(kds->board());
        EXPECT_TRUE(read.value) << describeError(read.error).toStdString();
        QList<KitchenItem> items;
        if (read.value)
            for (const KitchenItem& item : read.value->items)
                if (tickets.contains(item.ticketUuid)) items << item;
        return items;
    }
    // "<ticket> table <t>[ by <waiter>]: <name> <quantity> <status>[ +<modifier>], ..."
    static QString described(const KitchenCard& card, const QString& ticket) {
        QStringList items;
        for (const KitchenItem& item : card.items) {
            QString text = item.name + u' ' + QString::number(item.quantity) + u' ' +
                           (item.status == KitchenStatus::newItem   ? QStringLiteral("new")
                            : item.status == KitchenStatus::cooking ? QStringLiteral("cooking")
                            : item.status == KitchenStatus::ready   ? QStringLiteral("ready")
                                                                    : QStringLiteral("cancelled"));
            for (const KitchenModifier& m : item.modifiers) text += QStringLiteral(" +") + m.name;
            items << text;
        }
        return ticket + QStringLiteral(" table ") + card.table.value_or(QStringLiteral("-")) +
               (card.waiter ? QStringLiteral(" by ") + *card.waiter : QString()) + QStringLiteral(": ") +
               items.join(QStringLiteral(", "));
    }
    static QString described(const KitchenReadyEvent& event, const QString& ticket) {
        QStringList items;
        for (const KitchenReadyItem& item : event.items)
            items << item.name + u' ' + (item.quantity ? QString::number(*item.quantity) : QStringLiteral("?"));
        return ticket + QStringLiteral(" table ") + event.table.value_or(QStringLiteral("-")) + QStringLiteral(": ") +
               items.join(QStringLiteral(", "));
    }

    // The lines of the runner printed on `printer` since `before` jobs; none when nothing printed.
    static QStringList printedSince(FakePrinter* printer, qsizetype before) {
        if (printer->jobs().size() == before) return {};
        EXPECT_EQ(printer->jobs().size(), before + 1);
        QStringList lines;
        for (const QString& line : textOf(printer->jobs().last()))
            if (line.startsWith(QStringLiteral("P")) || line.startsWith(QStringLiteral("  +"))) lines << line;
        return lines;
    }

    // The kitchen screen of a second till.
    std::unique_ptr<KitchenApi> kds;
    static std::string shown(const QStringList& lines) { return lines.join(QStringLiteral(" | ")).toStdString(); }

    std::unique_ptr<KitchenSocket> boardSocket;
    int boardTold = 0;  // changes the board's socket heard
    std::unique_ptr<WebSocketService> channel;
    std::unique_ptr<KitchenReadyNotifier> ready;
    state::Subscription heard;
    QList<KitchenReadyEvent> events;
    state::ProviderContainer container;
};

// A ticket at table 1 sent two espressos (bar) and a croissant (kitchen); then it changes. The
// runners print only what the kitchen must make or drop; the board holds what is still to make,
// at the ticket's table, under its number and waiter, and is told at once when that changes;
// "All ready" tells the tills which ticket is ready.
TEST_F(KitchenFollowsTicket, TheBoardTheRunnerAndTheNoticeFollowEveryChangeAfterTheSend) {
    struct Lines {
        QString ticket;
        QString espresso;
        QString croissant;
        QStringList* drawn;  // uuids the change made: a ticket split off is among them
    };
    struct Row {
        const char* name;
        std::function<void(const Lines&)> change;
        QStringList bar;      // printed by the change, in this order
        QStringList kitchen;
        QStringList board;    // cards of the ticket (and of what was split off), earliest first
        QStringList notices;  // after the cook's "All ready" on each card with work left
    };
    TicketPanelActions actions(container);
    const auto closeAs = [&](const char* reason, std::optional<QString> comment) {
        return [&, reason, comment](const Lines& l) {
            ASSERT_TRUE(finish(actions.cancelWith(*st().currentTicket, CancelChoice{QString::fromLatin1(reason), comment})));
            EXPECT_EQ(there(l.ticket).status, TicketStatus::CANCELED);
        };
    };
    const QString untouched = QStringLiteral("sent table 1: P101 2 new, P121 1 new");
    const QString allReady = QStringLiteral("sent table 1: P101 2, P121 1");
    const Row rows[] = {
        {"paid",
         [&](const Lines& l) {
             ASSERT_TRUE(run(store->completeTicket(l.ticket, QStringLiteral("in_the_institution"), QStringLiteral("cash"), false))
                             .value.value_or(false));
         },
         {}, {}, {untouched}, {allReady}},
        {"closed as paid", closeAs("paid", std::nullopt), {}, {}, {untouched}, {allReady}},
        {"closed as paid online", closeAs("paid", QStringLiteral("Paid online")), {}, {}, {untouched}, {allReady}},
        {"closed as paid by the house", closeAs("institution_paid", std::nullopt), {}, {}, {untouched}, {allReady}},
        {"moved to table 7",
         [&](const Lines& l) { ASSERT_TRUE(run(store->changeTable(7, l.ticket, QStringLiteral("7"))).value.value_or(false)); },
         {}, {}, {QStringLiteral("sent table 7: P101 2 new, P121 1 new")}, {QStringLiteral("sent table 7: P101 2, P121 1")}},
        {"made takeaway",
         [&](const Lines&) { ASSERT_TRUE(run(store->changeTicketType(TicketType::TAKEAWAY)).value.value_or(false)); },
         {}, {}, {QStringLiteral("sent table -: P101 2 new, P121 1 new")}, {QStringLiteral("sent table -: P101 2, P121 1")}},
        {"handed to another waiter",
         [&](const Lines& l) { ASSERT_TRUE(run(store->changeStaff(3, l.ticket)).value.value_or(false)); },
         {}, {}, {QStringLiteral("sent table 1 by Maria: P101 2 new, P121 1 new")}, {allReady}},
        {"the croissant split off",
         [&](const Lines& l) {
             SplitTicketModalController split;
             split.setUuidSource([drawn = l.drawn] {
                 *drawn << QUuid::createUuid().toString(QUuid::WithoutBraces);
                 return drawn->last();
             });
             split.setup(*st().currentTicket, store.get(), &runners);
             split.increase(l.croissant);
             ASSERT_TRUE(run(split.processSplit()).value.value_or(false));
         },
         {}, {},
         {QStringLiteral("sent table 1: P101 2 new"), QStringLiteral("split table 1: P121 1 new")},
         {QStringLiteral("sent table 1: P101 2"), QStringLiteral("split table 1: P121 1")}},
        {"a line added",
         [&](const Lines&) {
             ASSERT_TRUE(add(122, 1, 55));
             tap();
         },
         {}, {QStringLiteral("P122  +1")},
         {QStringLiteral("sent table 1: P101 2 new, P121 1 new, P122 1 new")},
         {QStringLiteral("sent table 1: P101 2, P121 1, P122 1")}},
        {"a line removed",
         [&](const Lines& l) {
             ASSERT_TRUE(remove(l.croissant));
             tap();
         },
         {}, {QStringLiteral("P121  -1")},
         {QStringLiteral("sent table 1: P101 2 new, P121 -1 cancelled")},
         {QStringLiteral("sent table 1: P101 2")}},
        {"a line raised",
         [&](const Lines& l) {
             ASSERT_TRUE(change(3, l.espresso));
             tap();
         },
         {QStringLiteral("P101  +1")}, {},
         {QStringLiteral("sent table 1: P101 2 new, P121 1 new, P101 1 new")},
         {QStringLiteral("sent table 1: P101 2, P121 1, P101 1")}},
        {"a line lowered",
         [&](const Lines& l) {
             ASSERT_TRUE(change(1, l.espresso));
             tap();
         },
         {QStringLiteral("P101  -1")}, {},
         {QStringLiteral("sent table 1: P101 1 new, P121 1 new, P101 -1 cancelled")},
         {QStringLiteral("sent table 1: P101 1, P121 1")}},
        {"a modifier added to a line",
         [&](const Lines& l) {
             ASSERT_TRUE(run(store->addModifiersToProduct({{212, QStringLiteral("Caramel"), 10, 1, std::nullopt}}, l.espresso))
                             .value.value_or(false));
             tap();
         },
         {QStringLiteral("P101  +2"), QStringLiteral("  + Caramel"), QStringLiteral("P101  -2")}, {},
         {QStringLiteral("sent table 1: P121 1 new, P101 2 new +Caramel, P101 -2 cancelled")},
         {QStringLiteral("sent table 1: P121 1, P101 2")}},
        {"cancelled", closeAs("staff_mistake", std::nullopt), {QStringLiteral("P101  -2")}, {QStringLiteral("P121  -1")},
         {QStringLiteral("sent table 1: P101 2 cancelled, P121 1 cancelled")}, {}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel ticket = [&] {
            auto got = run(store->createSimpleTicket(QStringLiteral("T17973840150%1").arg(++n, 2, 10, QLatin1Char('0')),
                                                     QStringLiteral("in_the_institution"), 1, QStringLiteral("1")));
            return got.value && *got.value ? **got.value : TicketModel{};
        }();
        ASSERT_FALSE(ticket.uuid.isEmpty());
        makeFooter();
        const std::optional<QString> espresso = add(101, 2, 45);
        const std::optional<QString> croissant = add(121, 1, 50);
        ASSERT_TRUE(espresso && croissant);
        tap();
        const qsizetype barJobs = bar->jobs().size();
        const qsizetype kitchenJobs = kitchen->jobs().size();

        QStringList drawn;
        const int toldBefore = boardTold;
        row.change(Lines{ticket.uuid, *espresso, *croissant, &drawn});
        if (HasFatalFailure()) return;
        // A board whose cards change hears it at once, not on its next read.
        if (row.board != QStringList{untouched}) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return boardTold > toldBefore; }, kWaitBoundMs)) << "the board was not told";
        }
        EXPECT_EQ(shown(printedSince(bar, barJobs)), shown(row.bar));
        EXPECT_EQ(shown(printedSince(kitchen, kitchenJobs)), shown(row.kitchen));

        // The board: the ticket's cards, and those of a ticket split off it.
        const QStringList tickets = QStringList{ticket.uuid} + drawn;
        const auto label = [&](const QString& uuid) { return uuid == ticket.uuid ? QStringLiteral("sent") : QStringLiteral("split"); };
        const QList<KitchenCard> cards = cardsOf(boardItems(tickets), std::nullopt);
        QStringList board;
        for (const KitchenCard& card : cards) board << described(card, label(card.items.first().ticketUuid));
        EXPECT_EQ(shown(board), shown(row.board));

        // Another till that never sent these tickets learns from the back office what the kitchen
        // has of each: an open ticket has nothing new to send and nothing taken back.
        for (const QString& uuid : tickets) {
            const std::optional<TicketModel> read = run(remote->getTicketById(uuid)).value;
            if (!read || read->status != TicketStatus::OPEN) continue;  // a guest's or a line's uuid, or closed
            const TicketModel& held = *read;
            prefs::MemoryPreferencesStore otherPrefs;
            RunnerDeltaCalculator other(otherPrefs);
            ASSERT_FALSE(runVoid(other.ensureLoaded()));
            ASSERT_FALSE(runVoid(other.fetchFromBackoffice(uuid, [this, uuid]() { return remote->getSentToRunners(uuid); })));
            EXPECT_FALSE(other.peekDelta(held, uuid).hasChanges) << label(uuid).toStdString() << ": "
                                                                 << other.peekDelta(held, uuid).description.toStdString();
        }

        // The cook marks every card with work left ready; each ready ticket is told once.
        const qsizetype heardBefore = events.size();
        qsizetype told = 0;
        for (const KitchenCard& card : cards) {
            const QList<qint64> work = unfinishedIds(card);
            if (work.isEmpty()) continue;
            ASSERT_FALSE(runVoid(kds->changeStatus(work, QStringLiteral("ready"))));
            ++told;
            ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= heardBefore + told; }, 20000)) << "no ready notice";
        }
        QStringList notices;
        for (qsizetype i = heardBefore; i < events.size(); ++i)
            notices << described(events.at(i), label(events.at(i).ticketUuid.value_or(QString())));
        EXPECT_EQ(shown(notices), shown(row.notices));
    }
}

// Units the kitchen got with a modifier and a later send takes back are shown and printed with
// the modifier they were sent with, whichever way the ticket lost it.
TEST_F(KitchenFollowsTicket, UnitsTakenBackKeepTheModifiersTheyWereSentWith) {
    struct Row {
        const char* name;
        std::function<void(const QString& line)> change;
        QStringList bar;    // printed by the change
        QStringList board;  // the ticket's card
    };
    const ModifierPayload caramel{212, QStringLiteral("Caramel"), 10, 1, std::nullopt};
    const ModifierPayload vanilla{211, QStringLiteral("Vanilla syrup"), 10, 1, std::nullopt};
    const auto modifierUuid = [&](const QString& line) {
        for (const TicketProductModel& product : linesOf())
            if (product.uuid == line && !product.modifiers.isEmpty()) return product.modifiers.first().uuid;
        return QString();
    };
    const Row rows[] = {
        {"the modifier swapped",
         [&](const QString& line) {
             ASSERT_TRUE(run(store->removeModifierFromProduct(modifierUuid(line), line)).value.value_or(false));
             ASSERT_TRUE(run(store->addModifiersToProduct({vanilla}, line)).value.value_or(false));
         },
         {QStringLiteral("P101  +1"), QStringLiteral("  + Vanilla syrup"), QStringLiteral("P101  -1"), QStringLiteral("  + Caramel")},
         {QStringLiteral("sent table 1: P101 1 new +Vanilla syrup, P101 -1 cancelled +Caramel")}},
        {"the modifier taken off",
         [&](const QString& line) {
             ASSERT_TRUE(run(store->removeModifierFromProduct(modifierUuid(line), line)).value.value_or(false));
         },
         {QStringLiteral("P101  +1"), QStringLiteral("P101  -1"), QStringLiteral("  + Caramel")},
         {QStringLiteral("sent table 1: P101 1 new, P101 -1 cancelled +Caramel")}},
        {"the line removed",
         [&](const QString& line) { ASSERT_TRUE(remove(line)); },
         {QStringLiteral("P101  -1"), QStringLiteral("  + Caramel")},
         {QStringLiteral("sent table 1: P101 -1 cancelled +Caramel")}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel ticket = [&] {
            auto got = run(store->createSimpleTicket(QStringLiteral("T17973840170%1").arg(++n, 2, 10, QLatin1Char('0')),
                                                     QStringLiteral("in_the_institution"), 1, QStringLiteral("1")));
            return got.value && *got.value ? **got.value : TicketModel{};
        }();
        ASSERT_FALSE(ticket.uuid.isEmpty());
        makeFooter();
        const std::optional<QString> espresso = add(101, 1, 45);
        ASSERT_TRUE(espresso);
        ASSERT_TRUE(run(store->addModifiersToProduct({caramel}, *espresso)).value.value_or(false));
        tap();
        const qsizetype barJobs = bar->jobs().size();

        row.change(*espresso);
        if (HasFatalFailure()) return;
        tap();
        EXPECT_EQ(shown(printedSince(bar, barJobs)), shown(row.bar));
        QStringList board;
        for (const KitchenCard& card : cardsOf(boardItems({ticket.uuid}), std::nullopt)) board << described(card, QStringLiteral("sent"));
        EXPECT_EQ(shown(board), shown(row.board));
    }
}

// The order's note (a guest's, put on the ticket when the order was taken in) goes to the kitchen
// with the order's lines: the runner's comment box offers it, so a tap on "Send" prints it on the
// runner and the board shows it on the card. It goes once: later sends offer nothing; an order
// taken into a ticket the kitchen has already offers only its own note.
TEST_F(KitchenFollowsTicket, AnOrdersNoteGoesToTheKitchenWithItsLines) {
    sendAsShown = true;
    const auto cardComment = [&](const QString& ticket) -> QString {
        const QList<KitchenCard> cards = cardsOf(boardItems({ticket}), std::nullopt);
        return cards.isEmpty() ? QStringLiteral("(no card)") : cards.first().runnerComment.value_or(QString());
    };
    const auto printedComment = [&](FakePrinter* printer) {
        const QStringList text = textOf(printer->jobs().last());
        const qsizetype at = text.indexOf(QStringLiteral("Comment:"));
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1) : QString();
    };

    // A new ticket with the guest's note.
    const TicketModel ticket = created(QStringLiteral("T1797384016001"));
    makeFooter();
    ASSERT_TRUE(run(store->changeComment(ticket.uuid, QStringLiteral("No sugar, please"))).value.value_or(false));
    ASSERT_TRUE(add(101, 1, 45));
    tap();
    EXPECT_EQ(shownInBox, QStringList{QStringLiteral("No sugar, please")});
    EXPECT_EQ(printedComment(bar), QStringLiteral("No sugar, please"));
    EXPECT_EQ(cardComment(ticket.uuid), QStringLiteral("No sugar, please"));

    // A later line of the same ticket: the note went already.
    ASSERT_TRUE(add(121, 1, 50));
    tap();
    EXPECT_EQ(shownInBox.last(), QString());

    // A second order taken into the open ticket: its note follows the comment the ticket had, and
    // only it is offered with the order's lines.
    ASSERT_TRUE(run(store->changeComment(ticket.uuid, QStringLiteral("No sugar, please\nSauce on the side"))).value.value_or(false));
    ASSERT_TRUE(add(122, 1, 55));
    tap();
    EXPECT_EQ(shownInBox.last(), QStringLiteral("Sauce on the side"));
    EXPECT_EQ(printedComment(kitchen), QStringLiteral("Sauce on the side"));
}

}  // namespace
