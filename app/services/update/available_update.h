#pragma once

#include "core/errors/exceptions.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenla {

// A newer build offered by the update server's manifest.
struct AvailableUpdate {
    // The manifest's version text, trimmed, never empty.
    QString version;
    // Above the running build's number.
    int buildNumber = 0;
    // The archive's SHA-256 as 64 lower-case hex digits; none when the manifest gave no usable
    // one (such an offer is never installed).
    std::optional<QString> sha256;
    bool operator==(const AvailableUpdate&) const = default;
};

size_t qHash(const AvailableUpdate& offer, size_t seed = 0) noexcept;

// The offer of a manifest body (JSON text, or the decoded value) for the running build number
// given as text; none when the body is unreadable, names no version or no newer build.
std::optional<AvailableUpdate> parseUpdateManifest(const QByteArray& body, const QString& ownBuild);
std::optional<AvailableUpdate> parseUpdateManifest(const QJsonValue& body, const QString& ownBuild);

// The program folder cannot be written.
class NoFolderWriteAccess : public AppException {
public:
    NoFolderWriteAccess() : AppException(QStringLiteral("The program folder is not writable")) {}
    QString typeName() const override { return QStringLiteral("NetPravNaPapku"); }
};

// The downloaded archive failed the digest check (or the offer has no digest).
class BrokenUpdate : public AppException {
public:
    BrokenUpdate() : AppException(QStringLiteral("The downloaded archive does not match its digest")) {}
    QString typeName() const override { return QStringLiteral("ObnovlenieBitoe"); }
};

// A PowerShell single-quoted literal of `text`: every quote character PowerShell ends such a
// literal with (the straight one and the typographic ones) is doubled.
QString psLiteral(const QString& text);

// The replacement script: waits for the program to end, backs its folder up, unpacks the
// archive over it, restores the backup after a failure (only once the backup is complete) and
// starts the program again whatever happened; a new build that does not start or ends with an
// error within 20 s is rolled back and the old one started. The log, the restore and each start
// are tried on their own, so none of them stops the script. Lines end with a line feed.
QString replacementScript(const QString& archivePath, const QString& exePath, const QString& programFolder, qint64 processId,
                     const QString& backupFolder, const QString& logPath);

// The twelve arguments of "cmd.exe" that start the script hidden and detached.
QStringList scriptStartArguments(const QString& scriptPath);

}  // namespace quenla
