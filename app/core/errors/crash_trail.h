#pragma once

#include <QString>

#include <exception>
#include <optional>

class QQmlEngine;

namespace quenla {

// "QUENLA CRASH <type>: <text>" with white space folded and the text cut at 300 characters,
// then at most 12 non-blank stack lines.
QString crashLogLine(const QString& typeName, const QString& text,
                     const std::optional<QString>& stackTrace = std::nullopt);
QString crashLogLine(const std::exception& error,
                     const std::optional<QString>& stackTrace = std::nullopt);

// Writes a crash entry to the device log (standard error) in every build.
void writeCrashToDeviceLog(const QString& entry);

// An error caught where nobody else can handle it: "<component>: <where> failed: <crash line>"
// in the log and the crash line in the device log. Never throws.
void reportCaughtError(const QString& component, const QString& where, std::exception_ptr error) noexcept;

// Hooks uncaught errors (std::terminate, fatal Qt messages) into the crash trail.
void installCrashHandlers();

// Adds the crash trail for the script errors a QML engine reports; its warnings stay warnings.
void installQmlCrashHandler(QQmlEngine& engine);

// The current call stack as text lines, one frame a line.
QString currentStackTrace();

}  // namespace quenla
