/*
 * Runs a fake printer and printer_cli as separate processes and judges them by exit codes,
 * standard output and the files left in a temporary folder. The fixture starts the fake printer,
 * learns its port from the first line it prints and keeps host:port in one string that the tests
 * pass to the client. Job files can appear after the client has exited, so the tests wait for them
 * before reading. One QProcess object serves a printer's restarts, so the old process must have
 * ended before the next start.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// fake_printer started on a loopback address with a free port; stopped with the fixture.
class PrinterToolsTest : public ::testing::Test {
protected:
    void SetUp() override { startPrinter(QStringLiteral("0")); }

    // Starts the fixture's printer on 127.0.0.2 (port "0": a free one) saving into dir/jobs.
    void startPrinter(const QString& port) {
        printer.setProgram(QStringLiteral(FAKE_PRINTER_PROGRAM));
        printer.setArguments({"--host", "127.0.0.2", "--port", port, "--out", dir.filePath("jobs")});
        printer.start();
        // A failed ASSERT leaves only this helper; when the call came from SetUp, gtest then skips
        // the test body.
        ASSERT_TRUE(printer.waitForStarted(10000));
        // The line may arrive in pieces, so output is gathered up to a newline. The loop also ends
        // after 10 s of silence or when the process dies, and then the match below fails and shows
        // what was said.
        QByteArray said;
        while (!said.contains('\n') && printer.waitForReadyRead(10000)) said += printer.readAllStandardOutput();
        const auto match = QRegularExpression(QStringLiteral("^listening on (127\\.0\\.0\\.2):(\\d+)\\n$"))
                               .match(QString::fromUtf8(said));
        ASSERT_TRUE(match.hasMatch()) << said.toStdString();
        address = match.captured(1) + u':' + match.captured(2);
        // networkTarget keeps port 10000 but swaps 20000 for 9100, so a free port picked too high
        // would send a print to the wrong place.
        EXPECT_LE(match.captured(2).toInt(), 10000);
    }

    // Waits for a job file of the printer's folder.
    bool jobFileAppears(const QString& name) {
        const QString path = QDir(dir.filePath("jobs")).filePath(name);
        // Up to 200 waits of 50 ms, about 10 s. The wait for output serves as a sleep that ends
        // early when the printer prints something; if the printer is not running it returns at
        // once.
        for (int i = 0; i < 200 && !QFile::exists(path); ++i) printer.waitForReadyRead(50);
        return QFile::exists(path);
    }

    // A file that cannot be opened reads as empty, just like an empty one, so wait for it with
    // jobFileAppears first.
    QByteArray jobFile(const QString& name) {
        QFile file(QDir(dir.filePath("jobs")).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void TearDown() override {
        printer.kill();
        printer.waitForFinished(10000);
    }

    // Runs printer_cli with the arguments; gives its exit code.
    int cli(const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(PRINTER_CLI_PROGRAM), arguments);
        // EXPECT, because ASSERT returns without a value and cannot stand in a function that
        // returns int.
        EXPECT_TRUE(process.waitForFinished(60000));
        // A crash becomes -1, which no test here expects, so it cannot pass for one of the exit
        // codes 0, 1 or 2.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Each call overwrites the same receipt.bin, so use the path before calling again. The bytes
    // are flushed when file is destroyed on return.
    QString fileWith(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("receipt.bin"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Declared before printer and so destroyed after it: the folder goes once the process object
    // is gone.
    QTemporaryDir dir;
    QProcess printer;
    QString address;
};

TEST_F(PrinterToolsTest, AFileSentThroughThePoolBecomesOneJobFile) {
    QByteArray bytes(3000, 'r');
    // The literal holds no zero byte, so all three bytes are taken: 3003 bytes are sent, and 3005
    // are expected with the reset in front.
    bytes.prepend("\x1b\x61\x01");
    EXPECT_EQ(cli({"send", "--network", address, fileWith(bytes)}), 0);
    // The job file is written when the connection ends, just after printer_cli has closed it.
    QFile job(QDir(dir.filePath("jobs")).filePath("job-1.bin"));
    for (int i = 0; i < 100 && !job.exists(); ++i) printer.waitForReadyRead(50);
    ASSERT_TRUE(job.open(QIODevice::ReadOnly));
    EXPECT_EQ(job.readAll(), QByteArray("\x1b\x40", 2) + bytes);
    // The reachability check sent nothing, so it left no file.
    EXPECT_FALSE(QFile::exists(QDir(dir.filePath("jobs")).filePath("job-2.bin")));
}

// A printer started again on a folder that holds jobs keeps them and numbers its new jobs after
// the highest one there; files that are no job are left alone and do not count.
TEST_F(PrinterToolsTest, APrinterStartedAgainKeepsTheJobsOfItsFolderAndNumbersNewOnesAfterThem) {
    struct Case {
        const char* name;
        QStringList before;  // files put into the folder before the printer starts again
        QString next;        // the job file of the next job
    };
    // Each case already has job-1 from the first run. With 3 and 7 added the highest is 7, so the
    // next is 8; in the last case none of the four names counts, so 2 follows 1.
    const Case cases[] = {
        {"the folder of its last run", {}, "job-2.bin"},
        {"a gap in the numbers", {"job-3.bin", "job-3.txt", "job-7.bin"}, "job-8.bin"},
        {"files that are no job", {"job-x.bin", "job-9.txt", "notes-12.bin", "job-4.bin.part"}, "job-2.bin"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Emptied before the start, because a starting printer counts on from the jobs it finds;
        // without this the second case would not begin at job-1.
        QDir(dir.filePath("jobs")).removeRecursively();
        printer.kill();
        printer.waitForFinished(10000);
        startPrinter(QStringLiteral("0"));
        ASSERT_EQ(cli({"send", "--network", address, fileWith("first run")}), 0);
        ASSERT_TRUE(jobFileAppears("job-1.txt"));
        const QByteArray firstBytes = jobFile("job-1.bin");
        const QByteArray firstText = jobFile("job-1.txt");
        ASSERT_TRUE(firstBytes.endsWith("first run"));
        for (const QString& name : k.before) {
            QFile file(QDir(dir.filePath("jobs")).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("left from before " + name.toUtf8());
        }

        const QString port = address.section(u':', 1);
        printer.kill();
        printer.waitForFinished(10000);
        startPrinter(port);
        ASSERT_EQ(cli({"send", "--network", address, fileWith("second run")}), 0);
        ASSERT_TRUE(jobFileAppears(k.next));
        QString text = k.next;
        text.replace(QStringLiteral(".bin"), QStringLiteral(".txt"));
        ASSERT_TRUE(jobFileAppears(text));
        EXPECT_TRUE(jobFile(k.next).endsWith("second run"));
        EXPECT_TRUE(jobFile(text).contains("second run"));
        // What the folder held is kept as it was.
        EXPECT_EQ(jobFile("job-1.bin"), firstBytes);
        EXPECT_EQ(jobFile("job-1.txt"), firstText);
        for (const QString& name : k.before) EXPECT_EQ(jobFile(name), "left from before " + name.toUtf8());
    }
}

TEST_F(PrinterToolsTest, AFailedPrintOrABadCallExitsWithAnError) {
    printer.kill();
    printer.waitForFinished(10000);
    // Nobody listens at the noted address any more, so a well-formed call gives 1. The next two
    // give 2 with the printer just as dead: one lacks --network, the other names a file that does
    // not exist.
    EXPECT_EQ(cli({"send", "--network", address, fileWith("x")}), 1);
    EXPECT_EQ(cli({"send", address, fileWith("x")}), 2);
    EXPECT_EQ(cli({"send", "--network", address, dir.filePath("missing.bin")}), 2);
}

TEST_F(PrinterToolsTest, NetworkScanPrintsEachPrinterFoundInOrder) {
    const QString port = address.section(u':', 1);
    QProcess second;
    second.setProgram(QStringLiteral(FAKE_PRINTER_PROGRAM));
    // The scan takes one port for all hosts, so the second printer shares the first one's port and
    // differs in its loopback address. It gets a job folder of its own.
    second.setArguments({"--host", "127.0.0.1", "--port", port, "--out", dir.filePath("jobs-1")});
    second.start();
    ASSERT_TRUE(second.waitForStarted(10000));
    QByteArray said;
    while (!said.contains('\n') && second.waitForReadyRead(10000)) said += second.readAllStandardOutput();
    ASSERT_TRUE(said.startsWith("listening on 127.0.0.1:")) << said.toStdString();

    QProcess scan;
    scan.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    scan.start(QStringLiteral(PRINTER_CLI_PROGRAM), {"scan-network", "--local-ip", "127.0.0.57", "--port", port});
    ASSERT_TRUE(scan.waitForFinished(60000));
    EXPECT_EQ(scan.exitCode(), 0);
    // The priority host .1 before the swept .2.
    EXPECT_EQ(scan.readAllStandardOutput(), QByteArray("127.0.0.1\n127.0.0.2\n"));
    second.kill();
    second.waitForFinished(10000);
    EXPECT_EQ(cli({"scan-network", "--local-ip", "127.0.0.57"}), 2);
}

TEST_F(PrinterToolsTest, ATestPageThroughThePrinterHolder) {
    EXPECT_EQ(cli({"test-page", "--network", address, "--width", "58"}), 0);
    QFile job(QDir(dir.filePath("jobs")).filePath("job-1.bin"));
    for (int i = 0; i < 100 && !job.exists(); ++i) printer.waitForReadyRead(50);
    ASSERT_TRUE(job.open(QIODevice::ReadOnly));
    const QByteArray page = job.readAll();
    EXPECT_TRUE(page.startsWith(QByteArray("\x1b\x40", 2)));
    EXPECT_TRUE(page.contains("PRINTER TEST PAGE"));
    EXPECT_TRUE(page.contains("Address: " + address.toLatin1()));
    EXPECT_TRUE(page.contains("Type: network"));
    // 58 mm paper: rules of 32 dashes.
    EXPECT_TRUE(page.contains(QByteArray(32, '-') + '\n'));
    // A line of 48 dashes also ends in 32 dashes and a newline, so the check above alone would
    // accept the wider rule.
    EXPECT_FALSE(page.contains(QByteArray(48, '-')));
    // The job's text lies beside its bytes.
    QFile text(QDir(dir.filePath("jobs")).filePath("job-1.txt"));
    for (int i = 0; i < 100 && !text.exists(); ++i) printer.waitForReadyRead(50);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(text.readAll());
    EXPECT_TRUE(lines.contains(QStringLiteral("PRINTER TEST PAGE")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[ESC @]"))) << lines.toStdString();

    // A width that is no number and a call without --network are bad calls (2); a proper call to a
    // stopped printer is a failed print (1).
    EXPECT_EQ(cli({"test-page", "--network", address, "--width", "wide"}), 2);
    EXPECT_EQ(cli({"test-page", address}), 2);
    printer.kill();
    printer.waitForFinished(10000);
    EXPECT_EQ(cli({"test-page", "--network", address}), 1);
}

}  // namespace
