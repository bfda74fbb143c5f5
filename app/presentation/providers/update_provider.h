#pragma once

#include "core/config/config.h"
#include "core/utils/clock.h"
#include "services/update/install_update.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class ApiTransport;

// The offer of a newer build and the install's progress. Every change is a whole new record:
// a field the change does not name takes its default, so a new offer or a new install clears a
// failure.
struct UpdateState {
    std::optional<AvailableUpdate> offer;
    // An install runs.
    bool installing = false;
    // The downloaded fraction, none until the first report.
    std::optional<double> progress;
    // The message key of the last failed install.
    std::optional<QString> error;
    // The offer's archive is downloaded and checked; the install waits for the cashier.
    bool downloaded = false;
    bool operator==(const UpdateState&) const = default;
};

// The manifest address: the update server's base address followed by "windows/versiya.json";
// none without a server or with one the till may not talk to.
std::optional<QUrl> manifestUrl();
std::optional<QUrl> manifestUrl(const QString& baseUrl);

// Downloads and checks an offer's archive, reporting the fraction; the archive's path.
using DownloadUpdate = std::function<QCoro::Task<QString>(AvailableUpdate, ProgressReport)>;
// Starts the replacement of the program by a downloaded archive and ends the program; throws
// when it cannot.
using ReplaceProgram = std::function<void(const AvailableUpdate&, const QString& archive)>;

// Asks the update server for its manifest when made and every 600 s, publishes a newer build's
// offer, downloads it on request where the platform installs (Windows) and replaces the program
// by it on a second request; elsewhere the offer is only shown. A finished download never ends
// the program by itself: the cashier chooses the moment.
class UpdateNotifier : public state::StateNotifier<UpdateState> {
public:
    static constexpr int kPeriodMs = 600 * 1000;
#ifdef Q_OS_WIN
    static constexpr bool kPlatformInstalls = true;
#else
    static constexpr bool kPlatformInstalls = false;
#endif

    struct Options {
        std::optional<QUrl> manifest;
        // The running build number as text.
        std::function<QString()> ownBuild;
        DownloadUpdate download;
        ReplaceProgram replace;
        // Whether `install` installs; tests set it.
        bool canInstall = kPlatformInstalls;
        // A larger manifest is dropped unread.
        qint64 maxAnswerBytes = config::kMaxAnswerBytes;
    };

    explicit UpdateNotifier(Options options);
    ~UpdateNotifier() override;

    bool canInstall() const { return _options.canInstall; }
    // For tests: a till that installs, or one that only checks.
    void setCanInstall(bool installs) { _options.canInstall = installs; }

    // One check; errors change nothing and are not logged. Never throws.
    [[nodiscard]] QCoro::Task<void> check();
    // Downloads the offer when there is one, no install runs and the platform installs; the
    // state then says `downloaded`. A failure is published as its message key. Never throws.
    [[nodiscard]] QCoro::Task<void> install();
    // Replaces the program by the downloaded offer, which ends it; a failure is published as its
    // message key, and a damaged archive must be downloaded again. The caller has made sure the
    // till may stop now. Never throws.
    void installDownloaded();
    // Stops the periodic check.
    void dispose();

private:
    // Logs a failed download or replacement and publishes its message key.
    void publishFailure(const AvailableUpdate& offer, std::exception_ptr failed);

    Options _options;
    std::unique_ptr<ApiTransport> _transport;
    std::unique_ptr<AppTimer> _timer;
    // The downloaded archive of the offer in the state while it says `downloaded`.
    QString _archive;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The message key of an install's failure.
QString updateErrorKey(std::exception_ptr error);

// Made once per process with the deployment's update server and the real installer.
extern const state::Provider<UpdateNotifier> updateProvider;

}  // namespace quenla
