#pragma once

#include "core/config/config.h"
#include "services/update/available_update.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// Starts a program that outlives this one.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // True once the program has started.
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
};

// Ends the program.
class Exiter {
public:
    virtual ~Exiter() = default;
    virtual void exit(int code) = 0;
};

// QProcess::startDetached; on Windows the command line is written as cmd.exe reads it.
std::shared_ptr<ProcessLauncher> makeSystemLauncher();
// An orderly quit of the event loop: the program closes its stores and ends with `code`.
std::shared_ptr<Exiter> makeAppExiter();

// The download fraction, 0 to 1.
using ProgressReport = std::function<void(double)>;

// What an install works with: the update server, the running program and the seams.
struct Installer {
    // The update server's base address ("…/updates/").
    QUrl baseUrl;
    // The running executable's full path, its process id and the user's temporary folder.
    QString exePath;
    qint64 processId = 0;
    QString tempFolder;
    std::shared_ptr<ProcessLauncher> launcher;
    std::shared_ptr<Exiter> exiter;
    // A download that receives nothing for this long fails.
    int stallMs = 60000;
    // A larger archive is refused as it comes.
    qint64 maxArchiveBytes = config::kMaxUpdateBytes;

    // Of this process, with the real launcher and exiter.
    static Installer ofThisProcess(QUrl baseUrl);
};

// The archive of a build: the base address, "windows/quenla-pos-windows.zip", "?nomer=<build>".
QUrl archiveUrl(const QUrl& baseUrl, int buildNumber);

// Fetches the offer: checks that the program folder is writable (else NoFolderWriteAccess),
// downloads the archive into the temporary folder with progress and checks its SHA-256 (else
// the file is deleted and BrokenUpdate). Returns the archive's path; nothing is started and
// the program goes on. Any other failure passes on.
[[nodiscard]] QCoro::Task<QString> downloadUpdate(Installer installer, AvailableUpdate offer, ProgressReport onProgress = {});

// Replaces the program by an archive that `downloadUpdate` fetched: checks the folder and
// the archive's digest again, writes the replacement script, starts it detached and ends the
// program. Throws as `downloadUpdate` does, or when the script cannot be written or started.
void startReplacement(const Installer& installer, const AvailableUpdate& offer, const QString& archive);

// Streams `url` into `target`, reporting r / t while the total t is known, and returns the
// lower-case hex SHA-256 of what arrived. Plain http only to a loopback host; redirects within
// the origin only; no data for `stallMs` fails; more than `maxBytes` (or a declared length
// above it) fails as it comes.
[[nodiscard]] QCoro::Task<QString> downloadFile(QUrl url, QString target, ProgressReport onProgress, int stallMs,
                                               qint64 maxBytes = config::kMaxUpdateBytes);

}  // namespace quenla
