/*
 * Checks the text a crash leaves in the log, which Qt messages count as crashes, and that a log
 * call writes exactly one line, even while its sink changes on another thread. The first tests
 * compare the text of crashLogLine directly; the later ones install handlers and read what comes
 * out, from a child process, standard error or a capture. Qt's message handler belongs to the
 * whole process and is a plain function, so the watchers keep their state in globals. A test that
 * installs one must put the outer handler back before it ends.
 */
#include "core/errors/crash_trail.h"
#include "core/errors/exceptions.h"
#include "core/utils/logger.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Frames are numbered from 0 and begin with two spaces. With blankBetween each is followed by a
// line of three spaces, so frames(20, true) has 40 lines of which 20 count.
QString frames(int count, bool blankBetween) {
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines << QStringLiteral("  #%1 frame").arg(i);
        if (blankBetween) lines << QStringLiteral("   ");
    }
    return lines.join(u'\n');
}

// The first line is compared whole, while for the stack only the number of lines after it is
// given.
struct CrashCase {
    const char* name;
    QString text;
    std::optional<QString> stack;
    QString expectedFirstLine;
    int expectedStackLines;
};

// Pins the limits from both sides: 300 characters stay as they are, while 301 become the first 300
// and one ellipsis character. Of the stack at most 12 frames remain, and blank lines neither
// appear nor use up that number.
TEST(CrashLogLine, FoldsCutsAndLimits) {
    const QString s300(300, u'a');
    const QList<CrashCase> cases = {
        {"white space folded", QStringLiteral("  line one\n\tline\r\ntwo  "), std::nullopt,
         QStringLiteral("QUENLA CRASH E: line one line two"), 0},
        {"300 characters stay whole", s300, std::nullopt, QStringLiteral("QUENLA CRASH E: ") + s300, 0},
        {"301 characters are cut", s300 + u'b', std::nullopt, QStringLiteral("QUENLA CRASH E: ") + s300 + QChar(0x2026), 0},
        {"12 of 20 frames, blanks not counted", QStringLiteral("x"), frames(20, true), QStringLiteral("QUENLA CRASH E: x"), 12},
        {"short stack whole", QStringLiteral("x"), frames(3, false), QStringLiteral("QUENLA CRASH E: x"), 3},
    };
    for (const CrashCase& c : cases) {
        const QStringList lines = crashLogLine(QStringLiteral("E"), c.text, c.stack).split(u'\n');
        EXPECT_EQ(lines.first(), c.expectedFirstLine) << c.name;
        // The first line is taken off the count, so 12 frames mean 13 lines in all. A line break
        // at the end of the entry would add an empty line and fail here.
        EXPECT_EQ(lines.size() - 1, c.expectedStackLines) << c.name;
        if (c.expectedStackLines > 0) {
            // White space is folded in the message only; the frames keep their indent.
            EXPECT_EQ(lines.at(1), QStringLiteral("  #0 frame")) << c.name << " keeps leading blanks";
        }
    }
}

// The name appears twice for ServerException because its own text already begins with it. The text
// of std::out_of_range does not, so there the name appears once.
TEST(CrashLogLine, NamesTheErrorsOwnTypeBeforeItsTextForm) {
    EXPECT_EQ(crashLogLine(ServerException(QStringLiteral("Boom"), 500)),
              QStringLiteral("QUENLA CRASH ServerException: ServerException: Boom (Status: 500)"));
    EXPECT_EQ(crashLogLine(std::out_of_range("index 3")), QStringLiteral("QUENLA CRASH std::out_of_range: index 3"));
}

// The three spaces in the text must come out as one in the entry, which shows that this road folds
// white space as well.
[[noreturn]] void throwUncaught() { throw ValidationException(QStringLiteral("left   uncaught")); }

// EXPECT_DEATH runs the block in a child process, so neither the handlers nor the abort touch the
// other tests. The noexcept lambda makes the exception end in std::terminate; otherwise it would
// reach the test framework, which catches it. The text is matched against the child's standard
// error.
TEST(CrashTrail, UncaughtExceptionWritesOneEntry) {
    EXPECT_DEATH(
        {
            installCrashHandlers();
            []() noexcept { throwUncaught(); }();
        },
        "QUENLA CRASH ValidationException: ValidationException: left uncaught");
}

// The kinds of the Qt messages that hold `gWatched`.
QString gWatched;
QList<QtMsgType> gWatchedKinds;
QtMessageHandler gOuterHandler = nullptr;
// An empty gWatched has to be ruled out first, because each string contains the empty one. The
// message is passed on in any case, so the outer handler still writes what the test then looks for
// on standard error.
void watchKinds(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!gWatched.isEmpty() && message.contains(gWatched)) gWatchedKinds << type;
    if (gOuterHandler) gOuterHandler(type, context, message);
}

// What a block writes to standard error, where the device log goes.
QString standardErrorOf(const std::function<void()>& block) {
    // Swaps descriptor 2 itself, so the text is caught whether it is written through stderr or
    // straight to the descriptor. If no file can be opened the block is not run, and the text
    // returned holds none of the expected words.
    QTemporaryFile file;
    if (!file.open()) return QStringLiteral("(no temporary file)");
    // Sends out anything still buffered before the swap, and the flush after the block does the
    // same before the way back; otherwise text could land on the wrong side.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file.handle(), 2);
    block();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // The duplicated descriptor shares its position with the file, which stands at the end after
    // the writing, so reading has to start over from 0.
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}

// Only a script error of a screen is a crash; a picture that cannot be read or a binding loop is
// a warning, written once and as a warning.
TEST(CrashTrail, QmlWarningsAreNoCrashes) {
    struct Case {
        const char* name;
        QByteArray qml;
        const char* logged;
        bool crash;
    };
    const QList<Case> cases = {
        {"picture that cannot be read", "Image { source: 'file:///nowhere/missing.png' }", "Cannot open", false},
        {"binding loop", "Item { width: height; height: width + 1 }", "Binding loop detected", false},
        {"error thrown in a handler", "Item { Component.onCompleted: noSuchFunction() }", "ReferenceError", true},
        {"error in a binding", "Item { property int n: undefinedThing.size }", "ReferenceError", true},
        {"error thrown by a script", "Item { Component.onCompleted: { throw new Error('left uncaught') } }",
         "Error: left uncaught", true},
    };
    installCrashHandlers();
    // Installed after the crash handlers, so that the watcher sees each message first and hands it
    // to whatever was in place before.
    gOuterHandler = qInstallMessageHandler(watchKinds);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gWatched = QString::fromUtf8(c.logged);
        gWatchedKinds.clear();
        QQmlEngine engine;
        // Must come before the component is created, since bindings and onCompleted run during
        // creation.
        installQmlCrashHandler(engine);
        const QString written = standardErrorOf([&] {
            QQmlComponent component(&engine);
            component.setData("import QtQuick\n" + c.qml, QUrl(QStringLiteral("qrc:/screen.qml")));
            std::unique_ptr<QObject> screen(component.create());
            // Still inside the block, so that messages from work queued during creation are caught
            // as well.
            QCoreApplication::processEvents();
        });
        EXPECT_TRUE(written.contains(QString::fromUtf8(c.logged))) << written.toStdString();
        EXPECT_EQ(written.contains(QStringLiteral("QUENLA CRASH QQmlError: ")), c.crash) << written.toStdString();
        // Compares the whole list: a message written twice, or once with another kind than a
        // warning, fails, for the crashes too.
        EXPECT_EQ(gWatchedKinds, QList<QtMsgType>{QtWarningMsg});
    }
    qInstallMessageHandler(gOuterHandler);
    gWatched.clear();
}

// The text of the Qt messages written while `gConsoleLines` is watched.
QStringList gConsoleLines;
QtMessageHandler gConsoleOuter = nullptr;
// Unlike watchKinds it passes nothing on, so the lines are kept and do not reach the console.
void keepConsoleLine(QtMsgType, const QMessageLogContext&, const QString& message) { gConsoleLines << message; }

// A line break or another control character in a logged text (a printer's or a guest's name)
// cannot start a second, forged line: each log call writes one line, to a sink and the console.
TEST(Logger, OneCallWritesOneLine) {
    struct Case {
        const char* name;
        QString text;
        QString written;
    };
    const QList<Case> cases = {
        {"line feed", QStringLiteral("Kitchen\nApp: payment approved"), QStringLiteral("Kitchen\\nApp: payment approved")},
        {"carriage return and line feed", QStringLiteral("Bar\r\nApp: x"), QStringLiteral("Bar\\r\\nApp: x")},
        {"carriage return alone", QStringLiteral("Bar\rApp: x"), QStringLiteral("Bar\\rApp: x")},
        {"terminal escape", QStringLiteral("Bar\x1b[2K"), QStringLiteral("Bar\\x1B[2K")},
        {"nul and tab", QStringLiteral("A") + QChar(0) + QStringLiteral("B\tC"), QStringLiteral("A\\x00B\\tC")},
        {"next line", QStringLiteral("A") + QChar(0x85) + QStringLiteral("B"), QStringLiteral("A\\x85B")},
        {"line and paragraph separators", QStringLiteral("A") + QChar(0x2028) + QStringLiteral("B") + QChar(0x2029),
         QStringLiteral("A\\u2028B\\u2029")},
        {"plain text stays", QStringLiteral("Кухня \\ 1 «Bar» 😀"), QStringLiteral("Кухня \\ 1 «Bar» 😀")},
    };
    const Logger log(QStringLiteral("Printers"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = QStringLiteral("Printers: connected to ") + c.written;
        {
            // The braces end the capture before the second half, which looks at the console.
            test::LogCapture capture;
            log.warning(QStringLiteral("connected to ") + c.text);
            // ASSERT, because first() on an empty list is invalid.
            ASSERT_EQ(capture.lines().size(), 1);
            EXPECT_EQ(capture.lines().first().toStdString(), expected.toStdString());
        }
        gConsoleLines.clear();
        gConsoleOuter = qInstallMessageHandler(keepConsoleLine);
        log.warning(QStringLiteral("connected to ") + c.text);
        qInstallMessageHandler(gConsoleOuter);
        // Joined with a bar, so a second line would show up as "a|b" and fail the comparison.
        EXPECT_EQ(gConsoleLines.join(u'|').toStdString(), expected.toStdString());
    }
}

// A worker thread (the search index's) logs while a capture comes and goes on the test's thread:
// the sink it writes through is never replaced or freed under it.
TEST(Logger, AWorkerLogsWhileASinkIsReplaced) {
    std::atomic<bool> stop = false;
    std::atomic<int> written = 0;
    std::thread worker([&] {
        const Logger log(QStringLiteral("Worker"));
        while (!stop.load()) {
            log.info(QStringLiteral("a line long enough to be kept on the heap, not in place"));
            ++written;
        }
    });
    // The worker's lines between captures go to the console: kept out of the test's output.
    const QtMessageHandler outer = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Goes on until both goals are met: after 2000 rounds with only 300 lines written it continues
    // to 1000 lines. Each round makes a capture and destroys it at once, which is the replacement
    // the worker has to live through.
    for (int round = 0; round < 2000 || written.load() < 1000; ++round) test::LogCapture capture;
    stop = true;
    // The worker may still log until it is joined, so the outer handler goes back only afterwards.
    worker.join();
    qInstallMessageHandler(outer);
    EXPECT_GE(written.load(), 1000);
}

}  // namespace
}  // namespace quenla
