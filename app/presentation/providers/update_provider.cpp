/*
 * Polls the update manifest and takes an offer through download and replacement, with UpdateState
 * as the record of where it stands. check() publishes an offer, install() downloads its archive
 * and sets `downloaded`, and installDownloaded() hands that archive to the replacement; each
 * returns early when the state does not fit. `_archive` has a meaning only while the state says
 * `downloaded`. The download and the replacement are passed in as options, so the order of steps
 * here does not depend on how they are done.
 */
#include "presentation/providers/update_provider.h"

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

const Logger kUpdateNotifierLog(QStringLiteral("ObnovlenieNotifier"));

}  // namespace

std::optional<QUrl> manifestUrl() { return manifestUrl(QString::fromUtf8(config::kUpdateUrl)); }

std::optional<QUrl> manifestUrl(const QString& baseUrl) {
    if (baseUrl.trimmed().isEmpty()) return std::nullopt;
    QUrl url(baseUrl.trimmed());
    if (!isAllowedServerAddress(url)) return std::nullopt;
    QString path = url.path();
    // A base path "/app" becomes "/app/windows/versiya.json"; without the added slash the names
    // would run together as "/appwindows".
    if (!path.endsWith(u'/')) path += u'/';
    url.setPath(path + QStringLiteral("windows/versiya.json"));
    return url;
}

// The exception is thrown again so that the handlers can sort it by type. `error` must not be
// null, as std::rethrow_exception requires.
QString updateErrorKey(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const NoFolderWriteAccess&) {
        return QStringLiteral("update.noWriteAccess");
    } catch (const BrokenUpdate&) {
        return QStringLiteral("update.badFile");
    } catch (...) {
        return QStringLiteral("update.failed");
    }
}

UpdateNotifier::UpdateNotifier(Options options)
    : StateNotifier(UpdateState{}), _options(std::move(options)) {
    if (!_options.ownBuild) _options.ownBuild = &AppVersion::buildNumber;
    // Without a manifest address there is neither transport nor timer, and check() returns at
    // once.
    if (!_options.manifest) return;
    ApiSettings settings;
    settings.baseUrl = *_options.manifest;
    settings.connectTimeoutMs = 10000;
    settings.maxAnswerBytes = _options.maxAnswerBytes;
    _transport = std::make_unique<ApiTransport>(settings);
    // Must come after the transport is set, since a check without one ends immediately.
    startDetached(check(), QStringLiteral("ObnovlenieNotifier: check"));
    _timer = appClock().createTimer();
    _timer->setSingleShot(false);
    // The timer is also the connection's context object and belongs to this notifier, so the
    // connection ends with it and `this` stays valid in the callback.
    QObject::connect(_timer.get(), &AppTimer::timeout, _timer.get(), [this] {
        guardEntry("ObnovlenieNotifier.tick", [this] { startDetached(check(), QStringLiteral("ObnovlenieNotifier: check")); });
    });
    _timer->start(kPeriodMs);
}

UpdateNotifier::~UpdateNotifier() {
    dispose();
    *_alive = false;
}

void UpdateNotifier::dispose() {
    // The timer is null when no manifest address was given. A check already under way is not
    // cancelled.
    if (_timer) _timer->stop();
}

QCoro::Task<void> UpdateNotifier::check() {
    if (!_transport || state().installing) co_return;
    std::weak_ptr<bool> alive = _alive;
    ApiRequest request;
    // The changing time makes each request's address different, so a cache on the way has no
    // stored answer for it.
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
        const std::optional<QJsonValue> manifest = answer->value();
        // The offer is compared with the one held because publishing the same one again would
        // reset `downloaded` and ask for a second download.
        const std::optional<AvailableUpdate> offer = manifest ? parseUpdateManifest(*manifest, _options.ownBuild()) : std::nullopt;
        // An install begun while the manifest was on its way keeps its state.
        if (!offer || offer == state().offer || state().installing) co_return;
        // A different offer starts from the beginning: `downloaded` falls back to false, so the
        // archive of the earlier offer cannot be installed under this one.
        setState(UpdateState{offer, false, std::nullopt, std::nullopt});
    } catch (...) {
    }
}

QCoro::Task<void> UpdateNotifier::install() {
    if (!state().offer || state().installing || state().downloaded || !_options.canInstall || !_options.download) co_return;
    // A copy, because the setState calls below replace the record it comes from.
    const AvailableUpdate offer = *state().offer;
    std::weak_ptr<bool> alive = _alive;
    setState(UpdateState{offer, true, std::nullopt, std::nullopt});
    // Each report publishes a whole record: at half the download it is the offer, `installing`
    // true and progress 0.5. The alive check covers a report that arrives after the notifier is
    // gone.
    const ProgressReport onProgress = [this, alive, offer](double fraction) {
        if (alive.lock()) setState(UpdateState{offer, true, fraction, std::nullopt});
    };
    QString archive;
    std::exception_ptr failed;
    try {
        archive = co_await _options.download(offer, onProgress);
    } catch (...) {
        // Kept for later so that one alive check covers both success and failure.
        failed = std::current_exception();
    }
    if (!alive.lock()) co_return;
    if (!failed) {
        // Set before the state is published, so a listener that reacts to `downloaded` by calling
        // installDownloaded() finds the path.
        _archive = archive;
        setState(UpdateState{offer, false, std::nullopt, std::nullopt, true});
        co_return;
    }
    publishFailure(offer, failed);
}

void UpdateNotifier::installDownloaded() {
    if (!state().offer || !state().downloaded || !_options.canInstall || !_options.replace) return;
    const AvailableUpdate offer = *state().offer;
    try {
        // Runs without a suspension, so no alive check is needed afterwards.
        _options.replace(offer, _archive);
    } catch (...) {
        publishFailure(offer, std::current_exception());
        return;
    }
    // The replacement runs and the program ends: the banner says so until it has.
    setState(UpdateState{offer, true, std::nullopt, std::nullopt});
}

void UpdateNotifier::publishFailure(const AvailableUpdate& offer, std::exception_ptr failed) {
    const QString key = updateErrorKey(failed);
    try {
        // Thrown once more only to get at its text; an exception not derived from std::exception
        // is logged without one.
        std::rethrow_exception(failed);
    } catch (const std::exception& e) {
        kUpdateNotifierLog.warning(QStringLiteral("install of build %1 failed: %2").arg(offer.buildNumber).arg(QString::fromUtf8(e.what())));
    } catch (...) {
        kUpdateNotifierLog.warning(QStringLiteral("install of build %1 failed").arg(offer.buildNumber));
    }
    // A damaged archive is fetched again; one that only could not be started is kept.
    const bool keep = state().downloaded && key != QStringLiteral("update.badFile");
    // After a failed download `downloaded` is still false, so nothing is kept and install() may
    // run again. After a replacement that failed with "update.noWriteAccess" the path stays, and
    // installDownloaded() can be tried again without another download.
    if (!keep) _archive.clear();
    setState(UpdateState{offer, false, std::nullopt, key, keep});
}

const state::Provider<UpdateNotifier> updateProvider{
    QStringLiteral("obnovlenieProvider"), [](state::ProviderContainer&) {
        UpdateNotifier::Options options;
        options.manifest = manifestUrl();
        // Captured by value below, since the callbacks run after this factory has returned.
        const QUrl base(QString::fromUtf8(config::kUpdateUrl).trimmed());
        options.download = [base](AvailableUpdate offer, ProgressReport onProgress) {
            return downloadUpdate(Installer::ofThisProcess(base), std::move(offer), std::move(onProgress));
        };
        options.replace = [base](const AvailableUpdate& offer, const QString& archive) {
            startReplacement(Installer::ofThisProcess(base), offer, archive);
        };
        return std::make_shared<UpdateNotifier>(std::move(options));
    }};

}  // namespace quenla
