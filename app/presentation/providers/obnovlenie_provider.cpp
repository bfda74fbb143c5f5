/*
 * Polls an update manifest, publishes a newer build as an offer in the state, and on two separate
 * requests downloads the offer and replaces the program by it. The manifest address derived from
 * the configured base decides whether a transport and a timer exist at all. Checks, downloads and
 * replacements meet only in the state record: its flags refuse an overlapping start, and the kept
 * archive path counts only while the record says `downloaded`. Failures of a download or a
 * replacement become a message key there, while a failed check leaves the record as it was.
 */
#include "presentation/providers/obnovlenie_provider.h"

#include "core/config/app_version.h"
#include "core/config/config.h"
#include "core/errors/entry_guard.h"
#include "core/network/address_rule.h"
#include "core/network/api_transport.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"

#include <QUrlQuery>

namespace quenla {

namespace {

const Logger kLog(QStringLiteral("ObnovlenieNotifier"));

}  // namespace

std::optional<QUrl> adresProverkiDlya() { return adresProverkiDlya(QString::fromUtf8(config::kUpdateUrl)); }

// Works on the path alone: a base path of "/upd" or "/upd/" gives "/upd/windows/versiya.json", and
// an empty path gives "/windows/versiya.json".
std::optional<QUrl> adresProverkiDlya(const QString& baseUrl) {
    if (baseUrl.trimmed().isEmpty()) return std::nullopt;
    QUrl url(baseUrl.trimmed());
    if (!isAllowedServerAddress(url)) return std::nullopt;
    QString path = url.path();
    if (!path.endsWith(u'/')) path += u'/';
    url.setPath(path + QStringLiteral("windows/versiya.json"));
    return url;
}

// An exception pointer can only be examined by throwing it again, so the type picks the key here.
// The pointer must not be null.
QString klyuchOshibkiObnovleniya(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const NetPravNaPapku&) {
        return QStringLiteral("update.noWriteAccess");
    } catch (const ObnovlenieBitoe&) {
        return QStringLiteral("update.badFile");
    } catch (...) {
        return QStringLiteral("update.failed");
    }
}

ObnovlenieNotifier::ObnovlenieNotifier(Options options)
    : StateNotifier(ObnovlenieSostoyanie{}), _options(std::move(options)) {
    if (!_options.ownBuild) _options.ownBuild = &AppVersion::buildNumber;
    // Without a manifest neither transport nor timer is made. `proverit` then returns at its first
    // test, so no offer ever reaches the state.
    if (!_options.manifest) return;
    ApiSettings settings;
    settings.baseUrl = *_options.manifest;
    settings.connectTimeoutMs = 10000;
    settings.maxAnswerBytes = _options.maxAnswerBytes;
    _transport = std::make_unique<ApiTransport>(settings);
    // The first check comes at once, since the timer fires only after a full period. It needs the
    // transport set above, or it would return without asking.
    startDetached(proverit(), QStringLiteral("ObnovlenieNotifier: check"));
    _timer = appClock().createTimer();
    _timer->setSingleShot(false);
    QObject::connect(_timer.get(), &AppTimer::timeout, _timer.get(), [this] {
        guardEntry("ObnovlenieNotifier.tick", [this] { startDetached(proverit(), QStringLiteral("ObnovlenieNotifier: check")); });
    });
    _timer->start(kPeriodMs);
}

ObnovlenieNotifier::~ObnovlenieNotifier() {
    dispose();
    *_alive = false;
}

void ObnovlenieNotifier::dispose() {
    if (_timer) _timer->stop();
}

QCoro::Task<void> ObnovlenieNotifier::proverit() {
    if (!_transport || state().stavitsya) co_return;
    // The weak pointer expires with the notifier. After each wait it must be tested before any
    // member is touched, because the coroutine may outlive the object.
    std::weak_ptr<bool> alive = _alive;
    ApiRequest request;
    // The milliseconds change the address from check to check, so a cache keyed by address does
    // not answer with an old manifest.
    request.query.addQueryItem(QStringLiteral("t"), QString::number(appClock().now().toMSecsSinceEpoch()));
    std::optional<ApiResponse> answer;
    try {
        answer = co_await _transport->send(request);
    } catch (...) {
        // No network, a time-out, an error status, a body too large: the next check comes.
        co_return;
    }
    if (!alive.lock()) co_return;
    try {
        const std::optional<DostupnoeObnovlenie> offer = razobratObnovlenie(answer->body, _options.ownBuild());
        // An install begun while the manifest was on its way keeps its state.
        if (!offer || offer == state().obnovlenie || state().stavitsya) co_return;
        // Reached only for an offer that differs from the shown one. The new record drops
        // `downloaded` and the failure key, so an archive of the earlier offer can no longer be
        // installed; the same offer found again leaves both untouched.
        setState(ObnovlenieSostoyanie{offer, false, std::nullopt, std::nullopt});
    } catch (...) {
    }
}

QCoro::Task<void> ObnovlenieNotifier::postavit() {
    if (!state().obnovlenie || state().stavitsya || state().downloaded || !_options.mozhnoStavit || !_options.download) co_return;
    // A copy, because each `setState` below replaces the record this offer comes from.
    const DostupnoeObnovlenie offer = *state().obnovlenie;
    std::weak_ptr<bool> alive = _alive;
    setState(ObnovlenieSostoyanie{offer, true, std::nullopt, std::nullopt});
    const Hod hod = [this, alive, offer](double fraction) {
        if (alive.lock()) setState(ObnovlenieSostoyanie{offer, true, fraction, std::nullopt});
    };
    QString archive;
    std::exception_ptr failed;
    try {
        archive = co_await _options.download(offer, hod);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!alive.lock()) co_return;
    if (!failed) {
        // The path is stored before the state says `downloaded`, since a listener may call
        // `installDownloaded` as soon as it sees the flag.
        _archive = archive;
        setState(ObnovlenieSostoyanie{offer, false, std::nullopt, std::nullopt, true});
        co_return;
    }
    publishFailure(offer, failed);
}

void ObnovlenieNotifier::installDownloaded() {
    if (!state().obnovlenie || !state().downloaded || !_options.mozhnoStavit || !_options.replace) return;
    const DostupnoeObnovlenie offer = *state().obnovlenie;
    try {
        _options.replace(offer, _archive);
    } catch (...) {
        publishFailure(offer, std::current_exception());
        return;
    }
    // The replacement runs and the program ends: the banner says so until it has.
    setState(ObnovlenieSostoyanie{offer, true, std::nullopt, std::nullopt});
}

// Serves both steps. After a failed download `downloaded` is still false, so the path is cleared;
// after a failed replacement the path and the flag stay, unless the key is "update.badFile".
void ObnovlenieNotifier::publishFailure(const DostupnoeObnovlenie& offer, std::exception_ptr failed) {
    const QString key = klyuchOshibkiObnovleniya(failed);
    try {
        std::rethrow_exception(failed);
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("install of build %1 failed: %2").arg(offer.buildNumber).arg(QString::fromUtf8(e.what())));
    } catch (...) {
        kLog.warning(QStringLiteral("install of build %1 failed").arg(offer.buildNumber));
    }
    // A damaged archive is fetched again; one that only could not be started is kept.
    const bool keep = state().downloaded && key != QStringLiteral("update.badFile");
    if (!keep) _archive.clear();
    setState(ObnovlenieSostoyanie{offer, false, std::nullopt, key, keep});
}

// The base address is captured by value, as both functions run long after this factory has
// returned.
const state::Provider<ObnovlenieNotifier> obnovlenieProvider{
    QStringLiteral("obnovlenieProvider"), [](state::ProviderContainer&) {
        ObnovlenieNotifier::Options options;
        options.manifest = adresProverkiDlya();
        const QUrl base(QString::fromUtf8(config::kUpdateUrl).trimmed());
        options.download = [base](DostupnoeObnovlenie offer, Hod hod) {
            return downloadUpdate(Ustanovshchik::etogoProcessa(base), std::move(offer), std::move(hod));
        };
        options.replace = [base](const DostupnoeObnovlenie& offer, const QString& archive) {
            startReplacement(Ustanovshchik::etogoProcessa(base), offer, archive);
        };
        return std::make_shared<ObnovlenieNotifier>(std::move(options));
    }};

}  // namespace quenla
