/*
 * Keeps one online flag from two inputs: connection kinds reported by a source, and whether
 * requests reach the back office. Qt's reachability and medium are turned into kinds, which arrive
 * through the source's changed signal. Both inputs end in setOnline, which tells listeners only
 * when the flag flips. An unreachable mark outweighs the platform's report until an answer clears
 * it. init must run for platform changes to be followed, and a deferred source reports a
 * placeholder until start.
 */
#include "core/network/network_info_service.h"

#include "core/errors/exceptions.h"

#include <QNetworkInformation>
#include <QPointer>

#include <stdexcept>

namespace quenla {

namespace {

QList<ConnectionKind> kindsFromQt(QNetworkInformation* info) {
    // Reachability is asked before the medium, so a disconnected machine gives None, the one kind
    // online() does not count.
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) return {ConnectionKind::None};
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet: return {ConnectionKind::Ethernet};
    case QNetworkInformation::TransportMedium::WiFi: return {ConnectionKind::Wifi};
    case QNetworkInformation::TransportMedium::Cellular: return {ConnectionKind::Mobile};
    case QNetworkInformation::TransportMedium::Bluetooth: return {ConnectionKind::Bluetooth};
    default: return {ConnectionKind::Other};
    }
}

}  // namespace

PlatformConnectivitySource::PlatformConnectivitySource(QObject* parent) : ConnectivitySource(parent) {
    // A backend already loaded in the process is reused; loading is tried only when there is no
    // instance yet.
    _backend = QNetworkInformation::instance() ||
               QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!_backend) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    const auto report = [this, info] { emit changed(kindsFromQt(info)); };
    connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, report);
}

QList<ConnectionKind> PlatformConnectivitySource::currentKinds() {
    if (!_backend) return {ConnectionKind::Other};
    return kindsFromQt(QNetworkInformation::instance());
}

QList<ConnectionKind> DeferredPlatformSource::currentKinds() {
    return _platform ? _platform->currentKinds() : QList<ConnectionKind>{ConnectionKind::Other};
}

void DeferredPlatformSource::start() {
    if (_platform) return;
    _platform = std::make_unique<PlatformConnectivitySource>();
    // Connected before the emit below, so changes are already forwarded when listeners hear the
    // first real kinds in place of Other.
    connect(_platform.get(), &ConnectivitySource::changed, this, &ConnectivitySource::changed);
    emit changed(_platform->currentKinds());
}

NetworkInfoService::NetworkInfoService(std::unique_ptr<ConnectivitySource> source, QObject* parent)
    : QObject(parent), _source(std::move(source)) {}

bool NetworkInfoService::online(const QList<ConnectionKind>& kinds) {
    for (ConnectionKind vid : kinds)
        if (vid != ConnectionKind::None) return true;
    return false;
}

void NetworkInfoService::init() {
    try {
        _log.info(QStringLiteral("Initializing"));
        try {
            handleConnectivityChange(_source->currentKinds());
        } catch (const std::exception& error) {
            _log.error(QStringLiteral("Error checking connectivity - ") + errorText(error));
            _online = false;
        }
        // A second init reads the status again but must not connect again, or each change would be
        // handled twice.
        if (!_subscribed) {
            connect(_source.get(), &ConnectivitySource::changed, this, &NetworkInfoService::handleConnectivityChange);
            _subscribed = true;
        }
        _log.info(QStringLiteral("Initialized, ") + (_online ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE")));
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Initialization error - ") + errorText(error));
    }
}

void NetworkInfoService::handleConnectivityChange(const QList<ConnectionKind>& kinds) {
    // While the back office is marked unreachable, a report of Wifi gives true && false: still
    // offline.
    setOnline(online(kinds) && !_unreachable);
}

void NetworkInfoService::backOfficeAnswered() {
    if (_unreachable) _log.info(QStringLiteral("The back office answers again"));
    _unreachable = false;
    setOnline(true);
}

void NetworkInfoService::backOfficeUnreachable() {
    if (!_unreachable) _log.warning(QStringLiteral("The back office cannot be reached"));
    _unreachable = true;
    setOnline(false);
}

QCoro::Task<void> NetworkInfoService::recheckBackOffice() {
    if (!_unreachable || !_probe || _probing) co_return;
    QPointer<NetworkInfoService> self(this);
    // Set before the first suspension, so a call arriving while the probe waits returns at the
    // check above.
    _probing = true;
    try {
        co_await _probe();
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("Asking the back office failed - ") + errorText(error));
    } catch (...) {
        _log.warning(QStringLiteral("Asking the back office failed"));
    }
    // The service may be destroyed during the wait, so the flag is written only if it still
    // exists.
    if (self) _probing = false;
}

void NetworkInfoService::setOnline(bool now) {
    if (now == _online) return;
    // Stored before the signal, so a slot that calls isOnline() sees the new value.
    _online = now;
    _log.info(QStringLiteral("Status changed to ") + (now ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE")));
    emit onlineStatusChanged(now);
}

}  // namespace quenla
