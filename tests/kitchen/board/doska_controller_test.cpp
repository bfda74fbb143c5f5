/*
 * Drives DoskaKuhniController with a scripted API, a socket that stores its callbacks and a clock
 * moved by hand, so that reads, action answers and timers can overlap in a chosen order. The
 * fixture passes these in through deps; the tests then look at state(), at the calls the fakes
 * noted and at the chimes. The main rule checked is that a read begun before an action was
 * answered must not undo that action. One test uses the real KuhnyaApi with a local HTTP server
 * instead of the fake. Tasks move on when the event loop runs, hence the settle() calls after the
 * clock or a latch moves.
 */
#include "presentation/providers/doska_kuhni_provider.h"

#include "core/network/api_types.h"
#include "core/utils/detached_task.h"
#include "support/api_settings.h"
#include "support/fake_clock.h"
#include "support/latch.h"
#include "support/log_capture.h"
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

// Sent one minute before noon, the time at which the fixture's clock and the default board both
// stand. The items share one ticket, so the tests tell them apart by id.
PoziciyaKuhni kdsItem(qint64 id, StatusKuhni status = StatusKuhni::novoe) {
    PoziciyaKuhni p;
    p.id = id;
    p.ticketUuid = QStringLiteral("t");
    p.status = status;
    p.otpravleno = QStringLiteral("2024-05-01T11:59:00Z");
    return p;
}

DoskaKuhni kdsBoard(QList<PoziciyaKuhni> items, QString sejchas = QStringLiteral("2024-05-01T12:00:00Z")) {
    DoskaKuhni board;
    board.ekran.nazvanie = QStringLiteral("Hot");
    board.sejchas = std::move(sejchas);
    board.pozicii = std::move(items);
    return board;
}

ApiError kdsServerError(int status) {
    ApiError error(ApiError::Kind::badResponse, QStringLiteral("refused"), ApiRequest{});
    error.setResponse(ApiResponse{status, {}, {}});
    return error;
}

// Answers from a script; reads or actions can be held until the test lets them go.
class FakeKuhnyaApi final : public KuhnyaApi {
public:
    FakeKuhnyaApi() : KuhnyaApi({}, ApiSettings{QUrl(QStringLiteral("http://127.0.0.1:9/pos-api"))}) {}

    struct Answer {
        DoskaKuhni board;
        std::exception_ptr error;
    };

    QCoro::Task<DoskaKuhni> doska() override {
        ++reads;
        // The answer is picked when the read begins, before a hold. A held read keeps what the
        // server said at its start even if the test changes board meanwhile, and so is stale once
        // its latch opens.
        const Answer answer = answers.isEmpty() ? Answer{board, nullptr} : answers.takeFirst();
        if (holdReads > 0) {
            --holdReads;
            // With holdReads at 1 the next read stops here and the one after it passes. The
            // coroutine's own pointer keeps the latch alive while it waits.
            auto latch = std::make_shared<test::Latch>();
            held.append(latch);
            co_await qCoro(latch.get(), &test::Latch::opened);
        }
        if (answer.error) std::rethrow_exception(answer.error);
        co_return answer.board;
    }
    // The call is noted before a hold or an error, so sent also shows actions that fail or are
    // still waiting.
    QCoro::Task<void> smenitStatus(QList<qint64> ids, QString status) override {
        sent.append({ids, status});
        // The exchange clears actionError, so one error fails one call and a later action goes
        // through.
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
    // Ends at once: holdActions and actionError have no effect here.
    QCoro::Task<void> ubratOtmeny(QList<qint64> ids) override {
        sent.append({ids, QStringLiteral("dismiss")});
        co_return;
    }

    DoskaKuhni board = kdsBoard({});
    QList<Answer> answers;
    int reads = 0;
    int holdReads = 0;
    QList<std::shared_ptr<test::Latch>> held;
    int holdActions = 0;
    QList<std::shared_ptr<test::Latch>> heldActions;
    QList<std::pair<QList<qint64>, QString>> sent;
    std::exception_ptr actionError;
};

// Opens no connection: the test plays the server by calling onChange and onOnline. Both are empty
// again after otklyuchit, and calling an empty std::function throws.
class FakeKuhnyaSoket final : public KuhnyaSoket {
public:
    FakeKuhnyaSoket() : KuhnyaSoket(Settings{QUrl(QStringLiteral("http://127.0.0.1:9"))}) {}
    void podklyuchit(const QString& klyuch, std::function<void()> change, std::function<void(bool)> online) override {
        ++opened;
        key = klyuch;
        onChange = std::move(change);
        onOnline = std::move(online);
    }
    void otklyuchit() override {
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

class DoskaKuhniControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        deps.klyuch = QStringLiteral("k1");
        deps.api = api;
        deps.soket = soket;
        deps.zvuk = [this](int v) { chimes.append(v); };
        deps.gromkost = [this] { return volume; };
    }
    // The controller goes first, then a turn of the event loop lets the tasks it left behind
    // finish; after that none may still run.
    void TearDown() override {
        controller.reset();
        QTest::qWait(0);
        EXPECT_EQ(runningDetachedTasks(), 0);
    }
    // Lets the detached reads end.
    static void settle() { QCoreApplication::processEvents(); }
    // Uses deps as they are now, so a test that wants another api sets it first. On return the
    // first read has ended, unless it is held or goes over the network.
    void start() {
        controller = std::make_unique<DoskaKuhniController>(deps);
        controller->zapustit();
        settle();
    }
    const SostoyanieKuhni& state() const { return controller->state(); }
    // The status the board shows for an item, in work or recently ready; none when it is gone.
    std::optional<StatusKuhni> shownStatus(qint64 id) const {
        // A missing board and an item in neither list both give none. An item in both lists would
        // show its status from pozicii, which is searched first.
        if (!state().doska) return std::nullopt;
        for (const auto* list : {&state().doska->pozicii, &state().doska->nedavnoGotovye})
            for (const PoziciyaKuhni& item : *list)
                if (item.id == id) return item.status;
        return std::nullopt;
    }

    // Declared before the controller and so destroyed after it: the clock is still there while the
    // controller takes down its timers.
    test::FakeClock clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)};
    test::LogCapture logs;
    std::shared_ptr<FakeKuhnyaApi> api = std::make_shared<FakeKuhnyaApi>();
    std::shared_ptr<FakeKuhnyaSoket> soket = std::make_shared<FakeKuhnyaSoket>();
    ZavisimostiKuhni deps;
    QList<int> chimes;
    int volume = 70;
    std::unique_ptr<DoskaKuhniController> controller;
};

TEST_F(DoskaKuhniControllerTest, StartsReadsPollsAndDebouncesChanges) {
    api->board = kdsBoard({kdsItem(1)});
    start();
    EXPECT_EQ(soket->opened, 1);
    EXPECT_EQ(soket->key, QStringLiteral("k1"));
    EXPECT_EQ(api->reads, 1);
    ASSERT_TRUE(state().doska);
    EXPECT_TRUE(state().naSvyazi);

    // Events come at 0, 20 and so on up to 180 ms. Each one puts the wait off again, so ten events
    // cost one read, at 180 + 250 = 430 ms.
    for (int i = 0; i < 10; ++i) {
        soket->onChange();
        clock.advance(20);
    }
    settle();
    EXPECT_EQ(api->reads, 1);
    clock.advance(229);  // 249 ms after the last event
    settle();
    EXPECT_EQ(api->reads, 1);
    clock.advance(1);
    settle();
    EXPECT_EQ(api->reads, 2);

    // So far 200 + 229 + 1 = 430 ms have passed, and this brings the clock to exactly kPollMs. The
    // check would fail if the debounced read had restarted the poll timer.
    clock.advance(DoskaKuhniController::kPollMs - 430);
    settle();
    EXPECT_EQ(api->reads, 3);  // the poll runs from the start

    soket->onOnline(false);
    EXPECT_FALSE(state().naSvyazi);
    soket->onOnline(true);
    EXPECT_TRUE(state().naSvyazi);

    controller->dispose();
    EXPECT_EQ(soket->closed, 1);
    clock.advance(DoskaKuhniController::kPollMs * 3);
    settle();
    EXPECT_EQ(api->reads, 3);
}

TEST_F(DoskaKuhniControllerTest, AReadOvertakenByAnActionChangesNothing) {
    api->board = kdsBoard({kdsItem(1), kdsItem(2)});
    start();
    ASSERT_TRUE(state().doska);

    // A poll begins and is held; the server would still show both items as new, plus a third.
    api->holdReads = 1;
    api->answers.append({kdsBoard({kdsItem(1), kdsItem(2), kdsItem(3)}), nullptr});
    // This read takes the answer with item 3 and waits. It uses up holdReads, which must be set
    // again for the read after the action.
    clock.advance(DoskaKuhniController::kPollMs);
    settle();
    ASSERT_EQ(api->held.size(), 1);

    // The cook takes item 1; the read after the action is held too.
    api->holdReads = 1;
    api->answers.append({kdsBoard({kdsItem(1, StatusKuhni::gotovitsya), kdsItem(2)}), nullptr});
    // izmenit does not end before its own read has ended, so the task is kept and finished further
    // down, when that read is let go.
    auto action = test::captureVoid(controller->izmenit({1}, DejstvieKuhni::vzyat));
    settle();
    ASSERT_EQ(api->sent.size(), 1);
    EXPECT_EQ(api->sent.at(0), (std::pair<QList<qint64>, QString>{{1}, QStringLiteral("cooking")}));
    // The new status is on the board although no read has confirmed it yet. The copy lets the
    // whole board be compared after the stale answer comes.
    const DoskaKuhni applied = *state().doska;
    EXPECT_EQ(applied.pozicii.at(0).status, StatusKuhni::gotovitsya);

    api->held.at(0)->open();
    settle();
    EXPECT_EQ(*state().doska, applied);
    EXPECT_TRUE(chimes.isEmpty());  // item 3 of the stale read was not taken as seen either

    api->held.at(1)->open();
    EXPECT_FALSE(QCoro::waitFor(std::move(action)).error);
    // Two items, not three: the board comes from the action's read. The three reads are the start,
    // the poll and the one after the action.
    EXPECT_EQ(state().doska->pozicii.size(), 2);
    EXPECT_EQ(api->reads, 3);

    // Item 3 still sounds when a later read brings it.
    api->board = kdsBoard({kdsItem(1, StatusKuhni::gotovitsya), kdsItem(2), kdsItem(3)});
    EXPECT_FALSE(test::runVoid(controller->prochitat()));
    EXPECT_EQ(chimes, (QList<int>{70}));
}

// In each row a read begins while the last action is unanswered, and it gets an answer from before
// that action. In the first row the cook takes item 1 and marks it ready; the read after take says
// cooking, yet the board must go on showing ready. The rows differ in what starts the early read
// and in whether it answers before or after the last action.
TEST_F(DoskaKuhniControllerTest, AReadBegunBeforeTheLastActionsAnswerNeverUndoesIt) {
    DoskaKuhni ready = kdsBoard({});
    ready.nedavnoGotovye = {kdsItem(1, StatusKuhni::gotovo)};
    const DoskaKuhni cooking = kdsBoard({kdsItem(1, StatusKuhni::gotovitsya)});
    const DoskaKuhni fresh = kdsBoard({kdsItem(1)});
    const struct {
        const char* name;
        QList<DejstvieKuhni> actions;  // sent in turn, their answers held
        DoskaKuhni staleAnswer;        // what the server says to the read begun too early
        std::function<void()> beginRead;
        bool readAnswersFirst;  // the early read answers before the last action, else after it
        DoskaKuhni serverAtLast;
        StatusKuhni shown;
    } rows[] = {
        {"take then ready, the read after take answers first", {DejstvieKuhni::vzyat, DejstvieKuhni::gotovo}, cooking,
         [this] { api->heldActions.at(0)->open(); }, true, ready, StatusKuhni::gotovo},
        {"take then ready, the read after take answers last", {DejstvieKuhni::vzyat, DejstvieKuhni::gotovo}, cooking,
         [this] { api->heldActions.at(0)->open(); }, false, ready, StatusKuhni::gotovo},
        {"the poll during take, answering first", {DejstvieKuhni::vzyat}, fresh,
         [this] { clock.advance(DoskaKuhniController::kPollMs); }, true, cooking, StatusKuhni::gotovitsya},
        {"the poll during take, answering last", {DejstvieKuhni::vzyat}, fresh,
         [this] { clock.advance(DoskaKuhniController::kPollMs); }, false, cooking, StatusKuhni::gotovitsya},
        {"a change event during ready, answering first", {DejstvieKuhni::gotovo}, fresh,
         [this] {
             soket->onChange();
             clock.advance(DoskaKuhniController::kDebounceMs);
         },
         true, ready, StatusKuhni::gotovo},
        {"a change event during ready, answering last", {DejstvieKuhni::gotovo}, fresh,
         [this] {
             soket->onChange();
             clock.advance(DoskaKuhniController::kDebounceMs);
         },
         false, ready, StatusKuhni::gotovo},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fake for each row, so that the indexes into held and heldActions start at 0 again.
        api = std::make_shared<FakeKuhnyaApi>();
        deps.api = api;
        api->board = fresh;
        start();
        ASSERT_EQ(shownStatus(1), StatusKuhni::novoe);

        api->holdActions = int(row.actions.size());
        std::vector<QCoro::Task<test::Finished>> actions;
        for (const DejstvieKuhni action : row.actions) actions.push_back(test::captureVoid(controller->izmenit({1}, action)));
        settle();
        ASSERT_EQ(api->heldActions.size(), row.actions.size());
        // The answers are still held, so this status comes from the controller's own change to the
        // board, not from the server.
        EXPECT_EQ(shownStatus(1), row.shown);

        api->holdReads = 1;
        // Queued before beginRead, since the fake picks the answer when the read starts. In the
        // two-action rows beginRead opens the first action's latch, and the early read is the one
        // that action makes afterwards.
        api->answers.append({row.staleAnswer, nullptr});
        row.beginRead();
        settle();
        ASSERT_EQ(api->held.size(), 1);
        const auto earlyRead = api->held.at(0);

        api->board = row.serverAtLast;
        if (row.readAnswersFirst) {
            earlyRead->open();
            settle();
            EXPECT_EQ(shownStatus(1), row.shown);
        }
        api->heldActions.last()->open();
        // This action's own read is not held, as the early read used up holdReads, and it gets
        // serverAtLast. The task is moved from here, so it is then taken off the list.
        EXPECT_FALSE(QCoro::waitFor(std::move(actions.back())).error);
        actions.pop_back();
        EXPECT_EQ(shownStatus(1), row.shown);
        if (!row.readAnswersFirst) {
            earlyRead->open();
            settle();
            EXPECT_EQ(shownStatus(1), row.shown);
        }
        // In the two-action rows the first action is left. It waits for the early read, which has
        // been let go by now in both orders. In the other rows the list is empty.
        for (auto& action : actions) EXPECT_FALSE(QCoro::waitFor(std::move(action)).error);

        // A read begun after the last answer is taken as it is.
        api->board = fresh;
        EXPECT_FALSE(test::runVoid(controller->prochitat()));
        EXPECT_EQ(shownStatus(1), StatusKuhni::novoe);
        controller.reset();
        settle();
    }
}

TEST_F(DoskaKuhniControllerTest, ChimesOnlyForNewItemsOfALaterRead) {
    const struct {
        const char* name;
        QList<PoziciyaKuhni> items;
        int volume;
        // The whole list so far, not what the row adds: {70} in four rows running stands for one
        // chime.
        QList<int> chimes;
    } rows[] = {
        {"first read, new items", {kdsItem(1), kdsItem(2)}, 70, {}},
        {"same items", {kdsItem(1), kdsItem(2)}, 70, {}},
        {"a new id", {kdsItem(1), kdsItem(2), kdsItem(3)}, 70, {70}},
        {"a new id that is cooking", {kdsItem(1), kdsItem(2), kdsItem(3), kdsItem(4, StatusKuhni::gotovitsya)}, 70, {70}},
        {"a new id at volume 0", {kdsItem(1), kdsItem(3), kdsItem(5)}, 0, {70}},
        {"volume raised, nothing new", {kdsItem(1), kdsItem(3), kdsItem(5)}, 40, {70}},
        {"item 2 returns", {kdsItem(1), kdsItem(2), kdsItem(3), kdsItem(5)}, 40, {70, 40}},
    };
    api->board = kdsBoard(rows[0].items);
    volume = rows[0].volume;
    start();
    EXPECT_TRUE(chimes.isEmpty());
    // The first row is read a second time here, after start(). New means absent from the read just
    // before: item 2 is missing from two rows, comes back and sounds at 40. Item 5 arrives at
    // volume 0 without a sound, and stays silent at 40 because it is known by then.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        api->board = kdsBoard(row.items);
        volume = row.volume;
        EXPECT_FALSE(test::runVoid(controller->prochitat()));
        EXPECT_EQ(chimes, row.chimes);
    }
}

TEST_F(DoskaKuhniControllerTest, KeepsTheServerClockOffset) {
    api->board = kdsBoard({}, QStringLiteral("2024-05-01T12:01:30Z"));
    start();
    EXPECT_EQ(state().sdvigMs, 90000);
    for (const char* sejchas : {"", "soon"}) {
        api->board = kdsBoard({}, QString::fromUtf8(sejchas));
        // Text that is no time, such as "soon", leaves the last offset standing instead of setting
        // it to 0.
        EXPECT_FALSE(test::runVoid(controller->prochitat()));
        EXPECT_EQ(state().sdvigMs, 90000) << sejchas;
    }
    clock.advance(10000);
    api->board = kdsBoard({}, QStringLiteral("2024-05-01T12:00:05+00:00"));
    EXPECT_FALSE(test::runVoid(controller->prochitat()));
    // The clock is now at 12:00:10 and the server says 12:00:05, so the offset is -5 s.
    EXPECT_EQ(state().sdvigMs, -5000);
}

TEST_F(DoskaKuhniControllerTest, FailuresMarkOfflineOrUnpaired) {
    api->board = kdsBoard({kdsItem(1)});
    start();

    api->actionError = std::make_exception_ptr(kdsServerError(500));
    api->board = kdsBoard({kdsItem(1, StatusKuhni::gotovitsya)});
    // Without this hold the read after the failed action would succeed within settle() and set
    // naSvyazi again before it could be checked.
    api->holdReads = 1;
    auto failed = test::captureVoid(controller->izmenit({1}, DejstvieKuhni::vzyat));
    settle();
    EXPECT_FALSE(state().naSvyazi);
    EXPECT_TRUE(logs.contains("DoskaKuhniController: Kitchen status change failed: ApiError"));
    api->held.at(0)->open();
    // The failure does not come out of izmenit: it shows in the log and in naSvyazi, and the read
    // that follows brings the board back online.
    EXPECT_FALSE(QCoro::waitFor(std::move(failed)).error);
    EXPECT_TRUE(state().naSvyazi);
    EXPECT_EQ(api->reads, 2);

    // A read that fails keeps the last board on screen.
    api->answers.append({{}, std::make_exception_ptr(FormatException(QStringLiteral("no ekran")))});
    EXPECT_FALSE(test::runVoid(controller->prochitat()));
    EXPECT_FALSE(state().naSvyazi);
    EXPECT_TRUE(state().doska);
    EXPECT_TRUE(logs.contains("DoskaKuhniController: Kitchen board read failed: FormatException: no ekran"));

    api->actionError = std::make_exception_ptr(EkranOtvyazan());
    EXPECT_FALSE(test::runVoid(controller->izmenit({1}, DejstvieKuhni::gotovo)));
    EXPECT_TRUE(state().otvyazan);
    EXPECT_EQ(api->reads, 3);  // no read after a 401

    // The old controller is already unpaired, so a new one is needed to show that a read alone
    // sets the flag too.
    controller = std::make_unique<DoskaKuhniController>(deps);
    api->answers.append({{}, std::make_exception_ptr(EkranOtvyazan())});
    EXPECT_FALSE(test::runVoid(controller->prochitat()));
    EXPECT_TRUE(controller->state().otvyazan);
}

TEST_F(DoskaKuhniControllerTest, AOneOff401KeepsTheBoardARepeatedOneUnpairs) {
    test::ScriptedHttpServer server;
    const QJsonObject board{{"ekran", QJsonObject{{"id", 1}}}, {"pozicii", QJsonArray{}}};
    // Answers once the queued refusals are used up, so one enqueue(refused) spoils one request.
    server.setHandler([&board](const test::RecordedRequest& request) {
        if (request.path.endsWith(QStringLiteral("/board"))) return test::ScriptedReply::json(200, board);
        return test::ScriptedReply::json(200, QJsonObject{});
    });
    deps.api = std::make_shared<KuhnyaApi>([] { return std::optional<QString>(QStringLiteral("k1")); },
                                           test::settingsFor(server.baseUrl()));
    const test::ScriptedReply refused = test::ScriptedReply::json(401, QJsonObject{{"message", "Unauthorized"}});
    // Lets the pause before the second asking pass once the first refusal has come.
    const auto afterRefusal = [&](int requests) {
        // The argument is the server's running total: 1 is the first read, 3 the first try of the
        // action (2 was the read repeated), 6 the first try of the last read.
        ASSERT_TRUE(server.waitForRequests(requests));
        // Real time for the refusal to arrive and start the pause. A timer set after the clock was
        // moved would not be reached by this advance.
        QTest::qWait(50);
        clock.advance(5000);
    };

    server.enqueue(refused);
    start();
    afterRefusal(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().doska.has_value(); }, 5000));
    EXPECT_FALSE(state().otvyazan);

    server.enqueue(refused);
    auto action = test::captureVoid(controller->izmenit({1}, DejstvieKuhni::gotovo));
    afterRefusal(3);
    EXPECT_FALSE(QCoro::waitFor(std::move(action)).error);
    EXPECT_FALSE(state().otvyazan);
    EXPECT_TRUE(state().naSvyazi);
    EXPECT_TRUE(state().doska);
    ASSERT_EQ(server.requests().size(), 5);  // the action twice, then a read
    EXPECT_TRUE(server.requests().at(4).path.endsWith(QStringLiteral("/board")));

    server.enqueue(refused);
    server.enqueue(refused);
    auto read = test::captureVoid(controller->prochitat());
    afterRefusal(6);
    EXPECT_FALSE(QCoro::waitFor(std::move(read)).error);
    EXPECT_TRUE(state().otvyazan);
}

TEST_F(DoskaKuhniControllerTest, AnActionBeforeAnyReadSendsThenReads) {
    api->holdReads = 1;
    start();
    // This read took the board without items when it began, so using its late answer would remove
    // item 4.
    ASSERT_EQ(api->held.size(), 1);
    EXPECT_FALSE(state().doska);
    api->board = kdsBoard({kdsItem(4)});
    EXPECT_FALSE(test::runVoid(controller->izmenit({7}, DejstvieKuhni::ubrat)));
    EXPECT_EQ(api->sent.at(0), (std::pair<QList<qint64>, QString>{{7}, QStringLiteral("dismiss")}));
    ASSERT_TRUE(state().doska);
    EXPECT_EQ(state().doska->pozicii.at(0).id, 4);
    // An empty list of ids sends nothing, so sent keeps its one entry.
    EXPECT_FALSE(test::runVoid(controller->izmenit({}, DejstvieKuhni::gotovo)));
    EXPECT_EQ(api->sent.size(), 1);
    // The first read, begun before the action, is dropped when it ends.
    api->held.at(0)->open();
    settle();
    EXPECT_EQ(state().doska->pozicii.at(0).id, 4);
}

TEST_F(DoskaKuhniControllerTest, TheFamilyKeepsOneControllerPerKeyWhileHeld) {
    DoskaKuhniFamily family;
    std::shared_ptr<DoskaKuhniController> first = family.watch(deps);
    settle();
    EXPECT_EQ(soket->opened, 1);
    ZavisimostiKuhni same = deps;
    same.api = std::make_shared<FakeKuhnyaApi>();
    // The key alone picks the controller: the other api in same is ignored while the first
    // controller is held.
    EXPECT_EQ(family.watch(same), first);
    EXPECT_TRUE(family.isWatched(QStringLiteral("k1")));
    // The family does not keep the controller alive, so dropping the last pointer ends it, closes
    // the socket and stops the poll.
    first.reset();
    EXPECT_FALSE(family.isWatched(QStringLiteral("k1")));
    EXPECT_EQ(soket->closed, 1);
    EXPECT_EQ(api->reads, 1);
    clock.advance(DoskaKuhniController::kPollMs);
    settle();
    EXPECT_EQ(api->reads, 1);
}

}  // namespace
}  // namespace quenla
