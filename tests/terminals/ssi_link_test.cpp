/*
 * Runs the TCP link against a scripted fake terminal on the loopback address, with a fake clock in
 * place of real time. A test scripts the terminal, starts requests as coroutines and spins the Qt
 * event loop until an answer or a link failure lands in a shared slot. Gaps and time limits pass
 * only when the test advances the clock, so it can stop one millisecond short of a limit and look.
 * The terminal's records of payloads and connections then show what really went over the wire and
 * whether the link was reused or reopened. A script has to be set before the request it is meant
 * for.
 */
#include "services/terminals/ssi_link_tcp.h"

#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/task_result.h"
#include "terminals/fake_ssi_terminal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace quenla {
namespace {

using test::FakeSsiTerminal;

// A request running on the event loop while the test moves the clock.
struct LinkRunning {
    // Shared with the keepLink() coroutine, which fills it after start() has returned; copies of
    // this struct see the same result. The outer optional is empty until the task ends.
    std::shared_ptr<std::optional<test::Got<QJsonObject>>> got = std::make_shared<std::optional<test::Got<QJsonObject>>>();
    bool done() const { return got->has_value(); }
    // Dereferences without a check, so call it only once done() is true and failure() is empty.
    const QJsonObject& answer() const { return *(*got)->value; }
    // The link failure it ended with; fails the test for anything else.
    std::optional<SsiLinkError> failure() const {
        // Empty also while the request is still running, so an ASSERT_FALSE on it proves success
        // only after a wait for done().
        if (!done() || !(*got)->error) return std::nullopt;
        try {
            std::rethrow_exception((*got)->error);
        } catch (const SsiLinkError& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a link failure: " << e.what();
        }
        return std::nullopt;
    }
};

// Both parameters are taken by value: the coroutine outlives the call to start() and must own the
// task and a share of the slot. An exception of the task ends up in the slot as its error.
QCoro::Task<void> keepLink(QCoro::Task<QJsonObject> task, std::shared_ptr<std::optional<test::Got<QJsonObject>>> out) {
    *out = co_await test::capture(std::move(task));
}

class SsiLinkTest : public ::testing::Test {
public:
    // QCoro tasks start eagerly, so call() runs to its first suspension in here and the order of
    // start() calls is the order in which requests queue.
    LinkRunning start(SsiLink& link, const OrderedJson& request, std::chrono::milliseconds timeLimit = SsiLink::kTimeLimit) {
        LinkRunning running;
        _tasks.push_back(keepLink(link.call(request, timeLimit), running.got));
        return running;
    }
    // Spins the event loop until the condition holds; a watchdog, not a measure of time.
    static void pumpUntil(const std::function<bool()>& condition, const char* what, int watchdogMs = 5000) {
        // The watchdog runs on real time and is not moved by the fake clock. Expiry records a
        // failure and returns without ending the test, so callers still assert before they read a
        // result.
        for (QDeadlineTimer watchdog(watchdogMs); !condition();) {
            if (watchdog.hasExpired()) {
                ADD_FAILURE() << "never happened: " << what;
                return;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // A few turns of the event loop, for checks that something did not happen.
    static void settle() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    // Settling after the step lets whatever became due at the new time run before the test looks.
    void advance(qint64 ms) {
        clock.advance(ms);
        settle();
    }

    static OrderedJson request(const char* method) { return OrderedJson::object({{"method", method}}); }

    test::FakeClock clock;
    FakeSsiTerminal terminal;
    // Reads the port while it is being built, so the terminal must be declared above it. Members
    // go in reverse order, which destroys the link before the terminal and the clock.
    std::unique_ptr<SsiLinkTcp> link = makeSsiLink(QStringLiteral("127.0.0.1"), terminal.port());
    std::vector<QCoro::Task<void>> _tasks;
};

TEST_F(SsiLinkTest, WritesTheFrameByteForByteAndTakesTheAnswerOfItsMethod) {
    const OrderedJson purchase = OrderedJson::object(
        {{"method", "Purchase"}, {"params", OrderedJson::object({{"amount", "12550"}, {"currency", "980"}, {"check", "7"}})}});
    auto running = start(*link, purchase);
    pumpUntil([&] { return running.done(); }, "answer");
    ASSERT_FALSE(running.failure());
    EXPECT_EQ(running.answer().value("method"), "Purchase");
    ASSERT_EQ(terminal.payloads().size(), 1);
    // The keys stand in insertion order. A QJsonObject would sort them and put "check" before
    // "currency", so this also pins the use of OrderedJson.
    EXPECT_EQ(terminal.payloads()[0], R"({"method":"Purchase","params":{"amount":"12550","currency":"980","check":"7"}})");
    EXPECT_TRUE(link->isOpen());
}

// The method is compared without regard to case, while "Unknown" is accepted for a waiting request
// only in that exact spelling. In the third row n=3 belongs to Status and is passed over, and n=4
// is taken.
TEST_F(SsiLinkTest, WhichAnswerBelongsToTheRequest) {
    struct Row {
        const char* name;
        QList<QJsonObject> sent;  // in one reaction, in this order
        const char* taken;        // "params.n" of the answer taken
    };
    const auto answer = [](const char* method, int n) {
        return QJsonObject{{"method", method}, {"params", QJsonObject{{"n", n}}}};
    };
    const Row rows[] = {
        {"same method in another case", {answer("PURCHASE", 1)}, "1"},
        {"Unknown answers whatever waits", {answer("Unknown", 2)}, "2"},
        {"another method first is skipped", {answer("Status", 3), answer("Purchase", 4)}, "4"},
        {"unknown in lower case does not belong", {answer("unknown", 5), answer("Purchase", 6)}, "6"},
    };
    int served = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The frames are joined into one reaction, so the link has to choose between answers that
        // follow each other directly.
        QByteArray bytes;
        for (const QJsonObject& o : row.sent) bytes += test::ssiFrameOf(o);
        terminal.script(FakeSsiTerminal::bytes({bytes}));
        // The queue keeps a gap after the previous row's request; without this step the next one
        // would wait on a clock that stands still.
        advance(SsiQueue::kGapMs);
        auto running = start(*link, request("Purchase"));
        pumpUntil([&] { return running.done(); }, row.name);
        ASSERT_FALSE(running.failure());
        // A missing n reads as 0, which no row expects, so an answer without it cannot pass.
        EXPECT_EQ(QString::number(running.answer()["params"]["n"].toInt()), QLatin1String(row.taken));
        ++served;
    }
    // Skipped answers must not cost the connection: the whole table runs over the first one.
    EXPECT_EQ(terminal.connections(), 1);
    EXPECT_EQ(terminal.payloads().size(), served);
}

TEST_F(SsiLinkTest, AnswersThatCameBeforeTheRequestAreDropped) {
    // Opens the connection, so that the late answer below has one to arrive on.
    auto first = start(*link, request("Status"));
    pumpUntil([&] { return first.done(); }, "first answer");
    // A late answer, then the next request: only the answer sent after it counts.
    terminal.push(test::ssiFrameOf(QJsonObject{{"method", "Status"}, {"params", QJsonObject{{"stale", true}}}}));
    // The stale frame must reach the link while nothing waits; pushed together with the next
    // request it would test something else.
    settle();
    terminal.script(FakeSsiTerminal::answer(QJsonObject{{"method", "Status"}, {"params", QJsonObject{{"fresh", true}}}}));
    advance(SsiQueue::kGapMs);
    auto second = start(*link, request("Status"));
    pumpUntil([&] { return second.done(); }, "second answer");
    ASSERT_FALSE(second.failure());
    // The stale answer has no "fresh" key and would read as false here.
    EXPECT_TRUE(second.answer()["params"]["fresh"].toBool());
}

TEST_F(SsiLinkTest, OneRequestAtATimeAtLeast250msApart) {
    // One reaction serves one request: A meets the silence, and B later gets the terminal's
    // ordinary answer.
    terminal.script(FakeSsiTerminal::silence());
    auto a = start(*link, request("A"));
    auto b = start(*link, request("B"));
    pumpUntil([&] { return terminal.payloads().size() == 1; }, "first request");
    settle();
    EXPECT_EQ(terminal.payloads().size(), 1) << "the second went while the first waited";

    terminal.push(test::ssiFrameOf(QJsonObject{{"method", "A"}}));
    pumpUntil([&] { return a.done(); }, "first answer");
    settle();
    EXPECT_EQ(terminal.payloads().size(), 1) << "the second went without the gap";
    // The clock has stood still since A was started, so these 249 ms are all the time that has
    // passed. B must go on the next millisecond.
    advance(SsiQueue::kGapMs - 1);
    EXPECT_EQ(terminal.payloads().size(), 1) << "the second went before 250 ms";
    advance(1);
    pumpUntil([&] { return b.done(); }, "second answer");
    ASSERT_FALSE(b.failure());
    ASSERT_EQ(terminal.requests().size(), 2);
    EXPECT_EQ(terminal.requests()[0]["method"], "A");
    EXPECT_EQ(terminal.requests()[1]["method"], "B");
}

TEST_F(SsiLinkTest, AFailedRequestDoesNotStopTheQueue) {
    terminal.script(FakeSsiTerminal::closeConnection());
    auto a = start(*link, request("A"));
    auto b = start(*link, request("B"));
    pumpUntil([&] { return a.done(); }, "first failure");
    ASSERT_TRUE(a.failure());
    // B is still queued behind the gap after A failed; its turn comes when the clock has moved.
    advance(SsiQueue::kGapMs);
    pumpUntil([&] { return b.done(); }, "second answer");
    ASSERT_FALSE(b.failure());
    // The terminal closed the first connection under A, so B needs one of its own.
    EXPECT_EQ(terminal.connections(), 2);
}

TEST_F(SsiLinkTest, AnswersThroughNoiseAndSplitWrites) {
    const QByteArray good = test::ssiFrameOf(QJsonObject{{"method", "Purchase"}, {"params", QJsonObject{{"ok", true}}}});
    // Carries ok=false for the same method, so taking this frame by mistake would turn the last
    // check red.
    const QByteArray bad = test::ssiFrameBytes(R"({"method":"Purchase","params":{"ok":false}})", 0x00);
    const QByteArray noise = QByteArray::fromHex("00ff02660266");
    // Its JSON is an array and has no method to match, so the link must pass over it and go on
    // reading.
    const QByteArray array = test::ssiFrameBytes("[1]");
    // The good frame is cut into its first 4 bytes, the next 10 and the rest from byte 14, so it
    // has to be put together across writes.
    terminal.script(FakeSsiTerminal::bytes({noise + bad.left(7), bad.mid(7) + array + good.left(4), good.mid(4, 10),
                                           good.mid(14)}));
    auto running = start(*link, request("Purchase"));
    pumpUntil([&] { return running.done(); }, "answer");
    ASSERT_FALSE(running.failure());
    EXPECT_TRUE(running.answer()["params"]["ok"].toBool());
}

// A hostile peer: floods of start markers or scrambled bytes before an answer, and frames nobody
// asked for, while the link is idle or while a request waits. The work follows the bytes
// received and each read takes a bounded share of them, so the event loop runs between reads;
// frames nobody waits for are skipped without being parsed; at most the one answer is kept, and
// each request still gets its own answer.
TEST_F(SsiLinkTest, FloodsFromThePeerCostTheirBytesAndAreNotKept) {
    constexpr qsizetype kMegabyte = 1 << 20;
    QByteArray markers;
    while (markers.size() < kMegabyte) markers += QByteArray::fromHex("026601FFFF");
    QByteArray scrambled;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. The
    // multiplication wraps modulo 2^32, which is defined for an unsigned type.
    quint32 seed = 777;
    while (scrambled.size() < 2 * kMegabyte) {
        seed = seed * 1103515245u + 12345u;
        scrambled += QByteArray::fromHex("026601");
        scrambled.append(char(seed >> 24)).append(char(seed >> 16));
        // The bound is worked out anew on each pass from a seed the body has just changed, so the
        // length is not settled at the start. It is at most 96 bytes, the largest remainder of 97.
        for (int i = 0; i < int((seed >> 8) % 97); ++i) {
            seed = seed * 1103515245u + 12345u;
            scrambled.append(char(seed >> 16));
        }
    }
    // A frame's length of plain bytes after a flood lets every claim made inside it fail.
    const QByteArray settleBytes(kSsiMaxPayload + 6, 'x');
    // Repeats one whole frame of a little over 60000 bytes, more than 1100 times, until 64 MB is
    // reached. The stream ends on a frame boundary and so needs no settleBytes behind it.
    const auto unasked = [&](const char* method) {
        const QByteArray one =
            test::ssiFrameOf(QJsonObject{{"method", method}, {"params", QJsonObject{{"pad", QString(60000, 'p')}}}});
        QByteArray all;
        all.reserve(64 * kMegabyte + one.size());
        while (all.size() < 64 * kMegabyte) all += one;
        return all;
    };
    struct Row {
        const char* name;
        QByteArray flood;
        bool whileWaiting;  // else the link is idle
    };
    const Row rows[] = {
        {"1 MB of start markers before the answer", markers + settleBytes, true},
        {"2 MB of scrambled frames before the answer", scrambled + settleBytes, true},
        {"64 MB of unasked frames while idle", unasked("Purchase"), false},
        {"64 MB of another method's answers while a request waits", unasked("GetStatus"), true},
    };
    // Numbers the answers, so that one left over from an earlier row is told from this row's own.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++n;
        advance(SsiQueue::kGapMs);
        // Empty through the flood of the idle row, whose request starts only afterwards.
        std::optional<LinkRunning> running;
        if (row.whileWaiting) {
            // Payloads add up over the rows, so the count is taken before the request and the wait
            // is for one more.
            const qsizetype asked = terminal.payloads().size();
            terminal.script(FakeSsiTerminal::silence());
            running = start(*link, request("Purchase"));
            pumpUntil([&] { return terminal.payloads().size() == asked + 1; }, "request");
        }
        // The idle row makes no request before its flood and relies on the connection an earlier
        // row opened, so it cannot stand first in the table.
        ASSERT_TRUE(link->isOpen());
        // The reader's counters run on for the life of the link, so each row measures differences.
        const qint64 receivedBefore = link->frameReader().received();
        const qint64 examinedBefore = link->frameReader().examined();
        const qint64 parsedBefore = link->frameReader().parsed();
        terminal.push(row.flood);
        qsizetype mostKept = 0;
        pumpUntil(
            [&] {
                // Sampled on each turn of the loop, because a pile that grew and was dropped again
                // would not show at the end.
                mostKept = std::max(mostKept, link->keptMessages());
                return link->frameReader().received() - receivedBefore >= row.flood.size();
            },
            "the flood read", 120000);
        EXPECT_LE(mostKept, 1) << "unasked frames were kept";
        const qint64 received = link->frameReader().received() - receivedBefore;
        // Holds the work in proportion to the bytes. The first row has some 210,000 markers in 1
        // MB; scanning ahead a frame's length again from each would go far beyond four looks per
        // byte.
        EXPECT_LE(link->frameReader().examined() - examinedBefore, 4 * received) << "for " << received << " bytes";
        EXPECT_LE(link->mostReadAtOnce(), SsiLinkTcp::kReadBytes);
        // Checked for the idle link alone: while a request waits, a frame's method has to be read
        // to tell whether it is the answer.
        if (!row.whileWaiting) {
            EXPECT_EQ(link->frameReader().parsed() - parsedBefore, 0) << "frames nobody awaited were parsed";
        }

        const QJsonObject own{{"method", "Purchase"}, {"params", QJsonObject{{"n", n}}}};
        if (row.whileWaiting) {
            // The request has waited since before the flood. The fake clock did not move
            // meanwhile, so its time limit cannot run out however long the reading took.
            terminal.push(test::ssiFrameOf(own));
        } else {
            terminal.script(FakeSsiTerminal::answer(own));
            running = start(*link, request("Purchase"));
        }
        pumpUntil([&] { return running->done(); }, "answer after the flood");
        ASSERT_FALSE(running->failure());
        EXPECT_EQ(running->answer()["params"]["n"].toInt(), n);
    }
}

TEST_F(SsiLinkTest, CardDataNeverReachesTheLog) {
    test::LogCapture log;
    terminal.script(FakeSsiTerminal::answer(test::approvalWithTestCard(QStringLiteral("Purchase"))));
    auto running = start(*link, request("Purchase"));
    pumpUntil([&] { return running.done(); }, "approval");
    ASSERT_FALSE(running.failure());
    // The caller gets the card in full; the log only its last digits.
    EXPECT_EQ(running.answer()["params"]["pan"], test::TestCard::pan);
    const QString all = log.lines().join('\n');
    // Shows that the answer was logged at all; on an empty log the checks below would pass without
    // proving anything.
    EXPECT_TRUE(all.contains("****3333")) << all.toStdString();
    for (const char* secret : {test::TestCard::pan, test::TestCard::holder, test::TestCard::expiry, "%B0000",
                               "TEST TERMINAL"})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret;
}

// ---- Failures ----------------------------------------------------------------------------------

TEST_F(SsiLinkTest, RefusedPortAndUnreachableAddress) {
    // Stays in scope for the whole table, because the third row connects to its port.
    const test::SilentPort silent;
    struct Row {
        const char* name;
        QString host;
        int port;
        SsiFailure kind;
        bool timesOut;  // only the link's own clock ends the wait
    };
    const Row rows[] = {
        {"freed port refuses", QStringLiteral("127.0.0.1"), test::freedPort(), SsiFailure::portClosed, false},
        {"empty host", QString(), 3000, SsiFailure::noAnswer, false},
        {"no answer within 5 s", QStringLiteral("127.0.0.1"), silent.port(), SsiFailure::noAnswer, true},
        {"port out of range", QStringLiteral("127.0.0.1"), 70000, SsiFailure::noAnswer, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a link of its own; the fixture's link takes no part here.
        auto other = makeSsiLink(row.host, row.port);
        auto running = start(*other, request("Purchase"));
        if (row.timesOut) {
            // One millisecond before the connect limit the request must still be waiting. The
            // other rows fail without the clock moving.
            advance(SsiLinkTcp::kConnectTimeoutMs - 1);
            EXPECT_FALSE(running.done());
            advance(1);
        }
        pumpUntil([&] { return running.done(); }, row.name);
        const auto failure = running.failure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), row.kind) << failure->text().toStdString();
        // Tells the caller that the request never left. SsiTerminal then reports a plain failure
        // and not an unknown outcome.
        EXPECT_TRUE(failure->beforeSending());
        // For the empty host the text begins with ":3000", as nothing stands before the colon.
        EXPECT_TRUE(failure->text().startsWith(row.host + ':' + QString::number(row.port) + " не отвечает ("))
            << failure->text().toStdString();
        EXPECT_EQ(QString::fromStdString(failure->what()), "SSI: нет связи — " + failure->text());
        // Compares both ways: the rows that do not time out must not claim that they did.
        EXPECT_EQ(failure->text().endsWith("(connection timed out)"), row.timesOut) << failure->text().toStdString();
        EXPECT_FALSE(other->isOpen());
    }
}

TEST_F(SsiLinkTest, FailuresAfterConnectingCloseTheLink) {
    struct Row {
        const char* name;
        FakeSsiTerminal::Reaction reaction;
        OrderedJson request;
        std::function<void(SsiLinkTest&, SsiLinkTcp&)> then;  // what happens while the request waits
        SsiFailure kind;
        QString text;
        bool reachedTerminal;
    };
    const auto nothing = [](SsiLinkTest&, SsiLinkTcp&) {};
    // In the last row the JSON around the x's takes 33 bytes, so the payload comes to 65536 bytes,
    // the size its message names. It is refused before any of it reaches the terminal.
    const Row rows[] = {
        {"silent terminal", FakeSsiTerminal::silence(), request("Purchase"),
         [](SsiLinkTest& t, SsiLinkTcp&) {
             // Lands exactly on the default limit of 20 s, the number the expected text carries.
             t.advance(19999);
             t.advance(1);
         },
         SsiFailure::silent, QStringLiteral("нет ответа на Purchase за 20 с"), true},
        {"closed while waiting, at once", FakeSsiTerminal::closeConnection(), request("Purchase"), nothing,
         SsiFailure::cutOff, QStringLiteral("терминал закрыл соединение"), true},
        {"closed by the till while waiting", FakeSsiTerminal::silence(), request("Purchase"),
         [](SsiLinkTest&, SsiLinkTcp& link) { test::runVoid(link.close()); }, SsiFailure::cutOff,
         QStringLiteral("терминал закрыл соединение"), true},
        {"oversized request", FakeSsiTerminal::silence(),
         OrderedJson::object({{"method", "Purchase"}, {"params", QString(65536 - 33, 'x')}}), nothing,
         SsiFailure::other, QStringLiteral("запрос не ушёл (SSI: данные кадра длиннее 64 КБ (65536))"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        advance(SsiQueue::kGapMs);
        const qsizetype before = terminal.payloads().size();
        // The oversized request never consumes a reaction. A silence scripted for it would be left
        // over and meet the Status request at the end.
        if (row.reachedTerminal) terminal.script(row.reaction);
        auto running = start(*link, row.request);
        // The request has to be with the terminal before then() closes the link or moves the
        // clock, or the failure would be of another kind.
        if (row.reachedTerminal) pumpUntil([&] { return terminal.payloads().size() == before + 1; }, "request");
        settle();
        row.then(*this, *link);
        pumpUntil([&] { return running.done(); }, row.name);
        const auto failure = running.failure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), row.kind);
        EXPECT_EQ(failure->text().toStdString(), row.text.toStdString());
        // Holds for the oversized request too, although the terminal never saw it: by then the
        // link had connected.
        EXPECT_FALSE(failure->beforeSending());
        EXPECT_FALSE(link->isOpen());
        // The terminal learns of the closing through its own socket event, some turns after the
        // link reports itself closed.
        pumpUntil([&] { return !terminal.clientConnected(); }, "connection closed");
        EXPECT_EQ(terminal.payloads().size(), before + (row.reachedTerminal ? 1 : 0));
    }
    // The next request opens a new connection.
    advance(SsiQueue::kGapMs);
    const int connections = terminal.connections();
    auto running = start(*link, request("Status"));
    pumpUntil([&] { return running.done(); }, "answer after the failures");
    EXPECT_FALSE(running.failure());
    EXPECT_EQ(terminal.connections(), connections + 1);
}

TEST_F(SsiLinkTest, ALinkDestroyedUnderAWaitingRequestEndsItAsCut) {
    terminal.script(FakeSsiTerminal::silence());
    auto waiting = start(*link, request("Purchase"));
    auto queued = start(*link, request("Status"));
    pumpUntil([&] { return terminal.payloads().size() == 1; }, "request");
    // Goes while one request waits for its answer and another is queued behind it. Both coroutines
    // must end with a failure; neither may hang.
    link.reset();
    pumpUntil([&] { return waiting.done(); }, "waiting request");
    ASSERT_TRUE(waiting.failure());
    EXPECT_EQ(waiting.failure()->kind(), SsiFailure::cutOff);
    // The queued request gets its turn only now, after the link is gone, and must end without
    // being sent.
    advance(SsiQueue::kGapMs);
    pumpUntil([&] { return queued.done(); }, "queued request");
    ASSERT_TRUE(queued.failure());
    EXPECT_EQ(queued.failure()->kind(), SsiFailure::cutOff);
    EXPECT_EQ(terminal.payloads().size(), 1);
}

TEST_F(SsiLinkTest, SilenceEndsOnTheClockNotBefore) {
    terminal.script(FakeSsiTerminal::silence());
    auto running = start(*link, request("Status"), std::chrono::seconds(3));
    pumpUntil([&] { return terminal.payloads().size() == 1; }, "request");
    // The clock has not moved since the start, so the limit of 3 s has its last millisecond left
    // after this step.
    advance(2999);
    EXPECT_FALSE(running.done());
    advance(1);
    pumpUntil([&] { return running.done(); }, "time-out");
    ASSERT_TRUE(running.failure());
    EXPECT_EQ(running.failure()->text(), QStringLiteral("нет ответа на Status за 3 с"));
}

}  // namespace
}  // namespace quenla
