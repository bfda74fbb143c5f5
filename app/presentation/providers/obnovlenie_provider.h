#pragma once

#include "core/config/config.h"
#include "core/utils/clock.h"
#include "services/obnovlenie/postavit_obnovlenie.h"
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
struct ObnovlenieSostoyanie {
    std::optional<DostupnoeObnovlenie> obnovlenie;
    // An install runs.
    bool stavitsya = false;
    // The downloaded fraction, none until the first report.
    std::optional<double> progress;
    // The message key of the last failed install.
    std::optional<QString> oshibka;
    // The offer's archive is downloaded and checked; the install waits for the cashier.
    bool downloaded = false;
    bool operator==(const ObnovlenieSostoyanie&) const = default;
};

// The manifest address: the update server's base address followed by "windows/versiya.json";
// none without a server or with one the till may not talk to.
std::optional<QUrl> adresProverkiDlya();
std::optional<QUrl> adresProverkiDlya(const QString& baseUrl);

// Downloads and checks an offer's archive, reporting the fraction; the archive's path.
using DownloadUpdate = std::function<QCoro::Task<QString>(DostupnoeObnovlenie, Hod)>;
// Starts the replacement of the program by a downloaded archive and ends the program; throws
// when it cannot.
using ReplaceProgram = std::function<void(const DostupnoeObnovlenie&, const QString& archive)>;

// Asks the update server for its manifest when made and every 600 s, publishes a newer build's
// offer, downloads it on request where the platform installs (Windows) and replaces the program
// by it on a second request; elsewhere the offer is only shown. A finished download never ends
// the program by itself: the cashier chooses the moment.
class ObnovlenieNotifier : public state::StateNotifier<ObnovlenieSostoyanie> {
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
        // Whether `postavit` installs; tests set it.
        bool mozhnoStavit = kPlatformInstalls;
        // A larger manifest is dropped unread.
        qint64 maxAnswerBytes = config::kMaxAnswerBytes;
    };

    explicit ObnovlenieNotifier(Options options);
    ~ObnovlenieNotifier() override;

    bool mozhnoStavit() const { return _options.mozhnoStavit; }
    // For tests: a till that installs, or one that only checks.
    void setMozhnoStavit(bool installs) { _options.mozhnoStavit = installs; }

    // One check; errors change nothing and are not logged. Never throws.
    [[nodiscard]] QCoro::Task<void> proverit();
    // Downloads the offer when there is one, no install runs and the platform installs; the
    // state then says `downloaded`. A failure is published as its message key. Never throws.
    [[nodiscard]] QCoro::Task<void> postavit();
    // Replaces the program by the downloaded offer, which ends it; a failure is published as its
    // message key, and a damaged archive must be downloaded again. The caller has made sure the
    // till may stop now. Never throws.
    void installDownloaded();
    // Stops the periodic check.
    void dispose();

private:
    // Logs a failed download or replacement and publishes its message key.
    void publishFailure(const DostupnoeObnovlenie& offer, std::exception_ptr failed);

    Options _options;
    std::unique_ptr<ApiTransport> _transport;
    std::unique_ptr<AppTimer> _timer;
    // The downloaded archive of the offer in the state while it says `downloaded`.
    QString _archive;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The message key of an install's failure.
QString klyuchOshibkiObnovleniya(std::exception_ptr error);

// Made once per process with the deployment's update server and the real installer.
extern const state::Provider<ObnovlenieNotifier> obnovlenieProvider;

}  // namespace quenla
