/*
 * Drives a KitchenBoardController through its states with a fake clock, a scripted API and a fake
 * socket, so that polls, debounced change events and slow answers happen exactly when a test says.
 * The fixture hands the fakes over through KitchenBoardDeps; a test sets what the API will serve,
 * triggers a read or an action, lets pending work run with settle(), then compares state, request
 * counts and chimes. Latches hold an answer back, which is how the tests put reads and actions in
 * a chosen order. One test swaps the fake API for a real KitchenApi talking to a scripted HTTP
 * server.
 */
#include "presentation/providers/kitchen_board_provider.h"

#include "core/network/api_types.h"
#include "core/utils/detached_task.h"
#include "support/api_settings.h"
#include "support/fake_clock.h"
#include "support/latch.h"
#include "support/log_capture.h"
#include "support/waits.h"
#include "support/scripted_http_server.h"
#include "support/task_result.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quenla {
namespace {

// The items share one ticket and one sending time, a minute before the default board time, so a
// test tells them apart by id and status alone.
KitchenItem kdsItem(qint64 id, KitchenStatus status = KitchenStatus::newItem) {
    KitchenItem p;
    p.id = id;
    p.ticketUuid = QStringLiteral("t");
    p.status = status;
    p.sentAt = QStringLiteral("2024-05-01T11:59:00Z");
    return p;
}

// The default server time equals the moment the fixture's fake clock starts at, so a board made
// without a second argument gives a clock offset of 0.
KitchenBoard kdsBoard(QList<KitchenItem> items, QString serverNow = QStringLiteral("2024-05-01T12:00:00Z")) {
    KitchenBoard board;
    board.screen.name = QStringLiteral("Hot");
    board.serverNow = std::move(serverNow);
    board.items = std::move(items);
    return board;
}

ApiError kdsServerError(int status) {
    ApiError error(ApiError::Kind::badResponse, QStringLiteral("refused"), ApiRequest{});
    error.setResponse(ApiResponse{status, {}, {}});
    return error;
}

// Answers from a script; reads or actions can be held until the test lets them go.
class FakeKitchenApi final : public KitchenApi {
public:
    // The empty first argument supplies no key, and the address is a mere placeholder: the three
    // overrides below answer by themselves and send nothing to it.
    FakeKitchenApi() : KitchenApi({}, ApiSettings{QUrl(QStringLiteral("http://127.0.0.1:9/pos-api"))}) {}

    // A null error means the board is returned; otherwise the error is thrown and the board is
    // ignored.
    struct Answer {
        KitchenBoard board;
        std::exception_ptr error;
    };

    QCoro::Task<KitchenBoard> board() override {
        // Counted before any wait, so a held read already shows in `reads` while it is under way.
        ++reads;
        // The answer is fixed when the read begins, not when it ends. A test can change `served`
        // while the read is held and still get the old board from it, as with a slow reply from a
        // server that has since moved on.
        const Answer answer = answers.isEmpty() ? Answer{served, nullptr} : answers.takeFirst();
        if (holdReads > 0) {
            --holdReads;
            // Shared between this coroutine and the list: the latch must outlive the wait even
            // when a test takes it off the list to open it.
            auto latch = std::make_shared<test::Latch>();
            held.append(latch);
            co_await qCoro(latch.get(), &test::Latch::opened);
        }
        // Thrown after the wait, so a failure can be delayed just like a good answer.
        if (answer.error) std::rethrow_exception(answer.error);
        co_return answer.board;
    }
    QCoro::Task<void> changeStatus(QList<qint64> ids, QString status) override {
        // Recorded before the hold, which lets a test check what was sent while the answer is
        // still pending.
        sent.append({ids, status});
        // Taking the error clears it, so it fails one action and the next one succeeds unless a
        // test sets it again.
        std::exception_ptr error = std::exchange(actionError, nullptr);
        if (holdActions > 0) {
            --holdActions;
            auto latch = std::make_shared<test::Latch>();
            heldActions.append(latch);
            co_await qCoro(latch.get(), &test::Latch::opened);
        }
        if (error) std::rethrow_exception(error);
        co_return;
    }
    QCoro::Task<void> removeCancelled(QList<qint64> ids) override {
        // Written into the same list as the status changes, so tests check both kinds of action,
        // and their order, in one place. This call is not held and does not fail.
        sent.append({ids, QStringLiteral("dismiss")});
        co_return;
    }

    // Given to a read that finds `answers` empty. A change here reaches reads that begin later,
    // not one already held.
    KitchenBoard served = kdsBoard({});
    QList<Answer> answers;
    int reads = 0;
    // How many of the coming reads to hold. It counts down, so with 1 the next read waits and the
    // one after it answers at once.
    int holdReads = 0;
    QList<std::shared_ptr<test::Latch>> held;
    int holdActions = 0;
    QList<std::shared_ptr<test::Latch>> heldActions;
    QList<std::pair<QList<qint64>, QString>> sent;
    std::exception_ptr actionError;
};

class FakeKitchenSocket final : public KitchenSocket {
public:
    FakeKitchenSocket() : KitchenSocket(Settings{QUrl(QStringLiteral("http://127.0.0.1:9"))}) {}
    // Keeps the callbacks instead of connecting; tests call them to play the part of the server's
    // change events and connection reports.
    void connectScreen(const QString& boardKey, std::function<void()> change, std::function<void(bool)> online) override {
        ++opened;
        key = boardKey;
        onChange = std::move(change);
        onOnline = std::move(online);
    }
    // Drops the callbacks as well as counting, so after this there is nothing left for a test to
    // call.
    void disconnectScreen() override {
        ++closed;
        onChange = nullptr;
        onOnline = nullptr;
    }
    int opened = 0;
    int closed = 0;
    QString key;
    std::function<void()> onChange;
    std::function<void(bool)> onOnline;
};

// Holds the fakes and builds the controller on demand. A test may alter `deps` or the served board
// first, since the controller takes them when start() makes it.
class KitchenBoardControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        deps.key = QStringLiteral("k1");
        deps.api = api;
        deps.socket = socket;
        deps.chime = [this](int v) { chimes.append(v); };
        // Reads the member at each call, so a test can turn the volume up or down between reads.
        deps.volume = [this] { return volume; };
    }
    void TearDown() override {
        // The controller goes first, then its detached tasks are waited out while the fakes still
        // exist. A test that leaves a latch closed would keep its read running and fail here when
        // the wait runs out.
        controller.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return runningDetachedTasks() == 0; }, test::kWaitBoundMs));
    }
    // Lets the detached reads end.
    static void settle() { QCoreApplication::processEvents(); }
    void start() {
        controller = std::make_unique<KitchenBoardController>(deps);
        controller->start();
        // The first read runs detached; without this the test would look at the state before the
        // answer had been applied.
        settle();
    }
    const KitchenBoardState& state() const { return controller->state(); }
    // The status the board shows for an item, in work or recently ready; none when it is gone.
    std::optional<KitchenStatus> shownStatus(qint64 id) const {
        if (!state().board) return std::nullopt;
        // Looks through both lists, because an item marked ready moves from the items in work to
        // the recently ready ones and would otherwise seem to have vanished.
        for (const auto* list : {&state().board->items, &state().board->recentlyReady})
            for (const KitchenItem& item : *list)
                if (item.id == id) return item.status;
        return std::nullopt;
    }

    test::FakeClock clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)};
    test::LogCapture logs;
    std::shared_ptr<FakeKitchenApi> api = std::make_shared<FakeKitchenApi>();
    std::shared_ptr<FakeKitchenSocket> socket = std::make_shared<FakeKitchenSocket>();
    KitchenBoardDeps deps;
    QList<int> chimes;
    int volume = 70;
    std::unique_ptr<KitchenBoardController> controller;
};

// One timeline is followed from start to dispose, so each advance of the clock below counts
// towards the next poll too.
TEST_F(KitchenBoardControllerTest, StartsReadsPollsAndDebouncesChanges) {
    api->served = kdsBoard({kdsItem(1)});
    start();
    EXPECT_EQ(socket->opened, 1);
    EXPECT_EQ(socket->key, QStringLiteral("k1"));
    EXPECT_EQ(api->reads, 1);
    ASSERT_TRUE(state().board);
    EXPECT_TRUE(state().online);

    // The events fall at 0, 20, ... 180 ms and the loop ends at 200 ms. Each one restarts the
    // debounce, so no read has been made yet.
    for (int i = 0; i < 10; ++i) {
        socket->onChange();
        clock.advance(20);
    }
    settle();
    EXPECT_EQ(api->reads, 1);
    // 20 ms had passed since the last event at 180 ms; 229 more make 249, one short of the 250 ms
    // debounce.
    clock.advance(229);  // 249 ms after the last event
    settle();
    EXPECT_EQ(api->reads, 1);
    clock.advance(1);
    settle();
    EXPECT_EQ(api->reads, 2);

    // So far 200 + 229 + 1 = 430 ms have gone by, so this lands exactly one poll period after the
    // start. The debounced read in between must not have put the poll off.
    clock.advance(KitchenBoardController::kPollMs - 430);
    settle();
    EXPECT_EQ(api->reads, 3);  // the poll runs from the start

    socket->onOnline(false);
    EXPECT_FALSE(state().online);
    socket->onOnline(true);
    EXPECT_TRUE(state().online);

    // After dispose neither the poll nor the socket may cause work: three more poll periods leave
    // the count at 3.
    controller->dispose();
    EXPECT_EQ(socket->closed, 1);
    clock.advance(KitchenBoardController::kPollMs * 3);
    settle();
    EXPECT_EQ(api->reads, 3);
}

// Change events and polls that come while a read is under way make one more read after it, however
// many come: a burst of 50 events, each past the debounce, during one slow read costs two reads.
TEST_F(KitchenBoardControllerTest, EventsDuringAReadMakeOneMoreRead) {
    api->served = kdsBoard({kdsItem(1)});
    start();
    ASSERT_EQ(api->reads, 1);
    const struct Row {
        const char* name;
        int events;
        bool poll;
    } rows[] = {
        {"one event", 1, false},
        {"a burst of 50 events", 50, false},
        {"50 events and a poll", 50, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows run on one controller, so each row counts from where the last one ended.
        const int before = api->reads;
        // Holds just the read started by the first event; the follow-up read answers at once.
        api->holdReads = 1;
        socket->onChange();
        clock.advance(KitchenBoardController::kDebounceMs);
        settle();
        ASSERT_EQ(api->reads, before + 1);
        ASSERT_EQ(api->held.size(), 1);
        // Starts at 1 because the first event has already been spent on the held read. Each step
        // goes 50 ms past the debounce, so every event asks for a read of its own instead of
        // merging with the next.
        for (int i = 1; i < row.events; ++i) {
            socket->onChange();
            clock.advance(KitchenBoardController::kDebounceMs + 50);
            settle();
        }
        if (row.poll) {
            clock.advance(KitchenBoardController::kPollMs);
            settle();
        }
        EXPECT_EQ(api->reads, before + 1);  // none while the read is under way
        api->held.takeFirst()->open();
        EXPECT_TRUE(QTest::qWaitFor([] { return runningDetachedTasks() == 0; }, test::kWaitBoundMs));
        // With one event nothing came during the read, so one read is enough. With 50 events, 49
        // came during it and are paid for with a single extra read, giving 2; the poll in the last
        // row adds nothing to that.
        EXPECT_EQ(api->reads, before + (row.events > 1 || row.poll ? 2 : 1));
    }
}

TEST_F(KitchenBoardControllerTest, AReadOvertakenByAnActionChangesNothing) {
    api->served = kdsBoard({kdsItem(1), kdsItem(2)});
    start();
    ASSERT_TRUE(state().board);

    // A poll begins and is held; the server would still show both items as new, plus a third.
    api->holdReads = 1;
    api->answers.append({kdsBoard({kdsItem(1), kdsItem(2), kdsItem(3)}), nullptr});
    clock.advance(KitchenBoardController::kPollMs);
    settle();
    ASSERT_EQ(api->held.size(), 1);

    // The cook takes item 1; the read after the action is held too.
    api->holdReads = 1;
    api->answers.append({kdsBoard({kdsItem(1, KitchenStatus::cooking), kdsItem(2)}), nullptr});
    // Not awaited yet: its follow-up read is to be held, so the test has to go on while the action
    // is unfinished. That read starts at once although the poll's read is still under way; it does
    // not queue behind it as event reads do.
    auto action = test::captureVoid(controller->act({1}, KitchenAction::take));
    settle();
    ASSERT_EQ(api->sent.size(), 1);
    EXPECT_EQ(api->sent.at(0), (std::pair<QList<qint64>, QString>{{1}, QStringLiteral("cooking")}));
    // A copy of the board with the new status already shown, before any read has confirmed it. The
    // stale read must leave the state equal to this.
    const KitchenBoard applied = *state().board;
    EXPECT_EQ(applied.items.at(0).status, KitchenStatus::cooking);

    // The poll's read, begun before the action, now ends with three items, item 1 still new. It
    // has to be dropped whole: the status, the third item and the record of seen ids.
    api->held.at(0)->open();
    settle();
    EXPECT_EQ(*state().board, applied);
    EXPECT_TRUE(chimes.isEmpty());  // item 3 of the stale read was not taken as seen either

    api->held.at(1)->open();
    EXPECT_FALSE(QCoro::waitFor(std::move(action)).error);
    EXPECT_EQ(state().board->items.size(), 2);
    // The read at start, the overtaken poll and the read after the action.
    EXPECT_EQ(api->reads, 3);

    // Item 3 still sounds when a later read brings it.
    api->served = kdsBoard({kdsItem(1, KitchenStatus::cooking), kdsItem(2), kdsItem(3)});
    // Had the dropped read marked item 3 as seen, the cook would get no sound for it here.
    EXPECT_FALSE(test::runVoid(controller->read()));
    EXPECT_EQ(chimes, (QList<int>{70}));
}

// Each row lets a read begin while an action is still unanswered, so its answer may be older than
// what the cook did. Whether that read ends before or after the action's answer, the item must
// keep the status the cook gave it.
TEST_F(KitchenBoardControllerTest, AReadBegunBeforeTheLastActionsAnswerNeverUndoesIt) {
    KitchenBoard ready = kdsBoard({});
    ready.recentlyReady = {kdsItem(1, KitchenStatus::ready)};
    const KitchenBoard cooking = kdsBoard({kdsItem(1, KitchenStatus::cooking)});
    const KitchenBoard fresh = kdsBoard({kdsItem(1)});
    const struct {
        const char* name;
        QList<KitchenAction> actions;  // sent in turn, their answers held
        KitchenBoard staleAnswer;        // what the server says to the read begun too early
        // These lambdas capture the fixture, so `api` in them means the fake made for the row
        // being run, not the one in place when the table was built.
        std::function<void()> beginRead;
        bool readAnswersFirst;  // the early read answers before the last action, else after it
        KitchenBoard serverAtLast;
        KitchenStatus shown;
    } rows[] = {
        {"take then ready, the read after take answers first", {KitchenAction::take, KitchenAction::ready}, cooking,
         [this] { api->heldActions.at(0)->open(); }, true, ready, KitchenStatus::ready},
        {"take then ready, the read after take answers last", {KitchenAction::take, KitchenAction::ready}, cooking,
         [this] { api->heldActions.at(0)->open(); }, false, ready, KitchenStatus::ready},
        {"the poll during take, answering first", {KitchenAction::take}, fresh,
         [this] { clock.advance(KitchenBoardController::kPollMs); }, true, cooking, KitchenStatus::cooking},
        {"the poll during take, answering last", {KitchenAction::take}, fresh,
         [this] { clock.advance(KitchenBoardController::kPollMs); }, false, cooking, KitchenStatus::cooking},
        {"a change event during ready, answering first", {KitchenAction::ready}, fresh,
         [this] {
             socket->onChange();
             clock.advance(KitchenBoardController::kDebounceMs);
         },
         true, ready, KitchenStatus::ready},
        {"a change event during ready, answering last", {KitchenAction::ready}, fresh,
         [this] {
             socket->onChange();
             clock.advance(KitchenBoardController::kDebounceMs);
         },
         false, ready, KitchenStatus::ready},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fake per row starts with no held latches or old answers. It must be put into
        // `deps` before start(), which builds the controller from them.
        api = std::make_shared<FakeKitchenApi>();
        deps.api = api;
        api->served = fresh;
        start();
        ASSERT_EQ(shownStatus(1), KitchenStatus::newItem);

        // Set after start(), so that the row's actions are held and nothing earlier is affected.
        api->holdActions = int(row.actions.size());
        std::vector<QCoro::Task<test::Finished>> actions;
        for (const KitchenAction action : row.actions) actions.push_back(test::captureVoid(controller->act({1}, action)));
        settle();
        // Both actions are out although neither has been answered: the second does not wait for
        // the first.
        ASSERT_EQ(api->heldActions.size(), row.actions.size());
        EXPECT_EQ(shownStatus(1), row.shown);

        // The stale answer is scripted and the hold set just before the read is triggered, so both
        // fall to that read. In the first two rows the trigger is the answer to `take`: the read
        // that follows it reports cooking while `ready` is still pending.
        api->holdReads = 1;
        api->answers.append({row.staleAnswer, nullptr});
        row.beginRead();
        settle();
        ASSERT_EQ(api->held.size(), 1);
        const auto earlyRead = api->held.at(0);

        // From here on the server knows about the last action; the read after its answer gets this
        // board.
        api->served = row.serverAtLast;
        if (row.readAnswersFirst) {
            earlyRead->open();
            settle();
            EXPECT_EQ(shownStatus(1), row.shown);
        }
        api->heldActions.last()->open();
        // The last action is finished first, while the early read may still be held. Earlier
        // actions are waited for only after that read has been let go.
        EXPECT_FALSE(QCoro::waitFor(std::move(actions.back())).error);
        actions.pop_back();
        EXPECT_EQ(shownStatus(1), row.shown);
        if (!row.readAnswersFirst) {
            earlyRead->open();
            settle();
            EXPECT_EQ(shownStatus(1), row.shown);
        }
        for (auto& action : actions) EXPECT_FALSE(QCoro::waitFor(std::move(action)).error);

        // A read begun after the last answer is taken as it is.
        api->served = fresh;
        EXPECT_FALSE(test::runVoid(controller->read()));
        EXPECT_EQ(shownStatus(1), KitchenStatus::newItem);
        controller.reset();
        settle();
    }
}

// The chimes add up over the rows, so each expected list is the whole history so far, not the
// sound of that row alone.
TEST_F(KitchenBoardControllerTest, ChimesOnlyForNewItemsOfALaterRead) {
    const struct {
        const char* name;
        QList<KitchenItem> items;
        int volume;
        QList<int> chimes;
    } rows[] = {
        {"first read, new items", {kdsItem(1), kdsItem(2)}, 70, {}},
        {"same items", {kdsItem(1), kdsItem(2)}, 70, {}},
        {"a new id", {kdsItem(1), kdsItem(2), kdsItem(3)}, 70, {70}},
        {"a new id that is cooking", {kdsItem(1), kdsItem(2), kdsItem(3), kdsItem(4, KitchenStatus::cooking)}, 70, {70}},
        {"a new id at volume 0", {kdsItem(1), kdsItem(3), kdsItem(5)}, 0, {70}},
        {"volume raised, nothing new", {kdsItem(1), kdsItem(3), kdsItem(5)}, 40, {70}},
        {"item 2 returns", {kdsItem(1), kdsItem(2), kdsItem(3), kdsItem(5)}, 40, {70, 40}},
    };
    // The first row is served both to the silent read at start and to the first pass of the loop,
    // where the same ids must again stay silent.
    api->served = kdsBoard(rows[0].items);
    volume = rows[0].volume;
    start();
    EXPECT_TRUE(chimes.isEmpty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        api->served = kdsBoard(row.items);
        volume = row.volume;
        EXPECT_FALSE(test::runVoid(controller->read()));
        EXPECT_EQ(chimes, row.chimes);
    }
}

TEST_F(KitchenBoardControllerTest, KeepsTheServerClockOffset) {
    api->served = kdsBoard({}, QStringLiteral("2024-05-01T12:01:30Z"));
    start();
    // Server time minus device time: 12:01:30 against a fake clock at 12:00:00 is 90 seconds.
    EXPECT_EQ(state().clockOffsetMs, 90000);
    // A time that is empty or cannot be parsed leaves the last good offset in place instead of
    // resetting it to 0.
    for (const char* serverNow : {"", "soon"}) {
        api->served = kdsBoard({}, QString::fromUtf8(serverNow));
        EXPECT_FALSE(test::runVoid(controller->read()));
        EXPECT_EQ(state().clockOffsetMs, 90000) << serverNow;
    }
    clock.advance(10000);
    api->served = kdsBoard({}, QStringLiteral("2024-05-01T12:00:05+00:00"));
    EXPECT_FALSE(test::runVoid(controller->read()));
    // The device clock now stands at 12:00:10 and the server says 12:00:05, so the offset is minus
    // 5 seconds. The zone written as +00:00 is read like Z.
    EXPECT_EQ(state().clockOffsetMs, -5000);
}

TEST_F(KitchenBoardControllerTest, FailuresMarkOfflineOrUnpaired) {
    api->served = kdsBoard({kdsItem(1)});
    start();

    api->actionError = std::make_exception_ptr(kdsServerError(500));
    api->served = kdsBoard({kdsItem(1, KitchenStatus::cooking)});
    // Holding the read after the failed action keeps the offline state visible; otherwise that
    // read would succeed and set the board online again before the check.
    api->holdReads = 1;
    auto failed = test::captureVoid(controller->act({1}, KitchenAction::take));
    settle();
    EXPECT_FALSE(state().online);
    EXPECT_TRUE(logs.contains("DoskaKuhniController: Kitchen status change failed: ApiError"));
    api->held.at(0)->open();
    EXPECT_FALSE(QCoro::waitFor(std::move(failed)).error);
    EXPECT_TRUE(state().online);
    // A failed action is followed by a read too, so the board returns to what the server holds.
    EXPECT_EQ(api->reads, 2);

    // A read that fails keeps the last board on screen.
    api->answers.append({{}, std::make_exception_ptr(FormatException(QStringLiteral("no ekran")))});
    EXPECT_FALSE(test::runVoid(controller->read()));
    EXPECT_FALSE(state().online);
    EXPECT_TRUE(state().board);
    EXPECT_TRUE(logs.contains("DoskaKuhniController: Kitchen board read failed: FormatException: no ekran"));

    api->actionError = std::make_exception_ptr(ScreenUnpaired());
    // ScreenUnpaired ends the action without the usual read, since the key is no longer accepted.
    EXPECT_FALSE(test::runVoid(controller->act({1}, KitchenAction::ready)));
    EXPECT_TRUE(state().unpaired);
    EXPECT_EQ(api->reads, 3);  // no read after a 401

    // A new controller begins without the unpaired state. It is not started, so read() is the only
    // thing that can set it here.
    controller = std::make_unique<KitchenBoardController>(deps);
    api->answers.append({{}, std::make_exception_ptr(ScreenUnpaired())});
    EXPECT_FALSE(test::runVoid(controller->read()));
    EXPECT_TRUE(controller->state().unpaired);
}

TEST_F(KitchenBoardControllerTest, AOneOff401KeepsTheBoardARepeatedOneUnpairs) {
    test::ScriptedHttpServer server;
    // The smallest board this test needs: a screen id and an empty list of items.
    const QJsonObject board{{"ekran", QJsonObject{{"id", 1}}}, {"pozicii", QJsonArray{}}};
    // Answers whatever the queue of refusals does not, so one queued 401 makes a request fail once
    // and its repeat succeed.
    server.setHandler([&board](const test::RecordedRequest& request) {
        if (request.path.endsWith(QStringLiteral("/board"))) return test::ScriptedReply::json(200, board);
        return test::ScriptedReply::json(200, QJsonObject{});
    });
    deps.api = std::make_shared<KitchenApi>([] { return std::optional<QString>(QStringLiteral("k1")); },
                                           test::settingsFor(server.baseUrl()));
    const test::ScriptedReply refused = test::ScriptedReply::json(401, QJsonObject{{"message", "Unauthorized"}});
    // Lets the pause before the second asking pass once the first refusal has come.
    const auto afterRefusal = [&](int requests) {
        ASSERT_TRUE(server.waitForRequests(requests, test::kWaitBoundMs));
        // The retry timer must exist before the clock moves; time advanced too early would not
        // count towards it. An ASSERT in a lambda leaves the lambda alone, not the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.timerDueIn(KitchenApi::kRefusalRetryMs); }, test::kWaitBoundMs));
        clock.advance(5000);
    };

    server.enqueue(refused);
    start();
    // Request 1 is refused and request 2, after the pause, brings the board.
    afterRefusal(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().board.has_value(); }, test::kWaitBoundMs));
    EXPECT_FALSE(state().unpaired);

    server.enqueue(refused);
    auto action = test::captureVoid(controller->act({1}, KitchenAction::ready));
    // Request 3 is the refused action, 4 its repeat and 5 the read after it.
    afterRefusal(3);
    EXPECT_FALSE(QCoro::waitFor(std::move(action)).error);
    EXPECT_FALSE(state().unpaired);
    EXPECT_TRUE(state().online);
    EXPECT_TRUE(state().board);
    ASSERT_EQ(server.requests().size(), 5);  // the action twice, then a read
    EXPECT_TRUE(server.requests().at(4).path.endsWith(QStringLiteral("/board")));

    // Two refusals in a row, for requests 6 and 7: the repeat is refused as well, and that is what
    // marks the screen unpaired.
    server.enqueue(refused);
    server.enqueue(refused);
    auto read = test::captureVoid(controller->read());
    afterRefusal(6);
    EXPECT_FALSE(QCoro::waitFor(std::move(read)).error);
    EXPECT_TRUE(state().unpaired);
}

TEST_F(KitchenBoardControllerTest, AnActionBeforeAnyReadSendsThenReads) {
    api->holdReads = 1;
    start();
    ASSERT_EQ(api->held.size(), 1);
    EXPECT_FALSE(state().board);
    // The held read has already taken the empty board as its answer, so item 4 can only come from
    // the read after the action.
    api->served = kdsBoard({kdsItem(4)});
    EXPECT_FALSE(test::runVoid(controller->act({7}, KitchenAction::dismiss)));
    EXPECT_EQ(api->sent.at(0), (std::pair<QList<qint64>, QString>{{7}, QStringLiteral("dismiss")}));
    ASSERT_TRUE(state().board);
    EXPECT_EQ(state().board->items.at(0).id, 4);
    // An action without ids sends nothing; the list of sent requests stays at one.
    EXPECT_FALSE(test::runVoid(controller->act({}, KitchenAction::ready)));
    EXPECT_EQ(api->sent.size(), 1);
    // The first read, begun before the action, is dropped when it ends.
    api->held.at(0)->open();
    settle();
    // Had the first read been applied, its empty board would have replaced the one with item 4.
    EXPECT_EQ(state().board->items.at(0).id, 4);
}

TEST_F(KitchenBoardControllerTest, TheFamilyKeepsOneControllerPerKeyWhileHeld) {
    KitchenBoardFamily family;
    std::shared_ptr<KitchenBoardController> first = family.watch(deps);
    settle();
    EXPECT_EQ(socket->opened, 1);
    KitchenBoardDeps same = deps;
    same.api = std::make_shared<FakeKitchenApi>();
    // The key alone decides: the other API in `same` is disregarded. The pointer returned here is
    // a temporary and dies with the statement, which leaves `first` as the one holder.
    EXPECT_EQ(family.watch(same), first);
    EXPECT_TRUE(family.isWatched(QStringLiteral("k1")));
    first.reset();
    // The family does not keep the controller alive itself. Releasing the last holder closes the
    // socket and stops the poll, as the unchanged read count shows.
    EXPECT_FALSE(family.isWatched(QStringLiteral("k1")));
    EXPECT_EQ(socket->closed, 1);
    EXPECT_EQ(api->reads, 1);
    clock.advance(KitchenBoardController::kPollMs);
    settle();
    EXPECT_EQ(api->reads, 1);
}

}  // namespace
}  // namespace quenla
