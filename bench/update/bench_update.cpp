// bench_update: a 100 MB update archive downloaded from the demo back office on loopback and
// its SHA-256 taken while it streams, against `sha256sum` of the same file read from disk.
// Prints rows for scripts/bench; --quick measures each once.
#include "services/update/install_update.h"
#include "support/backoffice_process.h"
#include "support/rows.h"
#include "support/task_result.h"
#include "support/program_end.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Sorts its own copy, so the caller's order stays. With five values it returns index 2, the middle
// one; with one it returns index 0. An even count gives the upper of the two middle values, and
// the list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const bool quick = application.arguments().contains(QStringLiteral("--quick"));
    const int rounds = quick ? 1 : 5;
    constexpr int kSize = 100 * 1024 * 1024;

    quenla::test::BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks")});
    // Exit code 2 means the setup failed before anything was timed; 1, further down, means a timed
    // step failed or gave another digest.
    if (!backoffice.start()) {
        std::fprintf(stderr, "bench_update: the demo back office did not start\n%s\n", qPrintable(backoffice.output()));
        return 2;
    }
    // Both timed steps are checked against the digest in this reply. A reply without one gives an
    // empty string, which ends the run below.
    const QString expected = backoffice.hook("POST", QStringLiteral("updates"), QJsonObject{{"size", kSize}}).value("sha256").toString();
    if (expected.isEmpty()) {
        std::fprintf(stderr, "bench_update: no archive\n");
        return 2;
    }
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("quenla-pos-2.zip"));
    const QUrl url = quenla::archiveUrl(QUrl(backoffice.baseUrl().toString() + QStringLiteral("/updates/")), 2);

    std::vector<double> own;
    std::vector<double> floor;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        const auto got = quenla::test::run(quenla::downloadFile(url, target, {}, 60000));
        // Taken before the digest is compared, so the comparison is not counted; dividing
        // nanoseconds by 1e6 keeps fractions of a millisecond.
        own.push_back(clock.nsecsElapsed() / 1e6);
        if (!got.value || *got.value != expected) {
            std::fprintf(stderr, "bench_update: the download failed or its digest differs\n");
            return 1;
        }
        QProcess sum;
        // Restarted before the launch, so the floor includes starting the process.
        clock.restart();
        sum.start(QStringLiteral("sha256sum"), {target});
        // sha256sum prints the digest and then the file name, so only the start of the output can
        // match.
        if (!sum.waitForFinished(60000) || !sum.readAllStandardOutput().startsWith(expected.toLatin1())) {
            std::fprintf(stderr, "bench_update: sha256sum failed\n");
            return 1;
        }
        floor.push_back(clock.nsecsElapsed() / 1e6);
    }
    quenla::bench::printRow("update archive of 100 MB: download and digest", median(own), median(floor), "ms");
    return quenla::bench::endProgram("bench_update", 0);
}
