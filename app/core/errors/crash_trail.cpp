/*
 * Turns errors into crash entries of one form and writes them to standard error. Entries come from
 * the terminate handler, the Qt message handler and the QML engine's warnings signal, and from
 * callers that report an error they caught. All of them build the entry with crashLogLine and
 * write it with writeCrashToDeviceLog. The handlers found at installation are kept in two globals
 * and called after the hooks have done their part.
 */
#include "core/errors/crash_trail.h"

#include "core/errors/exceptions.h"
#include "core/utils/logger.h"

#include <QQmlEngine>
#include <QQmlError>
#include <QRegularExpression>
#include <QStringList>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define QUENLA_HAS_CXXABI 1
#endif
#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define QUENLA_HAS_EXECINFO 1
#endif

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace quenla {

namespace {

constexpr int kMaxText = 300;
constexpr int kMaxStackLines = 12;

std::terminate_handler gPreviousTerminate = nullptr;
QtMessageHandler gPreviousMessageHandler = nullptr;

void onTerminate() {
    QString entry;
    // The pointer is null when terminate was called with no exception in flight, for example by
    // destroying a std::thread that is still joinable.
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            entry = crashLogLine(e, currentStackTrace());
        } catch (...) {
#ifdef QUENLA_HAS_CXXABI
            // A thrown value that is not a std::exception has no what(), so its type name has to
            // do. It is left mangled: a thrown int shows as "i".
            const std::type_info* type = abi::__cxa_current_exception_type();
            const char* name = type ? type->name() : "unknown";
#else
            const char* name = "unknown";
#endif
            entry = crashLogLine(QString::fromUtf8(name), QStringLiteral("non-standard exception"),
                                 currentStackTrace());
        }
    } else {
        entry = crashLogLine(QStringLiteral("terminate"), QStringLiteral("std::terminate called"),
                             currentStackTrace());
    }
    writeCrashToDeviceLog(entry);
    // A terminate handler must not return. The earlier one normally ends the process; abort does
    // so when there is none or it comes back.
    if (gPreviousTerminate) gPreviousTerminate();
    std::abort();
}

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt ends the process once a fatal message has been handled, so its entry must be written
    // before the message is passed on.
    if (type == QtFatalMsg) {
        writeCrashToDeviceLog(crashLogLine(QStringLiteral("QtFatalMsg"), message, currentStackTrace()));
    }
    if (gPreviousMessageHandler) {
        gPreviousMessageHandler(type, context, message);
    } else {
        const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
        std::fflush(stderr);
    }
}

// A script error left uncaught in a binding or a handler, or an error above warning level. What
// else the engine reports (a picture that cannot be read, a binding loop) is a warning, which
// the engine writes to the log itself.
bool isQmlCrash(const QQmlError& error) {
    if (error.messageType() == QtCriticalMsg || error.messageType() == QtFatalMsg) return true;
    // The pattern is anchored at the start: "TypeError: x is null" and a plain "Error: x" match, a
    // text with "Error: " further in does not.
    static const QRegularExpression scriptError(QStringLiteral("^(Eval|Range|Reference|Syntax|Type|URI)?Error: "));
    return scriptError.match(error.description()).hasMatch();
}

}  // namespace

QString crashLogLine(const QString& typeName, const QString& text,
                     const std::optional<QString>& stackTrace) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    // White space is folded before the cut, so a message of many lines stays on one and the limit
    // counts folded characters: 301 of them become 300 and an ellipsis.
    QString folded = QString(text).replace(whiteSpace, QStringLiteral(" ")).trimmed();
    if (folded.size() > kMaxText) folded = folded.left(kMaxText) + QChar(0x2026);
    QStringList lines{QStringLiteral("QUENLA CRASH ") + typeName + QStringLiteral(": ") + folded};
    if (stackTrace) {
        int taken = 0;
        for (const QString& line : stackTrace->split(u'\n')) {
            if (taken == kMaxStackLines) break;
            // Blank lines do not use up the limit: of 15 lines with 3 blank, the other 12 are all
            // kept.
            if (line.trimmed().isEmpty()) continue;
            lines << line;
            ++taken;
        }
    }
    return lines.join(u'\n');
}

QString crashLogLine(const std::exception& error, const std::optional<QString>& stackTrace) {
    return crashLogLine(errorTypeName(error), errorText(error), stackTrace);
}

// Goes straight to stderr, because onQtMessage calls this and Qt logging would lead back into that
// handler. The flush matters as the process may be about to abort.
void writeCrashToDeviceLog(const QString& entry) {
    const QByteArray bytes = entry.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The pointer must hold an exception, since rethrowing a null one is undefined. The rethrow
// recovers the error's type for the entry.
void reportCaughtError(const QString& component, const QString& where, std::exception_ptr error) noexcept {
    try {
        QString entry;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            entry = crashLogLine(e);
        } catch (...) {
            entry = crashLogLine(QStringLiteral("unknown"), QStringLiteral("non-standard exception"));
        }
        Logger(component).error(where + QStringLiteral(" failed: ") + entry);
        writeCrashToDeviceLog(entry);
    } catch (...) {
        // Logging itself failed; nothing is left to tell.
    }
}

QString currentStackTrace() {
#ifndef QUENLA_HAS_EXECINFO
    // No portable stack walk here: the crash line goes without its frames.
    return {};
#else
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    if (!symbols) return {};
    QStringList lines;
    // Skip this function's own frame.
    for (int i = 1; i < count; ++i) lines << QStringLiteral("#%1 %2").arg(i - 1).arg(QString::fromUtf8(symbols[i]));
    // backtrace_symbols allocates the array and its strings as one block, so this single free
    // releases both.
    std::free(symbols);
    return lines.join(u'\n');
#endif
}

void installCrashHandlers() {
    static bool installed = false;
    // A second installation would save our own handlers as the earlier ones, and each hook would
    // then call itself without end.
    if (installed) return;
    installed = true;
    gPreviousTerminate = std::set_terminate(onTerminate);
    gPreviousMessageHandler = qInstallMessageHandler(onQtMessage);
}

void installQmlCrashHandler(QQmlEngine& engine) {
    // One signal can carry several errors, and each is judged alone. No stack is added, as the
    // error's own text gives its file and line.
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors) {
            if (isQmlCrash(error)) writeCrashToDeviceLog(crashLogLine(QStringLiteral("QQmlError"), error.toString()));
        }
    });
}

}  // namespace quenla
