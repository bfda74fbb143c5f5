// The update check and the installer: the manifest reader, the replacement script and its
// command line, and the holder against the demo back office's update files on the fake clock.
#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/streaming_http_peer.h"
#include "support/test_paths.h"
#include "support/task_result.h"
#include "support/waits.h"

#include "presentation/providers/update_provider.h"
#include "services/update/available_update.h"
#include "services/update/install_update.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace quenla {
namespace {

using test::BackofficeProcess;
using test::kWaitBoundMs;

// Runs a task on the event loop without waiting for it; `done` turns true at its end.
QCoro::Task<void> inBackground(QCoro::Task<void> task, std::shared_ptr<bool> done) {
    // The task is taken by value, so this coroutine owns it until it ends. Should it throw, the
    // next line is not reached and the flag stays false, so a caller waiting on it runs into its
    // time limit. The flag is shared because a failed assertion may end the test before the task
    // does.
    co_await std::move(task);
    *done = true;
}

// For the manifest reader only the shape counts: 64 lower-case hex digits. The rows below derive
// their upper-case and 63-digit variants from it.
const QString kDigest = QStringLiteral("93ca7e47956146297e76c7f40c365fb48b0adfb4449ed1fa9446046a6fd1c817");

// ---- the manifest

TEST(UpdateManifest, OffersOnlyANewerBuildWithAVersion) {
    // Two kinds of bad field are told apart. A version or build that cannot be read leaves no
    // offer at all, while a bad digest only empties the digest and the offer stands. An upper-case
    // digest is accepted and comes out in lower case.
    const struct Row {
        const char* name;
        QByteArray body;
        // The running build is text and must itself be a whole number: with "12a" or "1.5" even
        // build 13 is not offered, as there is nothing to compare it with.
        const char* ownBuild;
        // An empty `{}` as the last value of a row means that no offer may come out.
        std::optional<AvailableUpdate> offer;
    } rows[] = {
        {"a newer build", R"({"version": "0.2.0", "build_number": 2, "sha256": ")" + kDigest.toLatin1() + R"("})", "1",
         AvailableUpdate{"0.2.0", 2, kDigest}},
        {"the same build", R"({"version": "0.2.0", "build_number": 1, "sha256": ")" + kDigest.toLatin1() + R"("})", "1", {}},
        {"an older build", R"({"version": "0.2.0", "build_number": 0})", "1", {}},
        {"the build as text", R"({"version": "0.2.0", "build_number": "13"})", "12", AvailableUpdate{"0.2.0", 13, {}}},
        {"a build with a fraction", R"({"version": "0.2.0", "build_number": 13.5})", "12", {}},
        {"a build as text with a fraction", R"({"version": "0.2.0", "build_number": "13.0"})", "12", {}},
        {"a build as text with blanks", R"({"version": "0.2.0", "build_number": " 13"})", "12", {}},
        {"no build", R"({"version": "0.2.0"})", "12", {}},
        {"a version number", R"({"version": 13, "build_number": 13})", "12", AvailableUpdate{"13", 13, {}}},
        {"a version with blanks", R"({"version": "  0.2.0 ", "build_number": 13})", "12", AvailableUpdate{"0.2.0", 13, {}}},
        {"an empty version", R"({"version": "", "build_number": 13})", "12", {}},
        {"a blank version", R"({"version": "   ", "build_number": 13})", "12", {}},
        {"no version", R"({"build_number": 13})", "12", {}},
        {"a version that is a list", R"({"version": ["1"], "build_number": 13})", "12", {}},
        {"an upper-case digest", R"({"version": "1", "build_number": 13, "sha256": ")" + kDigest.toUpper().toLatin1() + R"("})",
         "12", AvailableUpdate{"1", 13, kDigest}},
        {"a digest of 63 digits", R"({"version": "1", "build_number": 13, "sha256": ")" + kDigest.left(63).toLatin1() + R"("})",
         "12", AvailableUpdate{"1", 13, {}}},
        {"a digest that is not hex", R"({"version": "1", "build_number": 13, "sha256": ")" + QByteArray(64, 'g') + R"("})", "12",
         AvailableUpdate{"1", 13, {}}},
        {"a digest that is a number", R"({"version": "1", "build_number": 13, "sha256": 5})", "12", AvailableUpdate{"1", 13, {}}},
        {"not JSON", "oops", "12", {}},
        {"a list", R"([{"version": "1", "build_number": 13}])", "12", {}},
        {"a JSON text holding the manifest", R"("{\"version\": \"1\", \"build_number\": 13}")", "12", {}},
        {"a running build that is no integer", R"({"version": "1", "build_number": 13})", "12a", {}},
        {"a running build with a fraction", R"({"version": "1", "build_number": 13})", "1.5", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseUpdateManifest(row.body, QString::fromLatin1(row.ownBuild)), row.offer);
    }
    // A body that came as text (a JSON string value) is decoded first.
    EXPECT_EQ(parseUpdateManifest(QJsonValue(QStringLiteral(R"({"version": "1", "build_number": 13})")), QStringLiteral("12")),
              (AvailableUpdate{"1", 13, {}}));
    // Text is unwrapped in one direction only: a string value holding the manifest gives an offer,
    // while raw bytes that parse to a JSON string give none. A list gives none either way.
    EXPECT_FALSE(parseUpdateManifest(QJsonValue(QJsonArray{1}), QStringLiteral("12")));
}

// Equal offers must also hash alike, or a hash container would treat them as two. A missing digest
// counts as different from one that is present, so an offer that gains or loses its digest is a
// new offer.
TEST(UpdateManifest, OffersDifferInAnyField) {
    const AvailableUpdate offer{"1", 13, kDigest};
    EXPECT_EQ(offer, (AvailableUpdate{"1", 13, kDigest}));
    EXPECT_EQ(qHash(offer), qHash(AvailableUpdate{"1", 13, kDigest}));
    EXPECT_NE(offer, (AvailableUpdate{"1", 13, std::nullopt}));
    EXPECT_NE(offer, (AvailableUpdate{"1", 13, QString(64, u'0')}));
    EXPECT_NE(offer, (AvailableUpdate{"2", 13, kDigest}));
}

TEST(UpdateManifest, TheCheckAddressFollowsTheUpdateServer) {
    // Both spellings of the server, with and without the closing slash, must lead to one address.
    // Plain relative URL resolution would drop the last segment "pos" when the slash is missing.
    EXPECT_EQ(manifestUrl(QStringLiteral("https://updates.example/pos/")), QUrl("https://updates.example/pos/windows/versiya.json"));
    EXPECT_EQ(manifestUrl(QStringLiteral("https://updates.example/pos")), QUrl("https://updates.example/pos/windows/versiya.json"));
    EXPECT_EQ(manifestUrl(QStringLiteral("http://127.0.0.1:8787/updates/")),
              QUrl("http://127.0.0.1:8787/updates/windows/versiya.json"));
    // No server, or plain http beyond this machine: no checks.
    EXPECT_FALSE(manifestUrl(QString()));
    EXPECT_FALSE(manifestUrl(QStringLiteral("http://updates.example/")));
    // The build number travels in the query as `nomer`, so each build has an archive address of
    // its own. The download tests look for the same query with build 2.
    EXPECT_EQ(archiveUrl(QUrl("https://updates.example/pos/"), 13),
              QUrl("https://updates.example/pos/windows/quenla-pos-windows.zip?nomer=13"));
}

// ---- the script and its command line

TEST(UpdateScript, QuotesArePowerShellLiterals) {
    // Inside a PowerShell single-quoted text only quote characters need escaping, and that is done
    // by doubling: O'Brien becomes O''Brien. A typographic quote is doubled as itself, not turned
    // into the plain one, so the path keeps its spelling. Double quotes and dollars stay as they
    // are, since nothing is expanded there.
    const struct Row {
        const char* name;
        QString text;
        QString quoted;
    } rows[] = {
        {"plain", "C:\\Quenla", "'C:\\Quenla'"},
        {"empty", "", "''"},
        {"a single quote", "C:\\Users\\O'Brien", "'C:\\Users\\O''Brien'"},
        // PowerShell ends a single-quoted text at typographic quotes too.
        {"typographic quotes", QString::fromUtf8("O\u2019Neil \u2018x\u201A\u201B"),
         QString::fromUtf8("'O\u2019\u2019Neil \u2018\u2018x\u201A\u201A\u201B\u201B'")},
        {"a double quote and a dollar", "a\"$b", "'a\"$b'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(psLiteral(row.text), row.quoted);
    }
}

// A file that cannot be opened reads as empty, the same as an empty file. Callers that need the
// difference must check for it; the golden test treats empty as missing.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QUENLA_REWRITE_GOLDEN=1 rewrites the golden script from the current code.
TEST(UpdateScript, TheScriptEqualsItsGoldenFile) {
    // The arguments are the archive, the executable, its folder, the process id of the running
    // till and two more paths in the temporary folder. They are fixed Windows paths, so the script
    // text does not depend on the machine the test runs on.
    const QString script = replacementScript(QStringLiteral("C:\\T\\obnovlenie\\quenla-pos-13.zip"), QStringLiteral("C:\\Kasa\\quenla_pos.exe"),
                                        QStringLiteral("C:\\Kasa"), 4242, QStringLiteral("C:\\T\\quenla-prezhnyaya"),
                                        QStringLiteral("C:\\T\\quenla-obnovlenie.log"));
    const QString path = test::sourceDir() + QStringLiteral("/tests/home/update/golden/replacement_script.ps1");
    // The file object lives only in this block, so its data is flushed and closed before the
    // golden file is read back below. A rewriting run compares the script with what it has just
    // written and therefore passes; read the changed golden file before keeping it.
    if (qEnvironmentVariableIntValue("QUENLA_REWRITE_GOLDEN") == 1) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
        file.write(script.toUtf8());
    }
    const QByteArray golden = readAll(path);
    ASSERT_FALSE(golden.isEmpty()) << "missing " << qPrintable(path);
    EXPECT_EQ(script.toStdString(), golden.toStdString());
}

// The script is checked as text, not run: the test finds the first place of each step and compares
// positions. Renaming a variable or changing the indentation in the script can therefore fail this
// test without any change in behaviour.
TEST(UpdateScript, TheScriptRestoresOnlyAWholeBackupAndAlwaysStartsATill) {
    const QString script = replacementScript(QStringLiteral("C:\\T\\obnovlenie\\quenla-pos-13.zip"), QStringLiteral("C:\\Kasa\\quenla_pos.exe"),
                                        QStringLiteral("C:\\Kasa"), 4242, QStringLiteral("C:\\T\\quenla-prezhnyaya"),
                                        QStringLiteral("C:\\T\\quenla-obnovlenie.log"));
    const QStringList lines = script.split(u'\n');
    // Steps that may fail on a locked file or an unwritable log each sit inside a try of their own.
    for (const char* step : {"Start-Transcript", "Stop-Transcript", "Copy-Item -Path (Join-Path $rezerv", "Start-Process",
                             "Remove-Item -LiteralPath $arhiv", "Wait-Process", "Get-Process"}) {
        SCOPED_TRACE(step);
        const qsizetype at = script.indexOf(QLatin1String(step));
        ASSERT_GE(at, 0);
        // The number of line breaks before the step is the index of its line: with two breaks
        // before it, the step stands on lines[2].
        const QString line = lines.at(script.left(at).count(u'\n'));
        const bool sameLine = line.trimmed().startsWith(QStringLiteral("try {"));
        // A step is inside an open try when the nearest "try {" before it comes after the nearest
        // "} catch" before it. Opened at 120 and closed at 80 means inside; opened at 80 and
        // closed at 120 means the block is already over. With no catch before the step, `closed`
        // is -1 and any earlier try will do.
        const qsizetype opened = script.lastIndexOf(QStringLiteral("try {"), at);
        const qsizetype closed = script.lastIndexOf(QStringLiteral("} catch"), at);
        EXPECT_TRUE(sameLine || (opened >= 0 && opened > closed)) << line.toStdString();
    }
    // The till is started after the replacement whatever its end, and again after a rollback.
    const qsizetype replacement = script.indexOf(QStringLiteral("Expand-Archive"));
    // The two calls are told apart by indentation: a line break right before `Start-Till` finds
    // the one at the left margin, four spaces find the one nested in the rollback.
    EXPECT_GT(script.indexOf(QStringLiteral("\nStart-Till\n")), replacement);
    EXPECT_GT(script.indexOf(QStringLiteral("    Start-Till\n")), script.indexOf(QStringLiteral("    Restore-Backup\n  }\n}")));
    // The flag is set after the backup copy and before the archive is unpacked.
    EXPECT_LT(script.indexOf("Copy-Item -LiteralPath $papka"), script.indexOf("$rezervGotov = $true"));
    // Both sides of this order matter. Set before the copy had finished, the flag would let a
    // rollback restore half a backup; set after the unpacking, it would still be unset when the
    // unpacking fails, just when the backup is needed.
    EXPECT_LT(script.indexOf("$rezervGotov = $true"), script.indexOf("Expand-Archive"));

    const QString quoted = replacementScript("C:\\it's\\a.zip", "C:\\it's\\q.exe", "C:\\it's", 1, "C:\\b", "C:\\l");
    EXPECT_TRUE(quoted.contains(QStringLiteral("$arhiv = 'C:\\it''s\\a.zip'\n")));
    EXPECT_TRUE(quoted.contains(QStringLiteral("$papka = 'C:\\it''s'\n")));
    // The doubled form "it''s" does not contain "it's", because a second quote follows the first
    // instead of the s. Finding it would mean that some path went into the script unquoted.
    EXPECT_FALSE(quoted.contains(QStringLiteral("it's")));
}

// `start` takes its first quoted argument for a window title, so an empty title has to stand
// before the program name. `-File` and the script path come last, because PowerShell hands
// whatever follows them to the script as its own arguments.
TEST(UpdateScript, TwelveArgumentsStartTheScriptHidden) {
    EXPECT_EQ(scriptStartArguments(QStringLiteral("C:\\T\\quenla-zamena.ps1")),
              (QStringList{"/c", "start", "\"\"", "/b", "powershell.exe", "-NoProfile", "-ExecutionPolicy", "Bypass",
                           "-WindowStyle", "Hidden", "-File", "C:\\T\\quenla-zamena.ps1"}));
}

// ---- against the demo back office

class RecordingLauncher final : public ProcessLauncher {
public:
    // The program and its arguments are kept as one list, so a test can compare the whole command
    // line at once. An attempt is recorded even when `result` makes it fail.
    bool startDetached(const QString& program, const QStringList& arguments) override {
        started << (QStringList{program} + arguments);
        return result;
    }
    QList<QStringList> started;
    // Set to false, it plays a system that cannot start the process.
    bool result = true;
};

class RecordingExiter final : public Exiter {
public:
    // Only the code is noted and the process goes on, so a test can look at the holder's state
    // after the point where a real till would have ended.
    void exit(int code) override { codes << code; }
    QList<int> codes;
};

class UpdateAgainstBackoffice : public ::testing::Test {
protected:
    // One back office process serves all tests of the suite. It keeps its steering and its request
    // log between them, which is why SetUp resets both before each test.
    static inline BackofficeProcess* backoffice = nullptr;

    static void SetUpTestSuite() {
        backoffice = new BackofficeProcess;
        backoffice->setArguments({QStringLiteral("--test-hooks")});
        ASSERT_TRUE(backoffice->start()) << backoffice->output().toStdString();
    }
    static void TearDownTestSuite() {
        delete backoffice;
        backoffice = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(backoffice);
        steer(QJsonObject{{"reset", true}});
        backoffice->hook("POST", QStringLiteral("requests/clear"));
        ASSERT_TRUE(program.isValid() && temp.isValid());
        exePath = program.filePath(QStringLiteral("quenla_pos"));
    }
    void TearDown() override {
        // The holder goes first, while the rest of the fixture is still whole. Its callbacks use
        // the fixture, and `published` and `fractions` are declared after it, so they would be
        // destroyed before it if it were left to the destructor.
        holder.reset();
        steer(QJsonObject{{"reset", true}});
    }

    // Steering lasts until it is reset or set anew. The answer carries the digest of the archive
    // being served, so tests take the expected value from it; an empty body just asks for that.
    QJsonObject steer(const QJsonObject& body) { return backoffice->hook("POST", QStringLiteral("updates"), body); }
    // The closing slash is part of the base, as in the archive address checked further up.
    QUrl base() const { return QUrl(backoffice->baseUrl().toString() + QStringLiteral("/updates/")); }

    // The paths the till asked for under /updates, in order.
    QStringList asked(const QString& part) const {
        QStringList paths;
        // The logged path includes the query, and `part` may match anywhere in it: "versiya" picks
        // the manifest checks, the archive's file name picks the downloads.
        for (const QJsonValue& r : backoffice->hook("GET", QStringLiteral("requests")).value("requests").toArray()) {
            const QString path = r.toObject().value("path").toString();
            if (path.contains(part)) paths << path;
        }
        return paths;
    }

    // Built anew for each download and each replacement, so a change to `exePath`, `tempFolder` or
    // the launcher takes effect at the next call. Both calls must arrive at the same temporary
    // folder, or the replacement would not find the downloaded archive.
    Installer installer() {
        Installer made;
        made.baseUrl = base();
        made.exePath = exePath;
        // A fixed process id makes the script's bytes predictable; the restart test rebuilds the
        // script with the same number.
        made.processId = 4242;
        made.tempFolder = tempFolder.isEmpty() ? temp.path() : tempFolder;
        made.launcher = launcher;
        made.exiter = exiter;
        return made;
    }

    // The holder of a till on build 1 that installs, reporting every published state.
    void make(bool installs = true, qint64 maxAnswerBytes = config::kMaxAnswerBytes) {
        UpdateNotifier::Options options;
        options.manifest = manifestUrl(base().toString());
        // Build 1 is below the build 2 that the back office serves after a reset, so a check finds
        // an offer unless a test steers it otherwise.
        options.ownBuild = [] { return QStringLiteral("1"); };
        options.download = [this](AvailableUpdate offer, ProgressReport onProgress) {
            return downloadUpdate(installer(), std::move(offer), std::move(onProgress));
        };
        options.replace = [this](const AvailableUpdate& offer, const QString& archive) {
            startReplacement(installer(), offer, archive);
        };
        options.canInstall = installs;
        options.maxAnswerBytes = maxAnswerBytes;
        holder = std::make_unique<UpdateNotifier>(std::move(options));
        // Listening starts after the holder is made, yet the first offer is not missed: the answer
        // to its check can only be handled once the event loop runs. The lists are not emptied
        // here, so a test that makes several holders clears them itself where it counts.
        watch = holder->listen([this](const UpdateState&, const UpdateState& next) {
            published << next;
            if (next.progress) fractions << *next.progress;
        });
    }
    // Waits in real time while the fake clock stands still, so no timer of the holder can fall due
    // meanwhile.
    bool offered() {
        return QTest::qWaitFor([&] { return holder->state().offer.has_value(); }, kWaitBoundMs);
    }
    // Lets a check come and go without moving the fake clock.
    void settle(const QString& part, qsizetype requests) {
        // `requests` is the total since the log was last cleared, not the number of new ones.
        EXPECT_TRUE(QTest::qWaitFor([&] { return asked(part).size() >= requests; }, kWaitBoundMs)) << part.toStdString();
        // An answer that changes nothing leaves no trace to wait for: a moment for it to arrive.
        QTest::qWait(100);
    }
    // Runs the download to its end.
    void install() { test::runVoid(holder->install()); }
    // The cashier's second tap: the downloaded build replaces the program.
    void restart() { holder->installDownloaded(); }
    // Must follow the installer's own naming: build 2 lies in obnovlenie/quenla-pos-2.zip under
    // the temporary folder in use.
    QString archivePath(int build = 2) const {
        return QDir(tempFolder.isEmpty() ? temp.path() : tempFolder).filePath(QStringLiteral("obnovlenie/quenla-pos-%1.zip").arg(build));
    }

    // Declared first, so it is in place before any other member and destroyed after them.
    test::FakeClock clock;
    QTemporaryDir program;
    QTemporaryDir temp;
    QString exePath;
    // Empty means the plain temporary folder; a test sets it only to try an unusual path.
    QString tempFolder;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::shared_ptr<RecordingExiter> exiter = std::make_shared<RecordingExiter>();
    std::unique_ptr<UpdateNotifier> holder;
    state::Subscription watch;
    QList<UpdateState> published;
    QList<double> fractions;
};

TEST_F(UpdateAgainstBackoffice, AnOfferIsPublishedOnceAndANewDigestReplacesItAndItsFailure) {
    const QString digest = steer({}).value("sha256").toString();
    make();
    ASSERT_TRUE(offered());
    EXPECT_EQ(holder->state(), (UpdateState{AvailableUpdate{"0.1.2", 2, digest}, false, {}, {}}));
    // The manifest is asked with "t", the time in milliseconds.
    EXPECT_EQ(asked("versiya"),
              QStringList{QStringLiteral("/updates/windows/versiya.json?t=%1").arg(clock.now().toMSecsSinceEpoch())});

    // The same offer 600 s later publishes nothing. A millisecond before, the check has not
    // started: its timer still runs.
    clock.advance(UpdateNotifier::kPeriodMs - 1);
    EXPECT_TRUE(clock.timerDueIn(1));
    EXPECT_EQ(asked("versiya").size(), 1);
    clock.advance(1);
    settle("versiya", 2);
    EXPECT_EQ(published.size(), 1);

    // A failed install, then the same build with another archive: the new offer clears the failure.
    steer({{"wrongDigest", true}});
    // The manifest now names a digest the archive does not have. That alone makes it a different
    // offer, though version and build are unchanged, and the download that follows must fail its
    // digest check.
    clock.advance(UpdateNotifier::kPeriodMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder->state().offer->sha256 != digest; }, kWaitBoundMs));
    install();
    ASSERT_EQ(holder->state().error, QStringLiteral("update.badFile"));
    // Another size gives another archive and so another digest under the same build number.
    const QString other = steer({{"wrongDigest", false}, {"size", 4000}}).value("sha256").toString();
    ASSERT_NE(other, digest);
    clock.advance(UpdateNotifier::kPeriodMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder->state().offer->sha256 == other; }, kWaitBoundMs));
    EXPECT_EQ(holder->state(), (UpdateState{AvailableUpdate{"0.1.2", 2, other}, false, {}, {}}));

    // An offer once made stays when the server later offers nothing newer.
    steer({{"build", 1}});
    clock.advance(UpdateNotifier::kPeriodMs);
    // The fifth check: one at the start, one after the first period, then one each for the wrong
    // digest, the new archive and the older build.
    settle("versiya", 5);
    EXPECT_EQ(holder->state().offer->sha256, other);
}

TEST_F(UpdateAgainstBackoffice, CheckErrorsAreSilentAndChangeNothing) {
    const struct Row {
        const char* name;
        QJsonObject steer;
        // The second row pads the manifest by 4096 bytes against a limit of 1024; the other rows
        // keep the usual limit.
        qint64 maxAnswerBytes;
    } rows[] = {
        {"an error status", {{"manifestStatus", 500}}, config::kMaxAnswerBytes},
        {"a body above the answer limit", {{"manifestPad", 4096}}, 1024},
        {"no newer build", {{"build", 1}}, config::kMaxAnswerBytes},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        steer(QJsonObject{{"reset", true}});
        backoffice->hook("POST", QStringLiteral("requests/clear"));
        steer(row.steer);
        published.clear();
        // Captured from before the holder exists, so a line logged by its very first check would
        // be seen too.
        test::LogCapture log;
        make(true, row.maxAnswerBytes);
        settle("versiya", 1);
        EXPECT_EQ(holder->state(), UpdateState{});
        EXPECT_TRUE(published.isEmpty());
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    }
    // A holder without a server never asks.
    holder.reset();
    // Cleared only after the old holder is gone, so whatever is logged from here on can only come
    // from the silent one.
    backoffice->hook("POST", QStringLiteral("requests/clear"));
    UpdateNotifier silent(UpdateNotifier::Options{});
    // A whole period passes, enough to set off a check if the holder had a timer running.
    clock.advance(UpdateNotifier::kPeriodMs);
    // A request that must not come leaves nothing to wait for: a moment for it to arrive.
    QTest::qWait(100);
    EXPECT_TRUE(asked("/updates/").isEmpty());
}

TEST_F(UpdateAgainstBackoffice, ADownloadReportsProgressAndTheRestartWritesTheScriptStartsItAndEnds) {
    const QString digest = steer({{"size", 400000}}).value("sha256").toString();
    // Leftovers of an earlier install are cleared.
    QDir(temp.path()).mkpath(QStringLiteral("obnovlenie"));
    // The stray file has another name than the new archive, so it can only vanish if the folder is
    // cleared, not by being overwritten.
    QFile junk(QDir(temp.path()).filePath(QStringLiteral("obnovlenie/old.zip")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.close();
    make();
    ASSERT_TRUE(offered());
    // Without this the first entry would be the offer itself, and the check of the first
    // installing state below would look at the wrong one.
    published.clear();
    install();

    EXPECT_EQ(asked("quenla-pos-windows.zip"), QStringList{"/updates/windows/quenla-pos-windows.zip?nomer=2"});
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.first(), 0);
    EXPECT_EQ(fractions.last(), 1.0);
    EXPECT_TRUE(published.first().installing && !published.first().progress) << "installing before the first report";
    EXPECT_FALSE(QFile::exists(junk.fileName()));
    // The file that tests whether the program folder can be written must not stay behind.
    EXPECT_FALSE(QFile::exists(program.filePath(QStringLiteral(".quenla-proverka-zapisi"))));
    // The closing `true` is `downloaded`: the download is over, so neither installing nor a
    // progress remains, and the offer waits for the second tap.
    EXPECT_EQ(holder->state(), (UpdateState{AvailableUpdate{"0.1.2", 2, digest}, false, {}, {}, true}));
    EXPECT_TRUE(launcher->started.isEmpty());
    EXPECT_TRUE(exiter->codes.isEmpty());
    restart();

    // The archive as served, the script beside it, and cmd.exe started with it.
    QFile archive(archivePath());
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    // The file on disk is hashed again, so the test does not rest on the holder's own word that
    // the digest matched.
    EXPECT_EQ(QCryptographicHash::hash(archive.readAll(), QCryptographicHash::Sha256).toHex(), digest.toLatin1());
    const QString scriptPath = QDir::toNativeSeparators(QDir(temp.path()).filePath(QStringLiteral("quenla-zamena.ps1")));
    QFile script(scriptPath);
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QByteArray bytes = script.readAll();
    const QString native = QDir::toNativeSeparators(temp.path());
    // The script must start with a UTF-8 byte order mark. Windows PowerShell reads a file without
    // one in the system code page, which would garble paths with letters beyond ASCII.
    EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF") +
                         replacementScript(QDir::toNativeSeparators(archivePath()), QDir::toNativeSeparators(exePath),
                                      QDir::toNativeSeparators(program.path()), 4242, native + QStringLiteral("/quenla-prezhnyaya"),
                                      native + QStringLiteral("/quenla-obnovlenie.log"))
                             .toUtf8());
    EXPECT_FALSE(bytes.contains('\r'));
    EXPECT_EQ(launcher->started, (QList<QStringList>{QStringList{"cmd.exe"} + scriptStartArguments(scriptPath)}));
    EXPECT_EQ(exiter->codes, QList<int>{0});
    EXPECT_TRUE(holder->state().installing && !holder->state().downloaded) << "installing until the program ends";
}

TEST_F(UpdateAgainstBackoffice, AFinishedDownloadEndsNothingByItself) {
    make();
    ASSERT_TRUE(offered());
    install();
    EXPECT_FALSE(holder->state().installing);
    EXPECT_FALSE(holder->state().error);
    EXPECT_TRUE(holder->state().downloaded);
    EXPECT_TRUE(launcher->started.isEmpty());
    EXPECT_TRUE(exiter->codes.isEmpty());
    // A second tap on the offer downloads nothing more.
    install();
    EXPECT_EQ(asked("quenla-pos-windows.zip").size(), 1);

    // The archive waited in the temporary folder: one changed since is refused, nothing starts,
    // and the next tap fetches it again.
    QFile archive(archivePath());
    // One added byte changes the digest. The check at the download does not count for the restart:
    // the archive is hashed again just before it would replace the program.
    ASSERT_TRUE(archive.open(QIODevice::Append));
    archive.write("x");
    archive.close();
    restart();
    EXPECT_EQ(holder->state().error, QStringLiteral("update.badFile"));
    EXPECT_FALSE(holder->state().downloaded);
    EXPECT_FALSE(QFile::exists(archivePath()));
    EXPECT_TRUE(launcher->started.isEmpty());
    EXPECT_TRUE(exiter->codes.isEmpty());
    install();
    // The refused archive was deleted and `downloaded` withdrawn, so this tap fetches again
    // instead of being ignored like the second tap above.
    EXPECT_EQ(asked("quenla-pos-windows.zip").size(), 2);
    ASSERT_TRUE(holder->state().downloaded);
    restart();
    EXPECT_EQ(launcher->started.size(), 1);
    EXPECT_EQ(exiter->codes, QList<int>{0});
}

TEST_F(UpdateAgainstBackoffice, WithoutALengthNoProgressIsReported) {
    // A fraction needs the total to divide by. Without a declared length there is none, and the
    // download runs to its end with no progress shown.
    steer({{"noLength", true}, {"size", 200000}});
    make();
    ASSERT_TRUE(offered());
    install();
    EXPECT_TRUE(fractions.isEmpty());
    EXPECT_TRUE(holder->state().downloaded);
    // Applying to the end: no state carried a progress.
    for (const UpdateState& s : published) EXPECT_FALSE(s.progress);
}

TEST_F(UpdateAgainstBackoffice, AFailedInstallKeepsTheOfferWithItsKeyAndStartsNothing) {
    // An offer without a digest is still shown and its archive still fetched, but it is refused
    // like a wrong one: nothing is installed that cannot be checked.
    const struct Row {
        const char* name;
        QJsonObject steer;
        const char* key;
        bool fetched;
        bool archiveKept;
    } rows[] = {
        {"a wrong digest", {{"wrongDigest", true}}, "update.badFile", true, false},
        {"no digest", {{"noDigest", true}}, "update.badFile", true, false},
        {"an error status", {{"archiveStatus", 500}}, "update.failed", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reset keeps one row's steering from reaching the next, where a wrong digest would
        // hide the error status under test.
        steer(QJsonObject{{"reset", true}});
        steer(row.steer);
        backoffice->hook("POST", QStringLiteral("requests/clear"));
        make();
        ASSERT_TRUE(offered());
        install();
        EXPECT_EQ(holder->state().error, QString::fromLatin1(row.key));
        EXPECT_TRUE(holder->state().offer);
        EXPECT_FALSE(holder->state().installing);
        EXPECT_EQ(asked("quenla-pos-windows.zip").size(), row.fetched ? 1 : 0);
        EXPECT_EQ(QFile::exists(archivePath()), row.archiveKept);
        EXPECT_TRUE(launcher->started.isEmpty());
        EXPECT_TRUE(exiter->codes.isEmpty());
    }
    // A launcher that cannot start cmd.exe: a failure, and the program goes on with the archive kept.
    steer(QJsonObject{{"reset", true}});
    backoffice->hook("POST", QStringLiteral("requests/clear"));
    launcher->result = false;
    make();
    ASSERT_TRUE(offered());
    install();
    restart();
    EXPECT_EQ(holder->state().error, QStringLiteral("update.failed"));
    // Unlike a bad archive, a failed start says nothing against the file, so it stays ready for
    // another try.
    EXPECT_TRUE(holder->state().downloaded);
    EXPECT_TRUE(exiter->codes.isEmpty());
    // The button's retry works once the launcher does, without a second download.
    launcher->result = true;
    restart();
    EXPECT_FALSE(holder->state().error);
    EXPECT_EQ(exiter->codes, QList<int>{0});
    EXPECT_EQ(asked("quenla-pos-windows.zip").size(), 1);
}

TEST_F(UpdateAgainstBackoffice, ADownloadThatStallsFailsAfterSixtySeconds) {
    steer({{"stallAfter", 1000}, {"size", 100000}});
    make();
    ASSERT_TRUE(offered());
    auto done = std::make_shared<bool>(false);
    // A QCoro task runs at once up to its first wait, so the request and its stall timer already
    // exist when the next assertion looks for them, without a turn of the event loop.
    QCoro::Task<void> running = inBackground(holder->install(), done);
    // The stall timer starts with the request and again at each piece of the answer. The clock
    // moves on a millisecond before any piece can be handled, so the first bytes are in once
    // the timer falls due a whole minute from the moved clock; no more come after them.
    ASSERT_TRUE(clock.timerDueIn(60000));
    clock.advance(1);
    // Traced: the timer set at T is due at T + 60000, so after one millisecond 59999 remain. When
    // the first bytes come in at T + 1 it is set again, and 60000 remain once more.
    ASSERT_FALSE(clock.timerDueIn(60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.timerDueIn(60000); }, kWaitBoundMs)) << "the first bytes";
    ASSERT_FALSE(asked("quenla-pos-windows.zip").isEmpty());
    clock.advance(59999);
    EXPECT_TRUE(clock.timerDueIn(1)) << "the stall is not yet due";
    EXPECT_TRUE(holder->state().installing);
    clock.advance(1);
    // The timer has fired on the fake clock, but the failure still has to travel through the event
    // loop, which takes real time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, kWaitBoundMs));
    EXPECT_EQ(holder->state().error, QStringLiteral("update.failed"));
    EXPECT_TRUE(launcher->started.isEmpty());
}

// A hostile update server cannot fill the disk: an archive above the bound is refused as it
// comes (a declared length above it before its body), the till hangs up and keeps no part of it.
TEST(UpdateDownload, AnArchiveAboveTheBoundIsRefusedAsItComes) {
    // The bound is 1048576 bytes, the number in the expected message, and the peer offers 64 times
    // as much.
    constexpr qint64 kBound = 1024 * 1024;
    constexpr qint64 kServed = 64LL * 1024 * 1024;
    struct Row {
        const char* name;
        // Without a length the till has to count the bytes as they arrive; with one it can refuse
        // on the header alone.
        std::optional<qint64> declaredLength;
    };
    for (const Row& row : {Row{"endless, no length", std::nullopt}, Row{"length announced above the bound", kServed}}) {
        SCOPED_TRACE(row.name);
        test::StreamingHttpPeer peer(test::StreamingHttpPeer::Mode::flood, kServed, row.declaredLength);
        QTemporaryDir program;
        QTemporaryDir temp;
        // No launcher, exiter or process id is set, as only the download is run here.
        Installer installer;
        installer.baseUrl = QUrl(peer.baseUrl().toString() + QStringLiteral("/updates/"));
        installer.exePath = program.filePath(QStringLiteral("quenla_pos"));
        installer.tempFolder = temp.path();
        installer.maxArchiveBytes = kBound;
        // The digest is a mere filler: the archive is refused for its size before there is a whole
        // file to compare.
        const std::exception_ptr failed = test::run(downloadUpdate(installer, AvailableUpdate{"0.2.0", 2, kDigest})).error;
        ASSERT_TRUE(failed);
        try {
            std::rethrow_exception(failed);
        } catch (const std::exception& e) {
            EXPECT_EQ(errorText(e).toStdString(), "ServerException: The archive is larger than 1048576 bytes (Status: null)");
        }
        EXPECT_EQ(updateErrorKey(failed), QStringLiteral("update.failed"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return peer.closed(); }, 20000)) << "the till hung up";
        // Not compared with the bound itself, because the peer may have written well past it into
        // network buffers before it notices the hang-up. Less than 32 of the 64 MiB still shows
        // that the flood was cut short.
        EXPECT_LT(peer.sent(), kServed / 2);
        EXPECT_TRUE(QDir(temp.filePath(QStringLiteral("obnovlenie"))).isEmpty()) << "no part of the archive is kept";
    }
}

TEST_F(UpdateAgainstBackoffice, AProgramFolderThatCannotBeWrittenFetchesNothing) {
    struct Row {
        const char* name;
        // Run after the folder has been put back in order and before the holder is made, so each
        // row spoils a clean folder in its own way.
        std::function<void()> arrange;
    };
    const QList<Row> rows = {
        {"a folder that is gone", [&] { exePath = program.filePath(QStringLiteral("gone/quenla_pos")); }},
        {"the probe's name taken by a folder",
         [&] { QDir(program.path()).mkpath(QStringLiteral(".quenla-proverka-zapisi/inside")); }},
        {"a read-only folder",
         [&] {
             QFile::setPermissions(program.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
             // The superuser writes anyway: the probe's name is held by a folder as well.
             if (::geteuid() == 0) QDir(program.path()).mkdir(QStringLiteral(".quenla-proverka-zapisi"));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        exePath = program.filePath(QStringLiteral("quenla_pos"));
        // The write permission must come back before the next line, since removing an entry needs
        // write access to the folder that holds it.
        QFile::setPermissions(program.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(program.filePath(QStringLiteral(".quenla-proverka-zapisi"))).removeRecursively();
        row.arrange();
        backoffice->hook("POST", QStringLiteral("requests/clear"));
        make();
        ASSERT_TRUE(offered());
        install();
        EXPECT_EQ(holder->state().error, QStringLiteral("update.noWriteAccess"));
        // The write check comes before the request, so a till that could not install anyway does
        // not load the archive.
        EXPECT_TRUE(asked("quenla-pos-windows.zip").isEmpty());
        EXPECT_TRUE(launcher->started.isEmpty());
    }
    // Without write access the temporary folder could not be emptied and removed at the end of the
    // test.
    QFile::setPermissions(program.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(UpdateAgainstBackoffice, AQuoteInTheTemporaryPathIsDoubledInTheScript) {
    // The folder lies inside the fixture's temporary one and is removed with it. It must be made
    // here, and the installer picks it up when the download starts.
    tempFolder = QDir(temp.path()).filePath(QStringLiteral("O'Brien"));
    ASSERT_TRUE(QDir().mkpath(tempFolder));
    make();
    ASSERT_TRUE(offered());
    install();
    restart();
    ASSERT_EQ(exiter->codes, QList<int>{0});
    QFile script(QDir(tempFolder).filePath(QStringLiteral("quenla-zamena.ps1")));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(script.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("O''Brien/obnovlenie/quenla-pos-2.zip'")) ||
                text.contains(QStringLiteral("O''Brien\\obnovlenie\\quenla-pos-2.zip'")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("O'Brien")));
}

// Where the till only checks, the offer shows and an install fetches, starts and ends nothing.
TEST_F(UpdateAgainstBackoffice, OutsideWindowsTheOfferIsOnlyShown) {
    make(false);
    ASSERT_TRUE(offered());
    // The whole state is compared afterwards, so an error or an installing flag left behind would
    // show up as well as a lost offer.
    const UpdateState before = holder->state();
    // Both have ended when they return: nothing runs on to wait for.
    install();
    restart();
    EXPECT_EQ(holder->state(), before);
    EXPECT_TRUE(asked("quenla-pos-windows.zip").isEmpty());
    // Not even the download folder is made, so the install stops before it touches the disk.
    EXPECT_FALSE(QDir(temp.path()).exists(QStringLiteral("obnovlenie")));
    EXPECT_TRUE(launcher->started.isEmpty());
    EXPECT_TRUE(exiter->codes.isEmpty());
}

}  // namespace
}  // namespace quenla
