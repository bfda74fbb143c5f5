/*
 * Guards the bytes of the sample print jobs: each is built, compared with its stored file, and its
 * text dump compared with the stored dump. The same check is then made through the two
 * command-line programs, so that they and the linked code cannot drift apart.
 */
#include "escpos_dump.h"
#include "printout_samples.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

// QUENLA_REWRITE_GOLDEN=1 rewrites the golden files (NAME.bin) and their review dumps
// (NAME.txt, as escpos_dump prints them) from the current code.
namespace quenla::tools {
namespace {

// A missing file and an empty one both give an empty array, so the caller has to check for that.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT needs it; a failure leaves this function, not the test that called
// it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(PrintoutSamples, EqualTheirGoldenFiles) {
    useSampleSetting();
    // Unset, or not a number, reads as 0 and leaves the files alone.
    const bool rewrite = qEnvironmentVariableIntValue("QUENLA_REWRITE_GOLDEN") == 1;
    for (const QString& name : sampleNames()) {
        SCOPED_TRACE(name.toStdString());
        const QString base = QStringLiteral(QUENLA_GOLDEN_DIR "/") + name;
        const QByteArray built = buildSample(name);
        if (rewrite) {
            writeFile(base + QStringLiteral(".bin"), built);
            writeFile(base + QStringLiteral(".txt"), dumpJob(built).toUtf8());
        }
        // Read back after a rewrite too, so a rewriting run still checks what it stored.
        const QByteArray golden = readFile(base + QStringLiteral(".bin"));
        ASSERT_FALSE(golden.isEmpty()) << "missing " << qPrintable(base) << ".bin";
        EXPECT_EQ(built, golden) << "now:\n" << qPrintable(dumpJob(built)) << "golden:\n" << qPrintable(dumpJob(golden));
        // The review dump beside it belongs to the same bytes.
        EXPECT_EQ(QString::fromUtf8(readFile(base + QStringLiteral(".txt"))), dumpJob(golden));
    }
}

// A code of -1 stands for a crash, a failed start or a run over 60 seconds.
struct Ran {
    int code = -1;
    QByteArray out;
};

Ran runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

TEST(PrintoutSamples, ProgramsWriteTheSameBytesAndDumps) {
    const QString golden = QStringLiteral(QUENLA_GOLDEN_DIR "/line-control");
    const Ran list = runProgram(QStringLiteral(QUENLA_PRINTOUT_SAMPLES), {QStringLiteral("--list")});
    EXPECT_EQ(list.code, 0);
    // Order counts as well as content; the empty part after the last line break is skipped.
    EXPECT_EQ(QString::fromUtf8(list.out).split(u'\n', Qt::SkipEmptyParts), sampleNames());
    const Ran sample = runProgram(QStringLiteral(QUENLA_PRINTOUT_SAMPLES), {QStringLiteral("line-control")});
    EXPECT_EQ(sample.code, 0);
    EXPECT_EQ(sample.out, readFile(golden + QStringLiteral(".bin")));
    const Ran dump = runProgram(QStringLiteral(QUENLA_ESCPOS_DUMP), {golden + QStringLiteral(".bin")});
    EXPECT_EQ(dump.code, 0);
    EXPECT_EQ(dump.out, readFile(golden + QStringLiteral(".txt")));
    EXPECT_NE(runProgram(QStringLiteral(QUENLA_PRINTOUT_SAMPLES), {QStringLiteral("no-such")}).code, 0);
}

TEST(PrintoutSamples, UnknownNameIsRefused) { EXPECT_THROW(buildSample(QStringLiteral("no-such")), std::invalid_argument); }

}  // namespace
}  // namespace quenla::tools
