/*
 * Runs a printer connection pool against a fake printer on loopback, with time supplied by a fake
 * clock. A test connects the printer, starts print coroutines and drives the clock until their
 * answers are in. It then compares two views of the same work: the connections and bytes the fake
 * printer recorded, and what the pool reported through its callbacks, log and job queue. The
 * callbacks append to lists in the fixture, so a test sees both a missing report and a doubled
 * one. Started tasks must be driven or given a turn before their answers are read.
 */
#include "services/printing/printer_connection_pool.h"
#include "support/fake_printer.h"
#include "support/log_capture.h"
#include "pool_rig.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::driveUntil;
using test::FakePrinter;
using test::started;

// ESC @, the ESC/POS initialise command. The pool puts it ahead of the payload, so a job arrives
// two bytes longer than the data handed to print().
const QByteArray kInit("\x1b\x40", 2);

// Repeats a run of 23 characters starting at the seed. 1024 is not a multiple of 23 (the remainder
// is 12), so neighbouring pieces start at different characters and a lost, swapped or repeated
// piece breaks the comparison. Different seeds keep the jobs of one test apart.
QByteArray payload(qsizetype size, char seed = 'a') {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char(seed + i % 23);
    return bytes;
}

// A pool on the fake clock with one network printer on a loopback fake printer.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // listening printer.
        ASSERT_TRUE(printer.listen());
        pool.onConnectionChanged = [this](const QString& id, bool connected) { changes << std::pair(id, connected); };
        pool.onJobCompleted = [this](const QString&, const QString& jobId) { completed << jobId; };
        pool.onJobFailed = [this](const QString&, const QString& jobId, const QString& error) {
            failed << std::pair(jobId, error);
        };
    }

    PosPrinterDevice device() const {
        PosPrinterDevice d;
        d.id = QStringLiteral("bar");
        d.name = QStringLiteral("Bar printer");
        d.connectionType = PrinterConnectionType::network;
        d.address = printer.address();
        return d;
    }

    // Opens the connection most tests start from. Running out of the 1000 ms counts as a refusal,
    // because an answer that never came reads as false.
    bool connectPrinter() {
        auto answer = started(pool.connect(device()));
        driveUntil(clock, [&] { return answer->has_value(); }, 1000);
        return answer->value_or(false);
    }

    // Declared first, so the clock exists before the printer and the pool are built and outlives
    // them both.
    test::FakeClock clock;
    FakePrinter printer;
    PrinterConnectionPool pool;
    QList<std::pair<QString, bool>> changes;
    QStringList completed;
    // Pairs of job id and error text; the printer id is dropped, since the fixture has a single
    // printer.
    QList<std::pair<QString, QString>> failed;
};

// ESC @ travels inside the first piece instead of in one of its own: 2 + 2500 = 2502 bytes, cut
// into 1024 + 1024 + 454.
TEST_F(PoolTest, SendsEscAtAndThePayloadIn1024BytePieces50MsApart) {
    ASSERT_TRUE(connectPrinter());
    const QByteArray data = payload(2500);
    auto printed = started(pool.print(QStringLiteral("bar"), data));
    ASSERT_TRUE(driveUntil(clock, [&] { return printed->has_value(); }, 5000));
    EXPECT_TRUE(printed->value());

    ASSERT_EQ(printer.jobs().size(), 1);
    const FakePrinter::Job job = printer.jobs().first();
    EXPECT_EQ(job.bytes, kInit + data);
    ASSERT_EQ(job.pieces.size(), 3);
    EXPECT_EQ(job.pieces[0].bytes.size(), 1024);
    EXPECT_EQ(job.pieces[1].bytes.size(), 1024);
    EXPECT_EQ(job.pieces[2].bytes.size(), 454);
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        const qint64 gap = job.pieces[i - 1].at.msecsTo(job.pieces[i].at);
        // The gap is measured between arrivals at the printer. The lower bound is the pause
        // itself; the upper one leaves 10 ms of slack and still catches a pause that is applied
        // twice.
        EXPECT_GE(gap, 50);
        EXPECT_LT(gap, 60);
    }
    EXPECT_EQ(completed.size(), 1);
    EXPECT_TRUE(pool.getConnection(QStringLiteral("bar"))->jobQueue().isEmpty());
}

// Both prints are started before the clock moves, so the second has to wait in the queue. The
// first job is 1502 bytes and goes out as two pieces, so an interleaved send would show up in the
// byte comparison.
TEST_F(PoolTest, TwoPrintsGoOutInCallOrderOneAfterTheOther) {
    ASSERT_TRUE(connectPrinter());
    const QByteArray first = payload(1500, 'A');
    const QByteArray second = payload(300, 'a');
    auto one = started(pool.print(QStringLiteral("bar"), first));
    auto two = started(pool.print(QStringLiteral("bar"), second));
    ASSERT_TRUE(driveUntil(clock, [&] { return one->has_value() && two->has_value(); }, 5000));
    EXPECT_TRUE(one->value());
    EXPECT_TRUE(two->value());

    const auto jobs = printer.jobs();
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[0].bytes, kInit + first);
    EXPECT_EQ(jobs[1].bytes, kInit + second);
    // The first job ends 500 ms after its last piece; the second starts 100 ms after that.
    EXPECT_GE(jobs[0].pieces.last().at.msecsTo(jobs[1].pieces.first().at), 600);
}

TEST_F(PoolTest, APrinterThatHangsUpGetsThreeStartsThenTheJobFailsAndTheNextOneRuns) {
    ASSERT_TRUE(connectPrinter());
    // Taken after the connect, so the difference checked later counts just the connections made
    // for print jobs.
    const int before = printer.connections();
    printer.hangUpOnNext(3);
    test::LogCapture log;
    auto lost = started(pool.print(QStringLiteral("bar"), payload(100)));
    auto next = started(pool.print(QStringLiteral("bar"), payload(40, 'N')));
    ASSERT_TRUE(driveUntil(clock, [&] { return lost->has_value() && next->has_value(); }, 10000));

    EXPECT_FALSE(lost->value());
    EXPECT_TRUE(next->value());
    // Three starts for the lost job and one for the next. The three failed starts still add up to
    // a single failure report.
    EXPECT_EQ(printer.connections() - before, 4);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().second, QStringLiteral("Print failed"));
    for (const char* attempt : {"(attempt 1/3)", "(attempt 2/3)", "(attempt 3/3)"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(attempt))) << attempt;
    // A connection that was hung up on leaves no entry in jobs(), so the one entry belongs to the
    // second print.
    ASSERT_EQ(printer.jobs().size(), 1);
    EXPECT_EQ(printer.jobs().first().bytes, kInit + payload(40, 'N'));
}

TEST_F(PoolTest, StartsAreHalfASecondApart) {
    ASSERT_TRUE(connectPrinter());
    const int before = printer.connections();
    printer.hangUpOnNext(3);
    auto lost = started(pool.print(QStringLiteral("bar"), payload(10)));
    ASSERT_TRUE(driveUntil(clock, [&] { return printer.connections() - before == 1; }, 1000));
    // The failed start ends at the close delay at the latest; the next comes 500 ms later.
    driveUntil(clock, [] { return false; }, 490);
    // 490 ms is just short of the pause between starts, so a second connection by now would mean
    // the pool retried too soon.
    EXPECT_EQ(printer.connections() - before, 1);
    ASSERT_TRUE(driveUntil(clock, [&] { return lost->has_value(); }, 5000));
    EXPECT_EQ(printer.connections() - before, 3);
}

// Failed starts stay internal as long as a later one succeeds: the caller gets true, and
// onJobFailed is not called for the two that were lost.
TEST_F(PoolTest, TwoFailedStartsThenASuccessPrintsOnce) {
    ASSERT_TRUE(connectPrinter());
    printer.hangUpOnNext(2);
    auto printed = started(pool.print(QStringLiteral("bar"), payload(200)));
    ASSERT_TRUE(driveUntil(clock, [&] { return printed->has_value(); }, 10000));
    EXPECT_TRUE(printed->value());
    EXPECT_EQ(printer.jobs().size(), 1);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(completed.size(), 1);
}

TEST_F(PoolTest, APrinterClosingEarlyFailsThatStart) {
    ASSERT_TRUE(connectPrinter());
    printer.closeAfter(1024);
    test::LogCapture log;
    auto printed = started(pool.print(QStringLiteral("bar"), payload(2500)));
    ASSERT_TRUE(driveUntil(clock, [&] { return printed->has_value(); }, 10000));
    // The first connection took one piece and closed: that start failed, the next printed all.
    EXPECT_TRUE(log.contains(QStringLiteral("failed - Print failed (attempt 1/3)")));
    const auto jobs = printer.jobs();
    ASSERT_EQ(jobs.size(), 2);
    // The whole job would be 2502 bytes. The retry sends it again from the first byte instead of
    // continuing after the piece that got through.
    EXPECT_LT(jobs[0].bytes.size(), 2502);
    EXPECT_EQ(jobs[1].bytes, kInit + payload(2500));
    EXPECT_TRUE(printed->value());
}

// Unlike a printer that closes early, one that stops reading may already have printed what it
// took. The job therefore fails without a second start, since a retry could put a second copy on
// paper.
TEST_F(PoolTest, AStalledPrinterFailsItsJobAtTheWriteDeadlineAndGetsNoCopy) {
    ASSERT_TRUE(connectPrinter());
    const int before = printer.connections();
    // A small receive buffer makes the sender's writes back up soon after the printer stops
    // reading.
    ASSERT_TRUE(printer.limitReceiveBuffer(4096));
    printer.stall();
    // More than the system's buffers hold.
    const QByteArray data = payload(2 * 1024 * 1024);
    auto printed = started(pool.print(QStringLiteral("bar"), data));
    ASSERT_TRUE(driveUntil(clock, [&] { return printed->has_value(); }, 61000, 50));
    EXPECT_FALSE(printed->value());
    // The job ended at the deadline, not at the print's minute, and was not started again: part
    // of it may be on paper.
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().second, QStringLiteral("Print failed unseen or in part; it may have printed"));
    const auto entry = pool.getConnection(QStringLiteral("bar"));
    EXPECT_TRUE(entry->jobQueue().isEmpty());

    printer.resume();
    // The condition never holds, so this simply lets 5 s pass. A late retry or a leftover of the
    // data would now reach the printer, which is reading again.
    driveUntil(clock, [&] { return false; }, 5000, 50);
    EXPECT_EQ(printer.connections() - before, 1);
    EXPECT_LT(printer.bytesReceived(), data.size());
    EXPECT_TRUE(completed.isEmpty());
}

// The same job asked again (a caller's retry) while it waits or prints is not queued a second
// time: the retry waits for it. One that may have printed is not sent again.
TEST_F(PoolTest, ARetryWithTheSameKeyWaitsForThePendingJob) {
    ASSERT_TRUE(connectPrinter());
    const int before = printer.connections();
    auto blocker = started(pool.print(QStringLiteral("bar"), payload(3000, 'B')));
    auto first = started(pool.print(QStringLiteral("bar"), payload(500), QStringLiteral("runner-1")));
    auto again = started(pool.print(QStringLiteral("bar"), payload(500), QStringLiteral("runner-1")));
    test::letRun();
    // Three calls but two queue entries: the blocker and runner-1. The repeated call waits on the
    // existing entry and gets the same answer.
    EXPECT_EQ(pool.getConnection(QStringLiteral("bar"))->jobQueue().size(), 2);
    ASSERT_TRUE(driveUntil(clock, [&] { return blocker->has_value() && first->has_value() && again->has_value(); }, 10000));
    EXPECT_TRUE(first->value());
    EXPECT_TRUE(again->value());
    EXPECT_EQ(printer.connections() - before, 2);
    EXPECT_EQ(completed.size(), 2);

    // Another key is another job.
    auto other = started(pool.print(QStringLiteral("bar"), payload(500), QStringLiteral("runner-2")));
    ASSERT_TRUE(driveUntil(clock, [&] { return other->has_value(); }, 10000));
    EXPECT_TRUE(other->value());
    EXPECT_EQ(printer.connections() - before, 3);

    // A job that may have printed: its key sends nothing more.
    ASSERT_TRUE(printer.limitReceiveBuffer(4096));
    printer.stall();
    auto stalled = started(pool.print(QStringLiteral("bar"), payload(2 * 1024 * 1024), QStringLiteral("runner-3")));
    ASSERT_TRUE(driveUntil(clock, [&] { return stalled->has_value(); }, 61000, 50));
    EXPECT_FALSE(stalled->value());
    const int afterStall = printer.connections();
    // Capture starts after the stalled job has ended, so the message found below must come from
    // the retry.
    test::LogCapture log;
    auto retried = started(pool.print(QStringLiteral("bar"), payload(2 * 1024 * 1024), QStringLiteral("runner-3")));
    test::letRun();
    // The answer is there without the clock being driven: the key is turned away before anything
    // is queued.
    ASSERT_TRUE(retried->has_value());
    EXPECT_FALSE(retried->value());
    EXPECT_TRUE(pool.getConnection(QStringLiteral("bar"))->jobQueue().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("may have printed")));
    driveUntil(clock, [&] { return false; }, 2000, 50);
    EXPECT_EQ(printer.connections(), afterStall);
}

// The printer is never connected here, so the pool has no record for any id. print() answers false
// without waiting for time to pass, and addPrintJob() signals the same refusal with an empty job
// id.
TEST_F(PoolTest, AnUnknownPrinterQueuesNothing) {
    auto printed = started(pool.print(QStringLiteral("nobody"), payload(10)));
    test::letRun();
    ASSERT_TRUE(printed->has_value());
    EXPECT_FALSE(printed->value());
    EXPECT_TRUE(pool.addPrintJob(payload(1), {}, {}, QStringLiteral("nobody")).isEmpty());
    EXPECT_EQ(pool.getConnection(QStringLiteral("nobody")), nullptr);
    EXPECT_EQ(printer.connections(), 0);
}

TEST_F(PoolTest, AClosedPortIsNotReachableAndItsJobFailsAsNotConnected) {
    printer.refuse();
    EXPECT_FALSE(connectPrinter());
    const auto entry = pool.getConnection(QStringLiteral("bar"));
    // A failed connect still leaves a record, which carries the error and lets a later print be
    // queued and fail with its own reason.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->lastError, QStringLiteral("Printer %1 is not reachable").arg(printer.address()));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first(), std::pair(QStringLiteral("bar"), false));

    auto printed = started(pool.print(QStringLiteral("bar"), payload(10)));
    ASSERT_TRUE(driveUntil(clock, [&] { return printed->has_value(); }, 10000));
    EXPECT_FALSE(printed->value());
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().second, QStringLiteral("Printer not connected"));
}

TEST_F(PoolTest, AnotherConnectKeepsTheFirstRecordAndAReconnectComesBeforeTheJob) {
    ASSERT_TRUE(connectPrinter());
    PosPrinterDevice moved = device();
    moved.address = QStringLiteral("127.0.0.1:1");
    auto again = started(pool.connect(moved));
    driveUntil(clock, [&] { return again->has_value(); }, 1000);
    // The record made by the first connect wins. A changed address for a known id is not taken
    // over by connecting again.
    EXPECT_EQ(pool.getConnection(QStringLiteral("bar"))->device.address, printer.address());

    auto down = test::startedVoid(pool.disconnect(QStringLiteral("bar")));
    driveUntil(clock, [&] { return *down; }, 1000);
    EXPECT_FALSE(pool.isConnected(QStringLiteral("bar")));
    auto probe = started(pool.verifyConnection(QStringLiteral("bar")));
    test::letRun();
    // Comparing with an optional tells an answer of false from no answer yet. The probe of a
    // disconnected printer answers without any time passing.
    EXPECT_EQ(*probe, std::optional<bool>(false));

    // disconnect() keeps the record, so print() can reopen the connection by itself; the caller
    // does not have to connect again.
    auto printed = started(pool.print(QStringLiteral("bar"), payload(10)));
    ASSERT_TRUE(driveUntil(clock, [&] { return printed->has_value(); }, 5000));
    EXPECT_TRUE(printed->value());
    EXPECT_TRUE(pool.isConnected(QStringLiteral("bar")));
    auto live = started(pool.verifyConnection(QStringLiteral("bar")));
    ASSERT_TRUE(driveUntil(clock, [&] { return live->has_value(); }, 5000));
    EXPECT_TRUE(live->value());
}

// Nothing is printed, so the idle time runs on from the connect. Five minutes log nothing, and the
// sixth brings the message with the minutes in it.
TEST_F(PoolTest, AnIdlePrinterIsLoggedFromSixMinutesOn) {
    ASSERT_TRUE(connectPrinter());
    test::LogCapture log;
    clock.advance(5 * 60 * 1000);
    EXPECT_FALSE(log.contains(QStringLiteral("idle for")));
    clock.advance(60 * 1000);
    EXPECT_TRUE(log.contains(QStringLiteral("bar idle for 6min")));
}

}  // namespace
}  // namespace quenla
