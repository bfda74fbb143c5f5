/*
 * Runs the real kitchen client code against a demo back office started as a separate process. The
 * suite shares that process and each test resets its kitchen state through a hook, pairs a screen
 * to get a key, then works with a KitchenSocket alone or with a whole board from
 * KitchenBoardFamily. The longer tests also act as the waiter's till through
 * TicketRemoteDataSourceImpl, so a ticket travels over HTTP to the kitchen and the news of it
 * comes back by socket. As this is real traffic, the tests wait for conditions with a time bound
 * instead of moving a clock.
 */
#include "services/websocket/kitchen_socket.h"

#include "core/network/api_client.h"
#include "core/network/session_cut_off.h"
#include "core/network/token_provider.h"
#include "data/datasources/remote/kitchen_api.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "presentation/providers/kitchen_board_provider.h"
#include "presentation/providers/kitchen_ready_provider.h"
#include "services/websocket/websocket_service.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/log_capture.h"
#include "support/waits.h"
#include "support/recording_audio_out.h"
#include "support/task_result.h"
#include "services/audio/kitchen_chime.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

namespace quenla {
namespace {

// Used on both sides: the back office is started with it and the waiter's client presents it, so
// the two must stay the same.
const QString kWaiterToken = QStringLiteral("kitchen-loop-waiter-token");

// The waiter's login as the demo back office was told to accept it.
class KdsWaiter final : public TokenProvider {
public:
    QCoro::Task<std::optional<QString>> getInstitutionToken() override { co_return QStringLiteral("demo-institution"); }
    QCoro::Task<std::optional<QString>> getAccessToken() override {
        QString token = kWaiterToken;
        co_return token;
    }
    QCoro::Task<std::optional<QString>> getDeviceToken() override { co_return QStringLiteral("demo-device"); }
    QCoro::Task<std::optional<qint64>> getCashRegisterId() override { co_return 1; }
    // No renewal is offered, so a refused token shows up as a failure instead of being replaced.
    QCoro::Task<bool> refreshToken() override { co_return false; }
    QCoro::Task<void> endSession() override { co_return; }
};

// Keeps one back office for the suite, and a log capture and a screen key for each test. After
// every test the captured log is searched for that key.
class KitchenLive : public ::testing::Test {
protected:
    // Runs once before the first test. Each test then relies on its own reset rather than on a new
    // process.
    static void SetUpTestSuite() {
        backoffice = new test::BackofficeProcess;
        backoffice->setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kWaiterToken});
        ASSERT_TRUE(backoffice->start()) << backoffice->output().toStdString();
    }
    static void TearDownTestSuite() {
        delete backoffice;
        backoffice = nullptr;
    }
    void SetUp() override { backoffice->hook("POST", QStringLiteral("kds"), QJsonObject{{"reset", true}}); }
    void TearDown() override {
        // An empty key is skipped because every string contains the empty string, which would fail
        // each line in a test that has not paired.
        for (const QString& line : logs.lines()) EXPECT_FALSE(!key.isEmpty() && line.contains(key)) << line.toStdString();
    }

    static ApiSettings kitchenSettings() {
        ApiSettings settings = test::settingsFor(backoffice->baseUrl());
        settings.connectTimeoutMs = 15000;
        settings.receiveTimeoutMs = 15000;
        return settings;
    }
    // Calls the API with no key, as a screen does before pairing, and keeps the key it gets for
    // the test and for the log check in TearDown. If pairing fails, the expectation is recorded
    // but the test goes on with an empty key.
    QString pair() {
        KitchenApi api({}, kitchenSettings());
        const test::Got<PairingResult> paired = test::run(api.pair(QStringLiteral("ABC2D9")));
        EXPECT_TRUE(paired.value) << describeError(paired.error).toStdString();
        key = paired.value ? paired.value->key : QString();
        return key;
    }
    static QJsonArray kdsConnections() {
        QJsonArray out;
        for (const QJsonValue& c : backoffice->hook("GET", QStringLiteral("state?nsp=/kds"))["connections"].toArray())
            if (c["nsp"].toString() == u"/kds") out.append(c);
        return out;
    }
    // A reply without the field gives -1, so it cannot be mistaken for a true count of sockets.
    static int kdsSockets() { return backoffice->hook("GET", QStringLiteral("state?nsp=/kds"))["sockets"].toInt(-1); }
    // Makes the back office send the change event to the joined boards, with whatever arguments
    // the test wants to try.
    static void emitChange(const QJsonArray& args) {
        backoffice->hook("POST", QStringLiteral("emit"),
                         QJsonObject{{"nsp", "/kds"}, {"event", "kds:izmenenie"}, {"args", args}});
    }

    // Static because the suite functions run without a test object; it is set before the first
    // test and cleared after the last.
    static test::BackofficeProcess* backoffice;
    test::LogCapture logs;
    QString key;
};
test::BackofficeProcess* KitchenLive::backoffice = nullptr;

// `changes` runs through the whole test: 1 after joining, 4 after three events, 5 after opening
// again and 6 after the back office returns.
TEST_F(KitchenLive, TheSocketJoinsWithTheKeyAndAsksForReads) {
    pair();
    QUrl origin = backoffice->baseUrl();
    origin.setPath(QStringLiteral("/"));  // an origin ending with "/" still joins "/kds"
    KitchenSocket socket(KitchenSocket::Settings{origin, 200, 400});
    int changes = 0;
    QList<bool> online;
    socket.connectScreen(key, [&] { ++changes; }, [&](bool up) { online.append(up); });
    // Joining counts as a change by itself, without any event sent, so that a board reads what it
    // may have missed before it was connected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, test::kWaitBoundMs));
    EXPECT_EQ(online, (QList<bool>{true}));
    const QJsonArray joined = kdsConnections();
    ASSERT_FALSE(joined.isEmpty());
    EXPECT_EQ(joined.last()["auth"].toObject(), (QJsonObject{{"token", key}}));

    // The event's arguments carry no meaning for the client: none, an object, or a text with a
    // number each give exactly one change.
    for (const QJsonArray& args : {QJsonArray{}, QJsonArray{QJsonObject{{"x", 1}}}, QJsonArray{"text", 5}}) {
        const int before = changes;
        emitChange(args);
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes == before + 1; }, test::kWaitBoundMs));
    }

    // Opened again: one socket, the second.
    socket.connectScreen(key, [&] { ++changes; }, [&](bool up) { online.append(up); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 5; }, test::kWaitBoundMs));
    // Opening again must replace the old socket. Two left open would make each event count twice
    // and spoil the exact numbers below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kdsSockets() == 1; }, test::kWaitBoundMs));

    // The back office goes away and comes back: offline, then online and a read.
    ASSERT_TRUE(backoffice->setOnLine(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return online.last() == false; }, test::kWaitBoundMs)) << logs.lines().join(u'\n').toStdString();
    ASSERT_TRUE(backoffice->setOnLine(true));
    // Waits for both at once, since the connection report and the request for a read are separate
    // callbacks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return online.last() == true && changes == 6; }, test::kWaitBoundMs)) << logs.lines().join(u'\n').toStdString();

    socket.disconnectScreen();
    EXPECT_FALSE(socket.hasSocket());
    // Copied after closing, so that anything reported later shows up as a difference at the end.
    const QList<bool> seen = online;
    // A board still joined hears the change: the closed one has had its chance to as well.
    KitchenSocket other(KitchenSocket::Settings{origin, 200, 400});
    int heard = 0;
    other.connectScreen(key, [&] { ++heard; }, [](bool) {});
    // The 1 here comes from joining and the 2 below from the event; only after that is it fair to
    // say that the closed socket stayed quiet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard == 1; }, test::kWaitBoundMs));
    emitChange({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard == 2; }, test::kWaitBoundMs));
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(online, seen);
}

TEST_F(KitchenLive, ARefusedKeyHasNoEffectOnTheSocket) {
    KitchenSocket socket(KitchenSocket::Settings{backoffice->baseUrl(), 200, 400});
    int calls = 0;
    // Both callbacks raise the same counter, so a refused key must not even report the screen as
    // offline.
    socket.connectScreen(QStringLiteral("not-a-key"), [&] { ++calls; }, [&](bool) { ++calls; });
    // The refusal is final: once it has come, nothing follows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains(QStringLiteral("refused the connection")); }, test::kWaitBoundMs))
        << logs.lines().join(u'\n').toStdString();
    EXPECT_EQ(calls, 0);
    // The refused socket object is still held; a refusal does not do the work of
    // disconnectScreen().
    EXPECT_TRUE(socket.hasSocket());
}

// A waiter's till sends two lines to the kitchen; the kitchen board sees them, chimes and marks
// them ready; the waiter's till hears that the ticket is ready.
TEST_F(KitchenLive, FromTheTillToTheKitchenAndBack) {
    // Not passed to the KitchenChime below, yet it records what the chime plays, so it is set up
    // ahead of it.
    test::RecordingAudioOut speaker;
    // The waiter.
    KdsWaiter waiter;
    SessionCutOff cutOff;
    ApiClient client(test::settingsFor(backoffice->baseUrl()));
    client.setupAuthInterceptor(waiter, cutOff);
    TicketRemoteDataSourceImpl tickets(client);
    WebSocketService channel(WebSocketService::Settings{backoffice->baseUrl(), 200});
    KitchenReadyNotifier ready(channel);
    QList<KitchenReadyEvent> heard;
    // The subscription is kept in a variable for the length of the test so that the listener stays
    // registered.
    const state::Subscription listening =
        ready.listen([&](const KitchenReadyState&, const KitchenReadyState& next) { heard.append(*next.event); });
    channel.connect(kWaiterToken);
    // The till must be connected before the cook marks anything ready, or the event could go out
    // with nobody listening.
    ASSERT_TRUE(QTest::qWaitFor([&] { return channel.isConnected(); }, test::kWaitBoundMs));

    // The kitchen.
    pair();
    KitchenChime chime;
    KitchenBoardDeps deps;
    deps.key = key;
    // A local copy, because `key` is a fixture member: a lambda naming it would capture the
    // fixture pointer, while this one owns its key for as long as the API keeps the lambda.
    const QString kitchenKey = key;
    deps.api = std::make_shared<KitchenApi>([kitchenKey] { return std::optional<QString>(kitchenKey); }, kitchenSettings());
    deps.socket = std::make_shared<KitchenSocket>(KitchenSocket::Settings{backoffice->baseUrl(), 200, 400});
    deps.chime = [&chime](int v) { chime.play(v); };
    deps.volume = [] { return 80; };
    KitchenBoardFamily family;
    const std::shared_ptr<KitchenBoardController> board = family.watch(deps);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->state().board.has_value(); }, test::kWaitBoundMs));
    EXPECT_TRUE(speaker.played.isEmpty());  // the first read, demo items and all, is silent

    // The ticket's id is made on the till's side and used from here on to find its lines on the
    // board and in the event.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const test::Got<TicketModel> made =
        test::run(tickets.createTicket(3, QStringLiteral("T1714550000123"), QStringLiteral("in_the_institution"), uuid));
    ASSERT_TRUE(made.value) << describeError(made.error).toStdString();
    const QString guest = made.value->guests.at(0).uuid;
    // Two portions of borscht and one tea; the same quantities go to the kitchen in `lines` and
    // come back in the ready event as 2.0 and 1.0.
    const test::Got<TicketProductModel> borscht = test::run(tickets.addProductToGuest(
        QStringLiteral("piece"), std::nullopt, guest, false, 120, 1, 2, uuid, QStringLiteral("Borscht"), 1));
    const test::Got<TicketProductModel> tea = test::run(tickets.addProductToGuest(
        QStringLiteral("piece"), std::nullopt, guest, false, 40, 2, 1, uuid, QStringLiteral("Tea"), 1));
    ASSERT_TRUE(borscht.value && tea.value);
    QList<RunnerProductPayload> lines{{borscht.value->uuid, 1, 2, 1, {}}, {tea.value->uuid, 2, 1, 1, {}}};
    ASSERT_FALSE(test::runVoid(tickets.sendToRunners(uuid, QStringLiteral("Table by the window"), lines)));

    // "kds:izmenenie" brings the two lines to the board with a chime.
    const auto mine = [&] {
        QList<qint64> ids;
        if (board->state().board)
            for (const KitchenItem& item : board->state().board->items)
                if (item.ticketUuid == uuid) ids.append(item.id);
        return ids;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return mine().size() == 2; }, test::kWaitBoundMs));
    // One chime for the two lines, not one for each.
    ASSERT_EQ(speaker.played.size(), 1);
    // The volume of 80 set above reaches the speaker as a fraction: 80 / 100 = 0.8.
    EXPECT_DOUBLE_EQ(speaker.played.at(0).volume, 0.8);
    const QList<KitchenCard> cards = cardsOf(board->state().board->items, std::nullopt);
    const auto card = std::find_if(cards.cbegin(), cards.cend(), [](const KitchenCard& c) { return c.table == u"3"; });
    // Has to stop the test here, because the lines below look into the card that was found.
    ASSERT_NE(card, cards.cend());
    EXPECT_EQ(card->runnerComment, QStringLiteral("Table by the window"));
    EXPECT_EQ(card->ticketNumber, QStringLiteral("T1714550000123"));

    // The cook takes the dishes, then marks the order ready.
    EXPECT_FALSE(test::runVoid(board->act(mine(), KitchenAction::take)));
    // Taking the dishes is the kitchen's own affair; the waiter hears nothing until they are
    // ready.
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_FALSE(test::runVoid(board->act(mine(), KitchenAction::ready)));
    // Ready items have left the items in work by the time the action ends, with no need to wait
    // for a change event.
    EXPECT_TRUE(mine().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, test::kWaitBoundMs));
    // Both dishes were marked in one action and arrive as a single event that lists them together.
    ASSERT_EQ(heard.size(), 1);
    const KitchenReadyEvent& event = heard.at(0);
    EXPECT_EQ(event.ticketUuid, uuid);
    EXPECT_EQ(event.ticketNumber, QStringLiteral("T1714550000123"));
    EXPECT_EQ(event.table, QStringLiteral("3"));
    EXPECT_EQ(event.items, (QList<KitchenReadyItem>{{QStringLiteral("Borscht"), 2.0, false}, {QStringLiteral("Tea"), 1.0, false}}));
    // Still one: the status changes made by the cook, and the reads after them, do not sound.
    EXPECT_EQ(speaker.played.size(), 1);
}

// A ticket cancelled at the till after its lines went to the kitchen: the board shows them
// cancelled, whether new or already cooking, never as work to do; the cook clears them away.
TEST_F(KitchenLive, ACancelledTicketsSentLinesLeaveTheBoardsWork) {
    KdsWaiter waiter;
    SessionCutOff cutOff;
    ApiClient client(test::settingsFor(backoffice->baseUrl()));
    client.setupAuthInterceptor(waiter, cutOff);
    TicketRemoteDataSourceImpl tickets(client);
    pair();
    KitchenBoardDeps deps;
    deps.key = key;
    const QString kitchenKey = key;
    deps.api = std::make_shared<KitchenApi>([kitchenKey] { return std::optional<QString>(kitchenKey); }, kitchenSettings());
    deps.socket = std::make_shared<KitchenSocket>(KitchenSocket::Settings{backoffice->baseUrl(), 200, 400});
    // This test is about the board's contents, so the chime does nothing and the volume is 0.
    deps.chime = [](int) {};
    deps.volume = [] { return 0; };
    KitchenBoardFamily family;
    const std::shared_ptr<KitchenBoardController> board = family.watch(deps);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->state().board.has_value(); }, test::kWaitBoundMs));

    // Two tickets go to the kitchen; the second stays open as a witness.
    const auto sendTicket = [&](const QString& number) -> QString {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const test::Got<TicketModel> made =
            test::run(tickets.createTicket(3, number, QStringLiteral("in_the_institution"), uuid));
        EXPECT_TRUE(made.value) << describeError(made.error).toStdString();
        if (!made.value) return uuid;
        const QString guest = made.value->guests.at(0).uuid;
        const test::Got<TicketProductModel> cappuccino = test::run(tickets.addProductToGuest(
            QStringLiteral("piece"), std::nullopt, guest, false, 60, 3, 2, uuid, QStringLiteral("Cappuccino"), 1));
        const test::Got<TicketProductModel> soup = test::run(tickets.addProductToGuest(
            QStringLiteral("piece"), std::nullopt, guest, false, 90, 4, 1, uuid, QStringLiteral("Soup"), 1));
        EXPECT_TRUE(cappuccino.value && soup.value);
        if (!cappuccino.value || !soup.value) return uuid;
        QList<RunnerProductPayload> lines{{cappuccino.value->uuid, 3, 2, 1, {}}, {soup.value->uuid, 4, 1, 1, {}}};
        EXPECT_FALSE(test::runVoid(tickets.sendToRunners(uuid, std::nullopt, lines)));
        return uuid;
    };
    const QString cancelled = sendTicket(QStringLiteral("T1797384014823"));
    const QString kept = sendTicket(QStringLiteral("T1797384014900"));
    // Returns copies, so the result stays valid when a later read replaces the board's state.
    const auto itemsOf = [&](const QString& uuid) {
        QList<KitchenItem> out;
        if (board->state().board)
            for (const KitchenItem& item : board->state().board->items)
                if (item.ticketUuid == uuid) out.append(item);
        return out;
    };
    // Both tickets must be complete on the board first: the next step picks a line by position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemsOf(cancelled).size() == 2 && itemsOf(kept).size() == 2; }, test::kWaitBoundMs));
    // The cook has already begun the soup.
    EXPECT_FALSE(test::runVoid(board->act({itemsOf(cancelled).at(1).id}, KitchenAction::take)));

    EXPECT_FALSE(test::runVoid(tickets.deleteTicket(cancelled, std::nullopt, QStringLiteral("staff_mistake"))));
    const auto allCancelled = [&] {
        const QList<KitchenItem> items = itemsOf(cancelled);
        // std::all_of is true for an empty list, so without this check lines that simply vanished
        // would pass as cancelled. They are to stay on the board, marked, until the cook clears
        // them.
        return !items.isEmpty() &&
               std::all_of(items.cbegin(), items.cend(), [](const KitchenItem& i) { return i.status == KitchenStatus::cancelled; });
    };
    ASSERT_TRUE(QTest::qWaitFor(allCancelled, test::kWaitBoundMs)) << "the board still has the cancelled ticket's lines as work";
    const QList<KitchenCard> cards = cardsOf(board->state().board->items, std::nullopt);
    for (const KitchenCard& card : cards) {
        if (card.items.first().ticketUuid != cancelled) continue;
        // The card as a whole is marked cancelled and offers no ids to work on, including the dish
        // that was being cooked.
        EXPECT_TRUE(card.allCancelled);
        EXPECT_TRUE(unfinishedIds(card).isEmpty());
    }
    // The witness ticket shows that the cancellation touched its own ticket and nothing else.
    for (const KitchenItem& item : itemsOf(kept)) EXPECT_EQ(item.status, KitchenStatus::newItem);

    // Cleared by the cook, they are off the board.
    QList<qint64> ids;
    for (const KitchenItem& item : itemsOf(cancelled)) ids.append(item.id);
    EXPECT_FALSE(test::runVoid(board->act(ids, KitchenAction::dismiss)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemsOf(cancelled).isEmpty(); }, test::kWaitBoundMs));
    // Clearing the cancelled lines leaves both lines of the open ticket in place.
    EXPECT_EQ(itemsOf(kept).size(), 2);
}

}  // namespace
}  // namespace quenla
