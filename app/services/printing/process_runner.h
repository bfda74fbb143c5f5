#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace quenla {

// A program that could not start, or did not end within its time.
class ProcessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProcessResult {
    int exitCode = 0;
    QString output;
    QString errors;
};

// Runs a program directly (no command shell) and waits for its end without blocking the loop.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Throws ProcessError when the program does not start, crashes or outlives timeoutMs (it is
    // killed then).
    [[nodiscard]] virtual QCoro::Task<ProcessResult> run(QString program, QStringList arguments, int timeoutMs);
};

}  // namespace quenla
