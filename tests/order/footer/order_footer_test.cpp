// The order footer's rules and its kitchen send against the demo back office, with the runners
// recorded by raw-TCP fake printers.
#include "kitchen_send_rig.h"

#include "escpos_dump.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "presentation/providers/offline_sync_provider.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/ticket_panel/order_footer_controller.h"
#include "presentation/widgets/ticket_panel/ticket_panel_actions.h"
#include "support/waits.h"

#include <QJsonArray>

#include <memory>

using namespace quenla;
using namespace quenla::test;

namespace {

TEST(OrderFooterRules, ProceedSendAndHintFollowLinesAndType) {
    struct Row {
        const char* name;
        bool hasLines;
        bool hasType;
        bool canProceed;
        bool canSend;
        const char* hint;
    };
    const Row rows[] = {
        {"lines and type", true, true, true, true, ""},
        {"lines, no type", true, false, false, true, "ticketPanel.selectTypeToProceed"},
        {"type, no lines", false, true, false, false, "ticketPanel.addProductsToProceed"},
        {"neither", false, false, false, false, "ticketPanel.addProductsToProceed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OrderFooterController footer(OrderFooterParts{});
        footer.setHasLines(row.hasLines);
        footer.setHasType(row.hasType);
        EXPECT_EQ(footer.canProceed(), row.canProceed);
        EXPECT_EQ(footer.canSend(), row.canSend);
        EXPECT_EQ(footer.kitchenEnabled(), row.canSend);
        EXPECT_EQ(footer.hintKey(), QString::fromLatin1(row.hint));
        int proceeded = 0;
        QObject::connect(&footer, &OrderFooterController::proceed, [&] { ++proceeded; });
        footer.proceedTapped();
        EXPECT_EQ(proceeded, row.canProceed ? 1 : 0);
    }
}

// What the runner's comment box offers of the ticket's comment (an order's note).
TEST(OrderFooterRules, TheCommentBoxOffersTheOrdersNoteWithItsLines) {
    const struct Row {
        const char* name;
        std::optional<QString> comment;
        bool sentBefore;
        std::optional<QString> atLastSend;
        QString offered;
    } rows[] = {
        {"nothing sent yet", QStringLiteral(" No sugar "), false, std::nullopt, QStringLiteral("No sugar")},
        {"no comment", std::nullopt, false, std::nullopt, QString()},
        {"sent with it", QStringLiteral("No sugar"), true, QStringLiteral("No sugar"), QString()},
        {"a second order's note after it", QStringLiteral("No sugar\nNo ice"), true, QStringLiteral("No sugar"), QStringLiteral("No ice")},
        {"the comment written anew", QStringLiteral("Birthday"), true, QStringLiteral("No sugar"), QStringLiteral("Birthday")},
        {"sent elsewhere or before a restart", QStringLiteral("No sugar"), true, std::nullopt, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OrderFooterController::offeredComment(row.comment, row.sentBefore, row.atLastSend), row.offered);
    }
}

TEST(OrderFooterRules, NarrowBelow350) {
    OrderFooterController footer(OrderFooterParts{});
    footer.setFooterWidth(349);
    EXPECT_TRUE(footer.narrow());
    footer.setFooterWidth(350);
    EXPECT_FALSE(footer.narrow());
}

TEST_F(KitchenSend, FirstSendPrintsEveryLineAndASecondWithNothingNewAsksNothing) {
    const TicketModel ticket = created();
    clearRequests();
    makeFooter();
    ASSERT_TRUE(add(101, 2, 45));
    ASSERT_TRUE(add(121, 1, 50));
    // The history is asked once for the ticket, however often the ticket changes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return historyAsks() > 0; }, kWaitBoundMs));
    letRun();
    EXPECT_EQ(historyAsks(), 1);
    EXPECT_EQ(footer->askedTicketUuid(), ticket.uuid);

    tap();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(notices.seen, QStringList{QStringLiteral("success: Sent to the kitchen")});
    ASSERT_EQ(bar->jobs().size(), 1);
    ASSERT_EQ(kitchen->jobs().size(), 1);
    EXPECT_TRUE(textOf(bar->jobs().first()).contains(QStringLiteral("P101  +2")));
    EXPECT_TRUE(textOf(kitchen->jobs().first()).contains(QStringLiteral("P121  +1")));
    EXPECT_TRUE(runners.hasBeenSent(ticket.uuid));
    EXPECT_TRUE(requests().contains(QStringLiteral("POST /tickets/%1/runners").arg(ticket.uuid)))
        << requests().join(u',').toStdString();

    notices.clear();
    clearRequests();
    tap();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(notices.seen, QStringList{QStringLiteral("info: Nothing new to send to the kitchen")});
    EXPECT_EQ(bar->jobs().size(), 1);
    EXPECT_EQ(kitchen->jobs().size(), 1);
    EXPECT_TRUE(requests().isEmpty()) << requests().join(u',').toStdString();
}

TEST_F(KitchenSend, RaisingASentLineFromTwoToThreePrintsOne) {
    created();
    makeFooter();
    const std::optional<QString> espresso = add(101, 2, 45);
    ASSERT_TRUE(espresso);
    tap();
    ASSERT_EQ(bar->jobs().size(), 1);
    ASSERT_TRUE(change(3, *espresso));
    tap();
    EXPECT_EQ(prompts, 2);
    ASSERT_EQ(bar->jobs().size(), 2);
    const QStringList second = textOf(bar->jobs().at(1));
    EXPECT_TRUE(second.contains(QStringLiteral("P101  +1"))) << second.join(u'|').toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("P101  +3")));
    EXPECT_TRUE(kitchen->jobs().isEmpty());
}

// The ticket changes while the comment prompt is open: what is printed is what was sent and
// recorded as sent.
TEST_F(KitchenSend, WhatChangedDuringThePromptIsSentPrintedAndRecordedAlike) {
    struct Row {
        const char* name;
        std::function<void(const QString& espresso)> meanwhile;
        QString barLine;      // on the bar's ticket
        QString kitchenLine;  // on the kitchen's ticket, "" for none
    };
    const Row rows[] = {
        {"a line added", [this](const QString&) { ASSERT_TRUE(add(121, 1, 50)); }, "P101  +2", "P121  +1"},
        {"a quantity raised", [this](const QString& espresso) { ASSERT_TRUE(change(3, espresso)); }, "P101  +3", ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel ticket = created(QStringLiteral("P-%1").arg(n++));
        makeFooter();
        const std::optional<QString> espresso = add(101, 2, 45);
        ASSERT_TRUE(espresso);
        const qsizetype barBefore = bar->jobs().size();
        const qsizetype kitchenBefore = kitchen->jobs().size();
        whilePrompted = [&] { row.meanwhile(*espresso); };
        tap();
        whilePrompted = nullptr;
        ASSERT_EQ(bar->jobs().size(), barBefore + 1);
        const QStringList barText = textOf(bar->jobs().last());
        EXPECT_TRUE(barText.contains(row.barLine)) << barText.join(u'|').toStdString();
        if (row.kitchenLine.isEmpty()) {
            EXPECT_EQ(kitchen->jobs().size(), kitchenBefore);
        } else {
            ASSERT_EQ(kitchen->jobs().size(), kitchenBefore + 1);
            EXPECT_TRUE(textOf(kitchen->jobs().last()).contains(row.kitchenLine));
        }
        // Recorded as sent: nothing is left for the next tap.
        EXPECT_FALSE(runners.peekDelta(*st().currentTicket, ticket.uuid).hasChanges);
    }
}

TEST_F(KitchenSend, TheCommentIsTrimmedBlankMeansNoneAndCancelSendsNothing) {
    struct Row {
        const char* name;
        std::optional<QString> answer;
        bool sent;
        const char* printed;  // the comment on the runner, or nothing
    };
    const Row rows[] = {
        {"cancelled", std::nullopt, false, nullptr},
        {"blanks only", QStringLiteral("   "), true, nullptr},
        {"trimmed text", QStringLiteral("  no onions  "), true, "no onions"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel ticket = created(QStringLiteral("T-%1").arg(QString::fromLatin1(row.name).size()));
        makeFooter();
        ASSERT_TRUE(add(101, 1, 45));
        const qsizetype jobsBefore = bar->jobs().size();
        clearRequests();
        notices.clear();
        comment = row.answer;
        tap();
        EXPECT_EQ(runners.hasBeenSent(ticket.uuid), row.sent);
        EXPECT_EQ(requests().contains(QStringLiteral("POST /tickets/%1/runners").arg(ticket.uuid)), row.sent);
        if (!row.sent) {
            EXPECT_TRUE(notices.seen.isEmpty()) << notices.seen.join(u',').toStdString();
            EXPECT_EQ(bar->jobs().size(), jobsBefore);
            EXPECT_TRUE(footer->kitchenEnabled());
            continue;
        }
        ASSERT_EQ(bar->jobs().size(), jobsBefore + 1);
        const QStringList text = textOf(bar->jobs().last());
        const bool hasComment = std::any_of(text.begin(), text.end(), [](const QString& l) {
            return l.contains(QStringLiteral("no onions"));
        });
        EXPECT_EQ(hasComment, row.printed != nullptr) << text.join(u'|').toStdString();
        // Printed as sent: trimmed.
        if (row.printed) {
            EXPECT_TRUE(text.contains(QString::fromLatin1(row.printed))) << text.join(u'|').toStdString();
        }
    }
}

TEST_F(KitchenSend, AWorkshopThatDoesNotPrintGivesAWarningAndTheSendStands) {
    const TicketModel ticket = created();
    makeFooter();
    ASSERT_TRUE(add(101, 1, 45));
    ASSERT_TRUE(add(121, 1, 50));
    kitchen->refuse();
    tap();
    EXPECT_TRUE(runners.hasBeenSent(ticket.uuid));
    EXPECT_EQ(bar->jobs().size(), 1);
    EXPECT_TRUE(kitchen->jobs().isEmpty());
    EXPECT_EQ(notices.seen,
              QStringList{QStringLiteral("warning: Sent to the kitchen (some runners were not printed)")});
}

TEST_F(KitchenSend, AFailedSendPrintsNothingAndKeepsTheLinesUnsent) {
    const TicketModel ticket = created();
    makeFooter();
    ASSERT_TRUE(add(101, 1, 45));
    repo->refuseRunners = true;
    tap();
    EXPECT_EQ(notices.seen, QStringList{QStringLiteral("error: Could not send to the kitchen")});
    EXPECT_TRUE(bar->jobs().isEmpty());
    EXPECT_FALSE(runners.hasBeenSent(ticket.uuid));
    EXPECT_TRUE(footer->kitchenEnabled());
}

TEST_F(KitchenSend, ATapWhileTheHistoryIsOutWaitsForItAndReprintsNothingAnotherTillSent) {
    const TicketModel ticket = created();
    const std::optional<QString> line = add(101, 2, 45);
    ASSERT_TRUE(line);
    // Another till has sent this ticket's line already.
    const TicketProductModel sentLine = linesOf().first();
    ASSERT_FALSE(runVoid(remote->sendToRunners(ticket.uuid, std::nullopt,
                                               QList<RunnerProductPayload>{{sentLine.uuid, 101, 2, 2, {}}})));
    clearRequests();
    backoffice.hook("POST", QStringLiteral("slow"),
                    QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", "/runners/sent$"}, {"ms", 600}}}}});
    // Opening the footer asks the history; the tap comes while the answer is still out.
    makeFooter();
    ASSERT_TRUE(finishStill(footer->sendToRunners()));
    EXPECT_EQ(historyAsks(), 1);
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(notices.seen, QStringList{QStringLiteral("info: Nothing new to send to the kitchen")});
    EXPECT_TRUE(bar->jobs().isEmpty());
    backoffice.hook("POST", QStringLiteral("slow"), QJsonObject{{"routes", QJsonArray{}}});
}

TEST_F(KitchenSend, RemovalsOnlyAreSentAndPrintedWithTheirMinus) {
    const TicketModel ticket = created();
    makeFooter();
    const std::optional<QString> line = add(101, 1, 45);
    ASSERT_TRUE(line);
    tap();
    ASSERT_EQ(bar->jobs().size(), 1);
    ASSERT_TRUE(remove(*line));
    footer->setHasLines(false);
    EXPECT_TRUE(footer->canSend());
    EXPECT_EQ(footer->hintKey(), QStringLiteral("ticketPanel.addProductsToProceed"));
    EXPECT_FALSE(footer->canProceed());

    notices.clear();
    clearRequests();
    tap();
    EXPECT_EQ(prompts, 2);
    EXPECT_TRUE(requests().contains(QStringLiteral("POST /tickets/%1/runners").arg(ticket.uuid)));
    ASSERT_EQ(bar->jobs().size(), 2);
    const QStringList text = textOf(bar->jobs().last());
    EXPECT_TRUE(text.contains(QStringLiteral("P101  -1"))) << text.join(u'|').toStdString();
    EXPECT_EQ(notices.seen, QStringList{QStringLiteral("success: Sent to the kitchen")});
    EXPECT_FALSE(footer->canSend());
}

// A sent line changed afterwards: the kitchen's runner takes the old form back and asks for the
// new one, so it does not make the dish twice.
TEST_F(KitchenSend, ASentLineChangedIsPrintedAsTheOldTakenBackAndTheNewAdded) {
    struct Row {
        const char* name;
        std::function<void(const QString& line)> edit;
        QStringList printed;  // in this order on the bar's second runner
    };
    const auto modifierOf = [this](const QString& line, qint64 id) {
        for (const TicketProductModel& l : linesOf())
            if (l.uuid == line)
                for (const TicketModifierModel& m : l.modifiers)
                    if (m.modifierId == id) return m.uuid;
        return QString();
    };
    const Row rows[] = {
        {"syrup swapped",
         [&, this](const QString& line) {
             ASSERT_TRUE(run(store->removeModifierFromProduct(modifierOf(line, 211), line)).value.value_or(false));
             ASSERT_TRUE(run(store->addModifiersToProduct({{212, QStringLiteral("Caramel"), 10, 1, std::nullopt}}, line)).value.value_or(false));
         },
         {QStringLiteral("P101  +1"), QStringLiteral("  + Caramel"), QStringLiteral("P101  -1"), QStringLiteral("  + Vanilla")}},
        {"syrup added",
         [&, this](const QString& line) {
             ASSERT_TRUE(run(store->addModifiersToProduct({{212, QStringLiteral("Caramel"), 10, 1, std::nullopt}}, line)).value.value_or(false));
         },
         {QStringLiteral("P101  +1"), QStringLiteral("  + Vanilla"), QStringLiteral("  + Caramel"), QStringLiteral("P101  -1"),
          QStringLiteral("  + Vanilla")}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel ticket = created(QStringLiteral("M-%1").arg(n++));
        makeFooter();
        const std::optional<QString> line = add(101, 1, 45);
        ASSERT_TRUE(line);
        ASSERT_TRUE(run(store->addModifiersToProduct({{211, QStringLiteral("Vanilla"), 10, 1, std::nullopt}}, *line)).value.value_or(false));
        tap();
        const qsizetype before = bar->jobs().size();
        row.edit(*line);
        tap();
        ASSERT_EQ(bar->jobs().size(), before + 1);
        const QStringList text = textOf(bar->jobs().last());
        qsizetype at = 0;
        for (const QString& expected : row.printed) {
            at = text.indexOf(expected, at);
            ASSERT_GE(at, 0) << expected.toStdString() << " in " << text.join(u'|').toStdString();
            ++at;
        }
        EXPECT_FALSE(runners.peekDelta(*st().currentTicket, ticket.uuid).hasChanges);
    }
}

// A send the back office did not get (the till offline, or the back office down) is kept for
// the replay and the notice says so; the kitchen printers print it all the same.
TEST_F(KitchenSend, ASendKeptForTheReplaySaysItWaitsAndStillPrints) {
    const QString kept =
        QStringLiteral("info: Kept on this till: the kitchen order goes to the back office when the connection returns");
    const TicketModel offline = created(QStringLiteral("T-1"));
    const TicketModel unreached = created(QStringLiteral("T-2"));
    // Its line added while the back office still answered: only the send finds it gone.
    const TicketModel addedBefore = created(QStringLiteral("T-3"));
    ASSERT_TRUE(add(101, 1, 45));
    makeFooter();
    struct Case {
        const char* name;
        TicketModel ticket;
        std::function<void()> cutOff;
        bool addHere;
    };
    const Case cases[] = {
        {"the back office down after the line was added", addedBefore, [&] { backoffice.stop(); }, false},
        {"the till offline", offline, [&] { connectivity->set(false); }, true},
        {"the back office down", unreached, [&] { connectivity->set(true), backoffice.stop(); }, true},
    };
    int printed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.addHere) {
            c.cutOff();
            ASSERT_FALSE(test::runVoid(store->selectTicket(c.ticket)));
            ASSERT_TRUE(add(101, 1, 45));
        } else {
            ASSERT_EQ(st().currentTicket.value_or(TicketModel{}).uuid, c.ticket.uuid);
            c.cutOff();
        }
        notices.clear();
        tap();
        EXPECT_EQ(notices.seen, QStringList{kept}) << notices.seen.join(u'|').toStdString();
        EXPECT_TRUE(store->waitsForReplay(c.ticket.uuid));
        EXPECT_EQ(bar->jobs().size(), ++printed);
    }
}

// A send whose answer got lost, or was an error answer, is read back from the lines the back
// office lists as sent: found there, it went and is said so; not found, it goes once more under
// its name, and not found again, it failed, the comment box keeps what was typed, and a retry of
// the same lines, whatever its comment, is the same send, also after the till started again or a
// new shift opened the ticket again. When the list cannot be read either, the send is kept as
// made and the replay settles it. One send in every case.
TEST_F(KitchenSend, ASendWhoseAnswerWasLostIsReadBackAndARetryIsTheSameSend) {
    enum class Then { nothing, restart, nextShift };  // between the failed send and the next tap
    struct Row {
        const char* name;
        QString when;                  // the send's connection closes "before" or "after" it is handled, or
                                       // it is handled and answered 503 ("error"); empty: not lost
        int unhandled;                 // the send is answered this status without being handled; 0: not
        bool listUnreadable;           // the list of sent lines read after the send answers 503
        std::optional<QString> retry;  // the comment typed for a retry after a failure
        QString firstNotice;
        bool sentBefore = false;       // a line of the ticket went to the kitchen before
        Then then = Then::nothing;
    };
    const QString sent = QStringLiteral("success: Sent to the kitchen");
    const QString failed = QStringLiteral("error: Could not send to the kitchen");
    const Row rows[] = {
        {"its answer lost", "after", 0, false, std::nullopt, sent},
        {"lost before it arrived, retried with another comment", "before", 0, false, QStringLiteral("extra hot"), failed},
        {"lost before it arrived, retried without a comment", "before", 0, false, QString(), failed},
        {"its answer lost and the list unreadable", "after", 0, true, std::nullopt,
         QStringLiteral("info: ") + translate(QStringLiteral("ticketPanel.sentToRunnersUnconfirmed"))},
        {"lost before it arrived, the till started again before the retry", "before", 0, false, QStringLiteral("extra hot"),
         failed, true, Then::restart},
        {"lost before it arrived, the next shift before the retry", "before", 0, false, QString(), failed, true,
         Then::nextShift},
        {"handled and answered 503, then the till started again", "error", 0, false, QString(), sent, true, Then::restart},
        {"answered 429 without being handled, retried", "", 429, false, QString(), failed, true},
        {"answered 408 without being handled, the till started again before the retry", "", 408, false, QString(), failed,
         true, Then::restart},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel ticket = created(QStringLiteral("K-%1").arg(++n));
        makeFooter();
        if (row.sentBefore) {
            ASSERT_TRUE(add(121, 1, 50));
            comment = QString();
            tap();
        }
        ASSERT_TRUE(add(101, 1, 45));
        letRun();  // the kitchen history is asked
        const qsizetype jobs = bar->jobs().size();
        notices.clear();
        shownInBox.clear();
        comment = QStringLiteral("no onions");
        const QString runnersPath = "^/tickets/" + ticket.uuid + "/runners$";
        // A send read back as not made goes once more at once: what fails the tap fails both.
        const int unmade = row.when == QLatin1String("before") || row.unhandled ? 2 : 1;
        if (!row.when.isEmpty())
            backoffice.hook("POST", QStringLiteral("lose"),
                            QJsonObject{{"method", "POST"}, {"path", runnersPath}, {"when", row.when}, {"count", unmade}});
        QJsonArray refused;
        if (row.unhandled)
            refused.append(QJsonObject{{"method", "POST"}, {"path", runnersPath}, {"status", row.unhandled}, {"count", unmade}});
        if (row.listUnreadable)  // the list read before the send is answered, the one after it not
            refused.append(QJsonObject{{"method", "GET"}, {"path", "/runners/sent$"}, {"status", 503}, {"skip", 1}, {"count", 1}});
        backoffice.hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", refused}});
        clearRequests();
        tap();
        backoffice.hook("POST", QStringLiteral("lose"), QJsonObject{{"clear", true}});
        backoffice.hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", QJsonArray{}}});
        EXPECT_EQ(notices.seen, QStringList{row.firstNotice});
        const bool saidFailed = notices.seen == QStringList{failed};
        if (saidFailed) {
            EXPECT_EQ(bar->jobs().size(), jobs);
            EXPECT_TRUE(footer->kitchenEnabled());
        }
        // Opened again as the till showed it.
        const TicketModel open = st().currentTicket.value_or(ticket);
        if (row.then == Then::restart) {
            footer.reset();
            store.reset();
            // A new process reads the kitchen memory from its stored form.
            std::destroy_at(&runners);
            std::construct_at(&runners, runnerPrefs);
            buildTill();
        } else if (row.then == Then::nextShift) {
            footer.reset();
            store.reset();
            makeStore();
        }
        if (row.then != Then::nothing) {
            ASSERT_FALSE(runVoid(store->selectTicket(open)));
            makeFooter();
            letRun();
        }
        if (saidFailed) {
            notices.clear();
            comment = row.retry.value_or(QString());
            tap();
            if (row.then == Then::nothing) {
                EXPECT_EQ(shownInBox, (QStringList{QString(), QStringLiteral("no onions")}));
            }
            EXPECT_EQ(notices.seen, QStringList{sent});
        }
        // Printed once, recorded as sent: a further tap has nothing new.
        EXPECT_EQ(bar->jobs().size(), jobs + 1);
        EXPECT_FALSE(runners.peekDelta(*st().currentTicket, ticket.uuid).hasChanges);
        if (row.listUnreadable) {
            EXPECT_TRUE(store->waitsForReplay(ticket.uuid));
            const auto synced = run(repo->syncPendingTickets());
            ASSERT_TRUE(synced.value);
            EXPECT_TRUE(synced.value->has_value());
            EXPECT_FALSE(store->waitsForReplay(ticket.uuid));
        }
        notices.clear();
        tap();
        EXPECT_EQ(notices.seen, QStringList{QStringLiteral("info: Nothing new to send to the kitchen")});
        // One send at the back office, every attempt under one name.
        const int earlier = row.sentBefore ? 1 : 0;
        EXPECT_EQ(there(ticket.uuid).runners.size(), earlier + 1);
        EXPECT_EQ(run(remote->getSentToRunners(ticket.uuid)).value.value_or(QList<QJsonObject>{}).size(), earlier + 1);
        QSet<QString> names;
        int posts = 0;
        for (const QJsonValue& r : backoffice.hook("GET", QStringLiteral("requests"))["requests"].toArray())
            if (r["method"] == "POST" && r["path"].toString().endsWith(QStringLiteral("/runners"))) {
                ++posts;
                names.insert(r["body"]["uuid"].toString());
            }
        EXPECT_EQ(names.size(), 1);
        // A failed tap sent it twice (once more after the list showed it not there), its retry once.
        EXPECT_EQ(posts, row.firstNotice == failed ? 3 : 1);
    }
}

// Connectivity events that never come: the listener's 15 s round is what replays here.
class QuietEvents final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return {ConnectionKind::Ethernet}; }
};

template <class T>
T& unused() {
    throw StateError(QStringLiteral("not used by the replay"));
}

// The offline road on the real pieces: the back office goes off the line with a ticket open,
// a line is added and sent to the kitchen, the back office comes back, and the listener the
// home page starts replays by itself within its round.
TEST_F(KitchenSend, WorkKeptWhileTheBackOfficeWasAwayReachesItByItself) {
    const TicketModel ticket = created();
    makeFooter();
    ASSERT_TRUE(backoffice.setOnLine(false));
    const auto line = add(101, 2, 45);
    ASSERT_TRUE(line);
    tap();
    EXPECT_TRUE(store->waitsForReplay(ticket.uuid));
    ASSERT_TRUE(backoffice.setOnLine(true));

    state::ProviderContainer container;
    container.overrideWith(connectivityEventsProvider,
                           std::static_pointer_cast<ConnectivitySource>(std::make_shared<QuietEvents>()));
    container.overrideWith(offlineSyncProvider,
                           std::make_shared<OfflineSyncNotifier>(OfflineSyncSources{
                               [this]() -> NetworkInfoService& { return *network; },
                               [this]() -> ProductRepository& { return menu->repository; },
                               [this]() -> ProductLocalDataSource& { return menu->local; },
                               [this]() -> TicketRemoteDataSource& { return *remote; },
                               [this]() -> TicketLocalDataSource& { return local; },
                               &unused<OfflineTableSource>,
                               &unused<OfflineBookingSource>,
                               [this]() -> TicketRepository& { return *repo; },
                               &unused<ImageCache>,
                           }));
    OfflineSyncService::initConnectivityListener(container);
    clearRequests();
    EXPECT_TRUE(driveUntil(clock, [&] { return !store->waitsForReplay(ticket.uuid); }, OfflineSyncService::kPeriodMs + 5000));
    const TicketModel atTheBackOffice = there(ticket.uuid);
    ASSERT_FALSE(atTheBackOffice.guests.isEmpty());
    const QList<TicketProductModel>& lines = atTheBackOffice.guests.first().products;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const TicketProductModel& l) {
        return l.productId == 101 && l.quantity == 2;
    })) << requests().join(u',').toStdString();
    EXPECT_TRUE(requests().contains(QStringLiteral("POST /tickets/%1/runners").arg(ticket.uuid)))
        << requests().join(u',').toStdString();
}

TEST_F(KitchenSend, WithoutKitchenPrintersASendOnlyTellsItWasSent) {
    printers->dispose();
    printers.reset();
    created();
    makeFooter();
    ASSERT_TRUE(add(101, 1, 45));
    tap();
    EXPECT_EQ(notices.seen, QStringList{QStringLiteral("success: Sent to the kitchen")});
    EXPECT_TRUE(bar->jobs().isEmpty());
}

}  // namespace

// The runner names the ticket as every screen does and counts the units it carries.
TEST_F(KitchenSend, TheRunnerShowsTheScreensNumberAndCountsUnits) {
    created(QStringLiteral("T1797384014823"));
    makeFooter();
    ASSERT_TRUE(add(101, 2, 45));
    tap();
    ASSERT_EQ(bar->jobs().size(), 1);
    const QStringList text = textOf(bar->jobs().first());
    EXPECT_TRUE(text.contains(QStringLiteral("Ticket: #14823"))) << text.join(u'|').toStdString();
    EXPECT_TRUE(text.filter(QStringLiteral("1797384")).isEmpty()) << text.join(u'|').toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("2 items"))) << text.join(u'|').toStdString();
}

// Cancelling a ticket takes back, on the runners of each workshop, every unit the kitchen has of
// it, whoever sent it; units never sent and a ticket never sent print nothing.
TEST_F(KitchenSend, CancellingATicketPrintsWhatTheKitchenHasOfItWithAMinus) {
    struct Row {
        const char* name;
        bool send;
        bool forget;  // the till has no memory of the send: another till made it
        QStringList bar;
        QStringList kitchen;
    };
    const Row rows[] = {
        {"sent from this till", true, false, {"P101  -2", "2 items"}, {"P121  -1", "1 item"}},
        {"sent from another till", true, true, {"P101  -2", "2 items"}, {"P121  -1", "1 item"}},
        {"never sent", false, false, {}, {}},
    };
    state::ProviderContainer container;
    container.overrideWith(ticketProvider, borrowed(*store));
    container.overrideWith(printerProvider, borrowed(*printers));
    container.overrideWith<SessionPart<SessionContext>>(currentSessionProvider, borrowed(session));
    TicketPanelActions actions(container);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString digits = QStringLiteral("%1").arg(++n, 2, 10, QLatin1Char('0'));
        const TicketModel ticket = created(QStringLiteral("T17973840148") + digits);
        makeFooter();
        ASSERT_TRUE(add(101, 2, 45));
        const std::optional<QString> soup = add(121, 1, 50);
        ASSERT_TRUE(soup);
        if (row.send) tap();
        // Added after the send: the kitchen never had it.
        ASSERT_TRUE(change(2, *soup));
        if (row.forget) runners.clearTicketState(ticket.uuid);
        const qsizetype barJobs = bar->jobs().size();
        const qsizetype kitchenJobs = kitchen->jobs().size();

        ASSERT_TRUE(finish(actions.cancelWith(*st().currentTicket, CancelChoice{QStringLiteral("staff_mistake"), std::nullopt})));
        EXPECT_EQ(there(ticket.uuid).status, TicketStatus::CANCELED);
        const auto printedOn = [&digits](FakePrinter* printer, qsizetype before, const QStringList& expected) {
            if (expected.isEmpty()) {
                EXPECT_EQ(printer->jobs().size(), before);
                return;
            }
            ASSERT_EQ(printer->jobs().size(), before + 1);
            const QStringList text = textOf(printer->jobs().last());
            for (const QString& line : expected) EXPECT_TRUE(text.contains(line)) << line.toStdString() << ": " << text.join(u'|').toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("Ticket: #148") + digits)) << text.join(u'|').toStdString();
        };
        printedOn(bar, barJobs, row.bar);
        printedOn(kitchen, kitchenJobs, row.kitchen);
    }
}

// A ticket closed as paid (online, or by the house) is served: the kitchen keeps what it was sent,
// nothing is taken back with a minus.
TEST_F(KitchenSend, ClosingATicketAsPaidTakesNothingBackFromTheKitchen) {
    state::ProviderContainer container;
    container.overrideWith(ticketProvider, borrowed(*store));
    container.overrideWith(printerProvider, borrowed(*printers));
    container.overrideWith<SessionPart<SessionContext>>(currentSessionProvider, borrowed(session));
    TicketPanelActions actions(container);
    int n = 0;
    for (const char* reason : {"paid", "institution_paid"}) {
        SCOPED_TRACE(reason);
        const TicketModel ticket = created(QStringLiteral("T179738401490%1").arg(++n));
        makeFooter();
        ASSERT_TRUE(add(101, 2, 45));
        ASSERT_TRUE(add(121, 1, 50));
        tap();
        const qsizetype barJobs = bar->jobs().size();
        const qsizetype kitchenJobs = kitchen->jobs().size();
        ASSERT_TRUE(finish(actions.cancelWith(*st().currentTicket, CancelChoice{QString::fromLatin1(reason), std::nullopt})));
        EXPECT_EQ(there(ticket.uuid).status, TicketStatus::CANCELED);
        EXPECT_EQ(bar->jobs().size(), barJobs);
        EXPECT_EQ(kitchen->jobs().size(), kitchenJobs);
    }
}
