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
    bool operator==(const ObnovlenieSostoyanie&) const = default;
};

// The manifest address: the update server's base address followed by "windows/versiya.json";
// none without a server or with one the till may not talk to.
std::optional<QUrl> adresProverkiDlya();
std::optional<QUrl> adresProverkiDlya(const QString& baseUrl);

// Installs an offer, reporting the download fraction; on Windows it ends the program.
using UstanovkaObnovleniya = std::function<QCoro::Task<void>(DostupnoeObnovlenie, Hod)>;

// Asks the update server for its manifest when made and every 600 s, publishes a newer build's
// offer, and installs it on request where the platform installs (Windows); elsewhere the offer
// is only shown.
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
        UstanovkaObnovleniya installer;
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
    // Installs the offer when there is one, no install runs and the platform installs; a
    // failure is published as its message key. Never throws.
    [[nodiscard]] QCoro::Task<void> postavit();
    // Stops the periodic check.
    void dispose();

private:
    Options _options;
    std::unique_ptr<ApiTransport> _transport;
    std::unique_ptr<AppTimer> _timer;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The message key of an install's failure.
QString klyuchOshibkiObnovleniya(std::exception_ptr error);

// Made once per process with the deployment's update server and the real installer.
extern const state::Provider<ObnovlenieNotifier> obnovlenieProvider;

}  // namespace quenla
