// Times whole processes: the till to its first frame and to the lock screen with a saved
// institution, against a minimal Qt Quick window started the same way. Prints the median of
// several runs of each as table rows; the lock screen also less the splash's wait as each run
// measured it (a coarse timer, so not exactly its nominal length).
#include "services/storage/local_stores.h"
#include "support/backoffice_process.h"
#include "support/marks.h"
#include "support/rows.h"
#include "support/saved_institution.h"
#include "support/program_end.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

namespace {

using namespace quenla;

// Times count from the start call. An empty optional means the child never printed that mark,
// which run() treats as a failed measure; the two sizes are resident KiB as the child read them.
struct Marks {
    double mainMs = 0;  // when main() began
    std::optional<double> frameMs;
    std::optional<double> lockMs;
    std::optional<double> waitStartMs;  // the splash's wait as it ran
    std::optional<double> waitEndMs;
    double frameKib = 0;
    double lockKib = 0;
};

// Starts the program with the given environment and reads its marks, in ms from the start call.
std::optional<Marks> runOnce(const QString& program, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Taken before start(), so creating the process and loading its libraries count. The children
    // stamp their marks with the same monotonic clock, which is why the two can be subtracted.
    const qint64 startNs = bench::monotonicNs();
    process.start(program, {});
    // The 90 s outlast the children's own 60 s timer, which ends them with code 3, so a child
    // whose event loop still turns is reported by its exit code and not by this timeout.
    if (!process.waitForFinished(90000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // After a timeout the child has to be gone before its error text is collected; for one
        // that has already ended both calls do nothing.
        process.kill();
        process.waitForFinished(3000);
        std::fprintf(stderr, "bench_startup: %s failed (exit %d)\n%s\n", qPrintable(program), process.exitCode(),
                     process.readAllStandardError().constData());
        return std::nullopt;
    }
    Marks marks;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // Skips whatever is not a mark, such as the empty piece after the last newline.
        if (parts.size() != 3) continue;
        // A start at 5,000,000,000 ns and a mark at 5,120,000,000 ns give 120 ms.
        const double ms = double(parts[1].toLongLong() - startNs) / 1e6;
        if (parts[0] == "main") {
            marks.mainMs = ms;
        } else if (parts[0] == "frame" && !marks.frameMs) {
            marks.frameMs = ms;
            marks.frameKib = parts[2].toDouble();
        } else if (parts[0] == "wait-start" && !marks.waitStartMs) {
            marks.waitStartMs = ms;
        } else if (parts[0] == "wait-end" && !marks.waitEndMs) {
            marks.waitEndMs = ms;
        } else if (parts[0] == "lock" && !marks.lockMs) {
            marks.lockMs = ms;
            marks.lockKib = parts[2].toDouble();
        }
    }
    return marks;
}

// Takes a copy because it sorts. {9, 1, 5} gives 5, {1, 4, 2, 3} gives 2.5, and an empty list
// gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Replaces the target as a whole, so nothing an earlier run wrote survives. A failure stops it at
// once and leaves a partial copy.
bool copyFolder(const QString& from, const QString& to) {
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // `from` must have no trailing slash: with "/t/pristine" the entry "/t/pristine/a/b"
        // leaves "/a/b", which already begins with the separator the target needs.
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir()) {
            // QFile::copy makes no folders, so each subfolder is created as the walk meets it.
            if (!QDir().mkpath(target)) return false;
        } else if (!QFile::copy(source, target)) {
            return false;
        }
    }
    return true;
}

// Gives 0 when all rows are printed, 1 when a run lacks a mark, and 2 when the preparation or a
// copy of the stores fails.
int run(int runs, bool warmUp) {
    // Every child gets its own empty profile; this process shares it to prepare the stores.
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // The XDG rules want a runtime folder open to its owner alone, and Qt warns about a wider one.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QList<std::pair<QString, QString>> settings{
        {QStringLiteral("HOME"), home.path()},
        {QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data"))},
        {QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config"))},
        {QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache"))},
        {QStringLiteral("XDG_RUNTIME_DIR"), runtime},
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
        {QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software")},
        {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
    };
    // Set for the children and for this process alike, so that paths worked out here and in the
    // till start from the same temporary profile.
    for (const auto& [name, value] : settings) {
        environment.insert(name, value);
        qputenv(name.toLocal8Bit().constData(), value.toLocal8Bit());
    }
    // The same two names the till program sets. Qt forms application data paths from them, so they
    // are in place before appDataFolder() is called.
    QCoreApplication::setApplicationName(QStringLiteral("Quenla POS"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quenla"));
    const QString dataFolder = appDataFolder();
    const QString pristine = home.filePath(QStringLiteral("pristine"));

    test::BackofficeProcess backoffice;
    if (!backoffice.start()) {
        std::fprintf(stderr, "bench_startup: the demo back office did not start\n%s\n", qPrintable(backoffice.output()));
        return 2;
    }
    try {
        // The returned login is dropped: what the runs need is the stores left in `pristine`.
        bench::prepareSavedInstitution(pristine, backoffice.baseUrl());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_startup: %s\n", error.what());
        return 2;
    }

    const QString folder = QCoreApplication::applicationDirPath();
    const QString till = folder + QStringLiteral("/bench_till_window");
    const QString minimal = folder + QStringLiteral("/bench_minimal_window");
    std::vector<double> tillFrame, tillLock, tillLockLessWait, tillKib, minimalFrame, minimalKib;
    // Pass -1 is the warm-up: it shows as run 0 on stderr and is not recorded. A full measure
    // makes ten passes and keeps nine, so the median is the fifth smallest.
    for (int i = warmUp ? -1 : 0; i < runs; ++i) {
        // Taking turns spreads the machine's noise over both.
        const std::optional<Marks> floor = runOnce(minimal, environment);
        // A till run may write to its stores, so each one starts from a new copy of the untouched
        // folder.
        if (!copyFolder(pristine, dataFolder)) {
            std::fprintf(stderr, "bench_startup: could not copy the saved stores\n");
            return 2;
        }
        const std::optional<Marks> own = runOnce(till, environment);
        // One missing mark ends the whole measure, so a median is never taken over fewer runs than
        // asked for.
        if (!floor || !floor->frameMs || !own || !own->frameMs || !own->lockMs || !own->waitStartMs || !own->waitEndMs) {
            std::fprintf(stderr, "bench_startup: a run reported no frame, no splash wait or no lock screen\n");
            return 1;
        }
        // With the wait from 300 to 1810 ms and the lock screen at 1900 ms, the wait is 1510 ms
        // and 390 ms remain.
        const double wait = *own->waitEndMs - *own->waitStartMs;
        std::fprintf(stderr,
                     "bench_startup: run %d: minimal %.1f ms (main at %.1f), till %.1f ms (main at %.1f), lock %.1f ms, "
                     "splash wait %.1f ms\n",
                     i + 1, *floor->frameMs, floor->mainMs, *own->frameMs, own->mainMs, *own->lockMs, wait);
        if (i < 0) continue;
        minimalFrame.push_back(*floor->frameMs);
        // The minimal window has no lock screen, so its memory is the one read at its first frame.
        minimalKib.push_back(floor->frameKib);
        tillFrame.push_back(*own->frameMs);
        tillLock.push_back(*own->lockMs);
        tillLockLessWait.push_back(*own->lockMs - wait);
        tillKib.push_back(own->lockKib);
    }

    // The one floor for all three time rows, the lock screen's included.
    const double floorMs = median(minimalFrame);
    bench::printRow("start-up to first frame", median(tillFrame), floorMs, "ms");
    bench::printRow("start-up to lock screen", median(tillLock), floorMs, "ms");
    bench::printRow("  the same less the splash's wait", median(tillLockLessWait), floorMs, "ms");
    bench::printRow("resident memory at lock screen", median(tillKib) / 1024, median(minimalKib) / 1024, "MiB");
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const bool quick = application.arguments().contains(QStringLiteral("--quick"));
    // run() returns before endProgram() is entered, so its back office and temporary folder are
    // gone when leftover tasks are counted.
    return quenla::bench::endProgram("bench_startup", run(quick ? 1 : 9, !quick));
}
