/*
 * Starts the till as a separate process on a profile folder of its own and judges it by its log
 * output, its exit and the files it leaves. A test prepares the folder first, because damage,
 * modes and leftovers must be in place when the till starts, then waits for a log line before it
 * looks at output or files. The root-view line marks a finished start, but the boxes open later,
 * so checks on box files wait for the boxes line instead. Small helpers write and read box files
 * directly through SQLite, independent of the till's own code.
 */
#include "host/till_process.h"
#include "securestore/keychain_secure_store.h"
#include "support/secret_service.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::TillProcess;
using test::TillProfile;

// Tests wait for this line as the sign that the start went through, and check its absence where
// the till must not get that far.
const QString kShown = QStringLiteral("App: Root view shown");
// The boxes open after the first frame, in turns.
const QString kBoxesOpen = QStringLiteral("BoxStoreService: All boxes open");

// Creates missing parent folders and replaces old content. The data is on disk when the function
// returns, as the file closes at the end of its scope.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

QStringList filesIn(const QString& folder, const QString& pattern) {
    // Names come back without their folder. Hidden files are asked for explicitly, since QDir
    // leaves them out otherwise.
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
}

unsigned modeOf(const QString& path) {
    struct stat info {};
    // A missing file reads as mode 0, which matches none of the expected modes, so a mode check
    // also fails when the file is not there.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

// A box file with the table of entries and the given rows, written as the till writes it.
void writeBox(const QString& path, const QList<std::pair<QString, QString>>& rows) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Qt keeps connections in a global list by name; a fresh UUID keeps this one apart from any
    // other in the test process.
    const QString name = QUuid::createUuid().toString();
    {
        // The handle and the query live in this inner block because both must be gone before
        // removeDatabase; Qt warns about a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // The path must not hold this table yet, or the statement fails. Keys are unique, so a
        // duplicate in `rows` fails at its insert.
        ASSERT_TRUE(query.exec("CREATE TABLE entries (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"));
        for (const auto& [key, value] : rows) {
            // Values are bound rather than pasted into the statement, so the quotes inside JSON
            // texts need no escaping.
            query.prepare("INSERT INTO entries (key, value) VALUES (?, ?)");
            query.addBindValue(key);
            query.addBindValue(value);
            ASSERT_TRUE(query.exec());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The rows of one table of a box file: "key=value" each.
QStringList rowsOf(const QString& path, const QString& table) {
    const QString name = QUuid::createUuid().toString();
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            // A table name cannot be a bound value, so it is joined into the text; callers pass
            // fixed names. Sorting by key makes the result comparable as a list, and a table that
            // does not exist gives an empty list.
            if (query.exec("SELECT key, value FROM " + table + " ORDER BY key"))
                while (query.next()) rows << query.value(0).toString() + "=" + query.value(1).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

TEST(TillStart, OneTillPerProfile) {
    TillProfile profile;
    TillProcess first(profile);
    ASSERT_TRUE(first.waitFor(kShown)) << first.output().toStdString();

    TillProcess second(profile);
    // A second start is a normal end with code 0, not an error: it says why, shows no window and
    // leaves the first till running.
    EXPECT_EQ(second.waitForEnd(), 0) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains("Quenla POS is already running for this profile")) << second.output().toStdString();
    EXPECT_FALSE(second.output().contains(kShown));
    EXPECT_TRUE(first.running());

    // A lock left by a killed till does not keep the next one out; another profile is free.
    first.kill();
    // Same profile again: kill() gives the first till no chance to clean up, so this start has to
    // get past whatever lock was left behind. The third till keeps running while the other profile
    // starts, which shows that the lock belongs to a profile.
    TillProcess third(profile);
    EXPECT_TRUE(third.waitFor(kShown)) << third.output().toStdString();
    TillProfile other;
    TillProcess elsewhere(other);
    EXPECT_TRUE(elsewhere.waitFor(kShown)) << elsewhere.output().toStdString();
}

// The window's first frame does not wait for the boxes: they open after it, one a turn.
// The application gets the program's arguments after its path, as they were given; the window
// opens where and as the till's own.
TEST(TillStart, TheArgumentsAndTheWindow) {
    struct Row {
        const char* name;
        QStringList arguments;
        QString logged;
    };
    const QList<Row> rows = {
        {"none", {}, "App: Arguments: []"},
        {"two, one with a blank", {"--till", "two words"}, "App: Arguments: [\"--till\", \"two words\"]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TillProfile profile;
        TillProcess till(profile, {}, row.arguments);
        // The window line comes after the arguments and root-view lines, so waiting for it makes
        // sure the output holds all that is checked below.
        ASSERT_TRUE(till.waitFor("QuenlaPos: Window")) << till.output().toStdString();
        EXPECT_EQ(till.count("App: Arguments: "), 1) << till.output().toStdString();
        // The line break pins the end of the list, so extra text after the closing bracket would
        // fail. The quotes in the second row show that "two words" arrived as one argument.
        EXPECT_TRUE(till.output().contains(row.logged + "\n")) << till.output().toStdString();
        EXPECT_TRUE(till.output().contains(
            "QuenlaPos: Window \"Quenla POS\" at 10,10 size 1280x720; 10,10 size 1280x720 pixels at 96 dpi"))
            << till.output().toStdString();
        EXPECT_LT(till.output().indexOf(kShown), till.output().indexOf("QuenlaPos: Window"));
    }
}

// The window opens whole on the screen, its frame included: at its place where it fits, else
// moved in and shrunk to the screen (the offscreen platform draws a thin frame).
TEST(TillStart, TheWindowOpensWholeOnTheScreen) {
    const struct Row {
        const char* name;
        QSize screen;
        bool asPlaced;  // at 10,10 in its own size
    } rows[] = {
        {"room enough", {1920, 1080}, true},
        {"a screen of the window's size", {1280, 720}, false},
        {"a smaller screen", {1024, 600}, false},
    };
    // Signs are allowed in the position, so a window placed off the screen still matches and fails
    // on its coordinates rather than on the pattern.
    static const QRegularExpression logged(QStringLiteral(R"(QuenlaPos: Window "Quenla POS" at (-?\d+),(-?\d+) size (\d+)x(\d+);)"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TillProfile profile;
        // The screen size reaches the till through its environment, so it has to be set before the
        // process starts.
        TillProcess till(profile, profile.environment(row.screen));
        ASSERT_TRUE(till.waitFor("QuenlaPos: Window")) << till.output().toStdString();
        const QRegularExpressionMatch m = logged.match(till.output());
        ASSERT_TRUE(m.hasMatch()) << till.output().toStdString();
        const QRect shown(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
        if (row.asPlaced) {
            EXPECT_EQ(shown, QRect(10, 10, 1280, 720));
        } else {
            // Within the screen with room for a frame of a few pixels, and no smaller than that.
            EXPECT_TRUE(QRect(QPoint(0, 0), row.screen).contains(shown.adjusted(-2, -2, 2, 2))) << till.output().toStdString();
            // Together with the check above this leaves a narrow range: on a 1280 wide screen the
            // window grown by 2 on each side must fit, so it is at most 1276 wide, and here at
            // least 1272.
            EXPECT_GE(shown.width(), row.screen.width() - 8);
            EXPECT_GE(shown.height(), row.screen.height() - 8);
        }
    }
}

// Without a Bluetooth adapter the thermal-printer channel gets no handler, so the till's
// printers keep the serial-port road.
TEST(TillStart, WithoutABluetoothRadioTheChannelStaysUnregistered) {
    TillProfile profile;
    TillProcess till(profile);
    // Waits for the part both outcomes share, so a machine with a radio is recognised and skipped
    // at once instead of running into a timeout.
    ASSERT_TRUE(till.waitFor("ThermalPrinterPlugin: ")) << till.output().toStdString();
    if (till.output().contains("ThermalPrinterPlugin: Registered")) GTEST_SKIP() << "this machine has a Bluetooth radio";
    EXPECT_TRUE(till.output().contains("ThermalPrinterPlugin: No Bluetooth radio, the channel stays unregistered"))
        << till.output().toStdString();
}

TEST(TillStart, TheBoxesOpenAfterTheRootViewIsShown) {
    TillProfile profile;
    TillProcess till(profile);
    ASSERT_TRUE(till.waitFor(kShown)) << till.output().toStdString();
    // Both waits come before the comparison: indexOf gives -1 for a line that has not arrived yet,
    // which would make the order meaningless.
    ASSERT_TRUE(till.waitFor(kBoxesOpen)) << till.output().toStdString();
    EXPECT_LT(till.output().indexOf(kShown), till.output().indexOf(kBoxesOpen)) << till.output().toStdString();
}

TEST(TillStart, ADamagedFileIsSetAsideAndTheTillStartsAnyway) {
    struct Case {
        const char* name;
        std::function<void(const TillProfile&)> damage;
        QString logged;
        // Holds a word, not a path, because the profile and its folders do not exist until the
        // loop creates one for the case.
        QString asideFolder;   // empty: the file is not moved
        QString asidePattern;
    };
    // The two secure-store rows differ in kind: one is cut-off JSON, the other is valid JSON but
    // an array where named values are expected. Files that are unreadable as a whole are renamed;
    // a box with a single bad entry stays in place.
    const QList<Case> cases = {
        {"secure store not JSON",
         [](const TillProfile& p) { writeFile(p.appData() + "/secure_store.json", "{\"access_token\": \"dG9r"); },
         "The secure store could not be read", "appData", "secure_store.json.damaged-*"},
        {"secure store of another shape",
         [](const TillProfile& p) { writeFile(p.appData() + "/secure_store.json", "[1, 2]"); },
         "The secure store could not be read", "appData", "secure_store.json.damaged-*"},
        {"preferences with a broken section",
         [](const TillProfile& p) { writeFile(p.appData() + "/preferences.ini", "[General\nlocale=s:uk_UA\n"); },
         "The preferences file could not be read", "appData", "preferences.ini.damaged-*"},
        {"box file that is not a database",
         [](const TillProfile& p) { writeFile(p.boxes() + "/tickets.box.sqlite", QByteArray(4096, 'x')); },
         "Box \"tickets\" could not be read", "boxes", "tickets.box.sqlite.damaged-*"},
        {"box with one unreadable entry",
         [](const TillProfile& p) {
             // Entries "a" and "c" are valid JSON and "b" is not, so one bad row sits between two
             // good ones.
             writeBox(p.boxes() + "/sync_queue.box.sqlite", {{"a", "{\"n\":1}"}, {"b", "{broken"}, {"c", "{\"n\":3}"}});
         },
         "the unreadable entry \"b\" was moved to its quarantine table", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new profile for each case, damaged before the till starts, so files set aside in one
        // case cannot be counted in the next.
        TillProfile profile;
        c.damage(profile);
        TillProcess till(profile);
        EXPECT_TRUE(till.waitFor(kShown)) << till.output().toStdString();
        // A separate wait, because the messages about boxes can come after the root view is shown.
        EXPECT_TRUE(till.waitFor(c.logged)) << till.output().toStdString();
        EXPECT_FALSE(till.output().contains("QUENLA CRASH")) << till.output().toStdString();
        EXPECT_TRUE(till.running());
        till.kill();
        if (!c.asidePattern.isEmpty()) {
            const QString folder = c.asideFolder == "boxes" ? profile.boxes() : profile.appData();
            // Exactly one match: the damaged file was renamed, and it was not set aside twice. On
            // failure the whole folder is listed.
            EXPECT_EQ(filesIn(folder, c.asidePattern).size(), 1) << filesIn(folder, "*").join(' ').toStdString();
        }
    }
    // The unreadable entry is kept aside, the readable ones stay in the box.
    TillProfile profile;
    const QString box = profile.boxes() + "/sync_queue.box.sqlite";
    writeBox(box, {{"a", "{\"n\":1}"}, {"b", "{broken"}, {"c", "{\"n\":3}"}});
    {
        // The till is gone at the end of this block, before the box file is opened from here.
        // Waiting for the boxes line matters: at the root-view line the entry might not have been
        // moved yet.
        TillProcess till(profile);
        ASSERT_TRUE(till.waitFor(kBoxesOpen)) << till.output().toStdString();
    }
    EXPECT_EQ(rowsOf(box, "entries"), (QStringList{"a={\"n\":1}", "c={\"n\":3}"}));
    // The quarantined value is kept exactly as it was, broken text included, so nothing of the
    // user's data is lost.
    EXPECT_EQ(rowsOf(box, "quarantine"), QStringList{"b={broken"});
}

TEST(TillStart, AStartThatCannotGoOnShowsTheErrorPage) {
    TillProfile profile;
    // A file where the box folder must be: no box can open.
    writeFile(profile.boxes(), "not a folder");
    // The till cannot create a folder where a file of that name already stands. The process is
    // expected to stay up with the error page instead of ending, and the normal root view must not
    // appear.
    TillProcess till(profile);
    EXPECT_TRUE(till.waitFor("App: Start failed, the error page is shown: ")) << till.output().toStdString();
    EXPECT_TRUE(till.output().contains(QRegularExpression("error page is shown: .*Cannot create the box folder")))
        << till.output().toStdString();
    EXPECT_TRUE(till.running());
    EXPECT_FALSE(till.output().contains(kShown));
}

TEST(TillStart, FoldersAndFilesArePrivateAndLeftoverTempFilesGo) {
    TillProfile profile;
    const QString data = profile.appData();
    ::chmod(QFile::encodeName(data).constData(), 0755);
    writeFile(data + "/preferences.ini", "[General]\nlocale=s:uk_UA\n");
    ::chmod(QFile::encodeName(data + "/preferences.ini").constData(), 0644);
    // Two forms of unfinished write: a plain .tmp ending and a random ending of six characters.
    const QStringList leftovers = {"secure_store.json.tmp", "secure_store.json.a1B2c3", "preferences.ini.Zx9Yw8",
                                   "preferences.ini.qwert1"};
    for (const QString& name : leftovers) writeFile(data + "/" + name, "half");
    // These look similar but must survive. "backup" has six letters, just as long as a random
    // ending, so a cleanup that went by length alone would delete it.
    const QStringList kept = {"secure_store.json.damaged-20260101-000000", "preferences.ini.backup"};
    for (const QString& name : kept) writeFile(data + "/" + name, "keep");

    // The child process inherits this mask at its start. With 022, files made with default modes
    // would come out as 0644 and folders as 0755, so the private modes below must come from the
    // till itself. The old mask is put back at once for the tests that follow.
    const ::mode_t old = ::umask(022);
    TillProcess till(profile);
    ::umask(old);
    // The box files are made when the boxes open, after the root view, so the mode checks need
    // this later line.
    ASSERT_TRUE(till.waitFor(kBoxesOpen)) << till.output().toStdString();

    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(profile.boxes()), 0700u);
    for (const QString& name : {QStringLiteral("preferences.ini"), QStringLiteral("quenla_pos.lock")})
        EXPECT_EQ(modeOf(data + "/" + name), 0600u) << name.toStdString();
    const QStringList boxFiles = filesIn(profile.boxes(), "*");
    // Makes sure the list is not empty, as the loop below would otherwise pass without checking a
    // file.
    EXPECT_TRUE(boxFiles.contains("tickets.box.sqlite")) << boxFiles.join(' ').toStdString();
    for (const QString& name : boxFiles) EXPECT_EQ(modeOf(profile.boxes() + "/" + name), 0600u) << name.toStdString();
    for (const QString& name : leftovers) EXPECT_FALSE(QFile::exists(data + "/" + name)) << name.toStdString();
    for (const QString& name : kept) EXPECT_TRUE(QFile::exists(data + "/" + name)) << name.toStdString();
}

TEST(TillStart, WithoutASecretServiceSecretsStayInThePrivateFileAndThatIsLoggedOnce) {
    TillProfile profile;
    TillProcess till(profile);
    // The choice of store is logged during the start, so the output is complete enough here to
    // count the warning: once, not for each secret.
    ASSERT_TRUE(till.waitFor(kShown)) << till.output().toStdString();
    EXPECT_EQ(till.count("secrets are kept in a file of mode 0600, not encrypted at rest"), 1)
        << till.output().toStdString();
}

TEST(TillStart, WithASecretServiceTheSecureStoreFileMovesIntoIt) {
    test::SecretService service;
    // A machine that cannot run the service skips the test, since the failure would say nothing
    // about the till.
    if (!service.error().isEmpty()) GTEST_SKIP() << "The Secret Service could not start: " << service.error().toStdString();
    TillProfile profile;
    const QString file = profile.appData() + "/secure_store.json";
    // The file holds each value in base64, so the token is encoded here; the read at the end
    // expects the plain text back.
    writeFile(file, "{\"access_token\": \"" + QByteArray("tok-in-file").toBase64() + "\"}");
    ::chmod(QFile::encodeName(file).constData(), 0600);
    QProcessEnvironment env = profile.environment();
    // The till finds the service through this session bus address, set for its process and not yet
    // for the test's own.
    env.insert("DBUS_SESSION_BUS_ADDRESS", service.address());
    {
        TillProcess till(profile, env);
        ASSERT_TRUE(till.waitFor(kShown)) << till.output().toStdString();
        EXPECT_TRUE(till.output().contains("The secure-store file was moved into the Secret Service"))
            << till.output().toStdString();
        EXPECT_TRUE(till.output().contains("Secrets are kept in the Secret Service of the session"));
        EXPECT_FALSE(till.output().contains("not encrypted at rest"));
    }
    // After the move the file must be gone, or the token would still lie on disk. The next check
    // makes sure that the service's own files do not show it in clear either.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(service.keyringFiles().contains("tok-in-file"));
    // The value is in the service, under the profile's folder.
    qputenv("DBUS_SESSION_BUS_ADDRESS", service.address().toUtf8());
    // Built after the bus address is set for this process, so that it reaches the same service as
    // the till. The name and the absolute profile folder must match the till's, as the value is
    // looked up under them.
    securestore::KeychainSecureStore kept("Quenla POS", QDir(profile.appData()).absolutePath());
    EXPECT_EQ(kept.read("access_token"), QString("tok-in-file"));
}

}  // namespace
}  // namespace quenla
