/*
 * Checks serial output on real pseudo-terminals: the code under test writes to one end, and the
 * test reads what comes out of the other. The port object is driven inside this process, with its
 * pauses on a fake clock, while printer_cli runs as a process of its own; the last test looks at
 * error codes alone. Bytes cross the relay in real time, so reading has to sleep and also let
 * pending work run.
 */
#include "services/printing/qt_serial_port_link.h"
#include "services/printing/windows_serial_port_instance.h"
#include "support/task_result.h"
#include "pool_rig.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace quenla {
namespace {

using test::driveUntil;

// Two pseudo-terminals joined by socat: the till writes to one end, the test reads the other.
class PtyPairTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        ASSERT_FALSE(socat.isEmpty()) << "socat is missing: run scripts/setup";
        tillEnd = dir.filePath(QStringLiteral("till"));
        printerEnd = dir.filePath(QStringLiteral("printer"));
        // raw and echo=0 keep the terminals from changing bytes or sending them back; link= gives
        // each one a known path.
        relay.start(socat, {QStringLiteral("pty,raw,echo=0,link=") + tillEnd, QStringLiteral("pty,raw,echo=0,link=") + printerEnd});
        ASSERT_TRUE(relay.waitForStarted(10000));
        // A started socat has not necessarily made its links yet, so wait for both.
        QDeadlineTimer deadline(10000);
        while (!(QFileInfo::exists(tillEnd) && QFileInfo::exists(printerEnd)) && !deadline.hasExpired()) QThread::msleep(10);
        ASSERT_TRUE(QFileInfo::exists(tillEnd) && QFileInfo::exists(printerEnd));
        // O_NOCTTY keeps this terminal from becoming the test's controlling one.
        reader = ::open(QFile::encodeName(printerEnd).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
        ASSERT_GE(reader, 0);
    }
    void TearDown() override {
        if (reader >= 0) ::close(reader);
        relay.kill();
        relay.waitForFinished(10000);
    }

    // Reads what reached the printer's end until it holds at least count bytes (or 5 s passed),
    // then a little longer, so that bytes which should not be there yet would show.
    QByteArray readAtLeast(qsizetype count) {
        QDeadlineTimer deadline(5000);
        // received is never cleared, so count is the total since the start of the test, not the
        // number of new bytes.
        while (received.size() < count && !deadline.hasExpired()) {
            drain();
            test::letRun();
            QThread::msleep(5);
        }
        QThread::msleep(100);
        test::letRun();
        drain();
        return received;
    }
    void drain() {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(reader, buffer, sizeof buffer)) > 0) received.append(buffer, n);
    }

    QTemporaryDir dir;
    QProcess relay;
    QString tillEnd;
    QString printerEnd;
    int reader = -1;
    QByteArray received;
};

TEST_F(PtyPairTest, ThirteenHundredBytesGoAs512And512And276FiftyMillisecondsApart) {
    test::FakeClock clock;
    WindowsSerialPortInstance port(tillEnd, std::make_unique<QtSerialPortLink>());
    const test::Got<bool> opened = test::run(port.connect());
    ASSERT_FALSE(opened.error);
    ASSERT_TRUE(opened.value.value_or(false));

    QByteArray data(1300, Qt::Uninitialized);
    // 251 does not divide 512, so the blocks differ: byte 512 is 10, not 0 again, and a swapped or
    // repeated block would show.
    for (int i = 0; i < data.size(); ++i) data[i] = char(i % 251);
    // Started, not run to its end: the write waits for the fake clock between blocks.
    auto written = test::started(port.write(data));
    EXPECT_EQ(readAtLeast(512).size(), 512);
    // One millisecond short of the pause nothing new may come; the next one releases the second
    // block (1024 in all), and 50 more the last 276.
    clock.advance(49);
    EXPECT_EQ(readAtLeast(512).size(), 512);
    clock.advance(1);
    EXPECT_EQ(readAtLeast(1024).size(), 1024);
    clock.advance(50);
    EXPECT_EQ(readAtLeast(1300).size(), 1300);
    ASSERT_TRUE(driveUntil(clock, [&] { return written->has_value(); }, 1000));
    EXPECT_TRUE(written->value());
    EXPECT_EQ(received, data);

    port.disconnect();
    EXPECT_FALSE(port.isOpen());
    // A closed port answers false; value_or(true) makes a missing answer fail as well.
    EXPECT_FALSE(test::run(port.write("x")).value.value_or(true));
}

TEST_F(PtyPairTest, PrinterCliWritesAFileThroughTheLink) {
    const QString file = dir.filePath(QStringLiteral("receipt.bin"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(700, 'r'));
    // Flushes the bytes before the other process opens the file.
    out.close();
    QProcess cli;
    cli.start(QStringLiteral(PRINTER_CLI_PROGRAM), {QStringLiteral("send"), QStringLiteral("--serial"), tillEnd, file});
    ASSERT_TRUE(cli.waitForStarted(10000));
    EXPECT_EQ(readAtLeast(700), QByteArray(700, 'r'));
    // It may have ended while the bytes were read.
    ASSERT_TRUE(cli.state() == QProcess::NotRunning || cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0);

    // A port that does not exist: the error and its code.
    QProcess missing;
    missing.start(QStringLiteral(PRINTER_CLI_PROGRAM),
                  {QStringLiteral("send"), QStringLiteral("--serial"), dir.filePath(QStringLiteral("none")), file});
    ASSERT_TRUE(missing.waitForFinished(30000));
    // The exit code is 1, a failed print; the 2 in the message is the port's error.
    EXPECT_EQ(missing.exitCode(), 1);
    EXPECT_TRUE(missing.readAllStandardError().contains("error code is 2"));
}

TEST(QtSerialPortLink, OpenErrorsCarryTheWindowsCodes) {
    QtSerialPortLink link;
    const test::Got<bool> opened = test::run(link.open(QStringLiteral("/dev/ttyS999")));
    // Must stop here if there is no error: rethrowing a null exception_ptr is undefined.
    ASSERT_TRUE(opened.error);
    try {
        std::rethrow_exception(opened.error);
    } catch (const SerialPortError& e) {
        EXPECT_STREQ(e.what(), "Open port failed, error code is 2");
    }
    // The Windows system codes for access denied (5), file not found (2), semaphore timeout (121)
    // and operation aborted (995).
    EXPECT_EQ(QtSerialPortLink::codeOf(QSerialPort::PermissionError), 5u);
    EXPECT_EQ(QtSerialPortLink::codeOf(QSerialPort::DeviceNotFoundError), 2u);
    EXPECT_EQ(QtSerialPortLink::codeOf(QSerialPort::TimeoutError), 121u);
    EXPECT_EQ(QtSerialPortLink::codeOf(QSerialPort::ResourceError), 995u);
}

}  // namespace
}  // namespace quenla
