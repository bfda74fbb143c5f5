/*
 * Runs one child process per call as a coroutine: it starts the program, waits for the start to
 * settle, waits for the end and then reads both output streams. Failures leave as a ProcessError,
 * so a returned result means a normal exit, though its exit code may still be non-zero.
 */
#include "services/printing/process_runner.h"

#include "services/printing/print_wait.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QProcess>

#include <chrono>
#include <memory>

namespace quenla {

QCoro::Task<ProcessResult> ProcessRunner::run(QString program, QStringList arguments, int timeoutMs) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    // A program that reads its input gets end-of-file at once instead of waiting for text that
    // never comes.
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(QIODevice::ReadOnly);
    const std::chrono::milliseconds limit(timeoutMs);
    // QCoro's waitForStarted hears only `started`: a program that cannot start would be waited
    // for to the limit. A failed start ends this wait too.
    if (process->state() == QProcess::Starting) {
        LatchSignal startEnded;
        QObject::connect(process.get(), &QProcess::started, &startEnded, &LatchSignal::settled);
        QObject::connect(process.get(), &QProcess::errorOccurred, &startEnded, &LatchSignal::settled);
        co_await qCoro(&startEnded, &LatchSignal::settled, limit);
    }
    // The wait ends alike on a start, an error and a time-out, so the state decides.
    const bool started = process->state() == QProcess::Running;
    if (!started) throw ProcessError(QStringLiteral("%1 did not start: %2").arg(program, process->errorString()).toStdString());
    const bool finished = co_await qCoro(*process).waitForFinished(limit);
    if (!finished) {
        process->kill();
        // Lets the killed process end before the throw destroys its QProcess.
        process->waitForFinished(1000);
        throw ProcessError(QStringLiteral("%1 did not end within %2 ms").arg(program).arg(timeoutMs).toStdString());
    }
    if (process->exitStatus() != QProcess::NormalExit)
        throw ProcessError(QStringLiteral("%1 crashed").arg(program).toStdString());
    ProcessResult result;
    result.exitCode = process->exitCode();
    result.output = QString::fromUtf8(process->readAllStandardOutput());
    result.errors = QString::fromUtf8(process->readAllStandardError());
    co_return result;
}

}  // namespace quenla
