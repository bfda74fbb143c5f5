#include "core/network/network_info_service.h"

#include "core/errors/exceptions.h"

#include <QNetworkInformation>
#include <QPointer>

#include <stdexcept>

namespace quenla {

namespace {

QList<VidSvyazi> vidyIzQt(QNetworkInformation* info) {
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) return {VidSvyazi::None};
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet: return {VidSvyazi::Ethernet};
    case QNetworkInformation::TransportMedium::WiFi: return {VidSvyazi::Wifi};
    case QNetworkInformation::TransportMedium::Cellular: return {VidSvyazi::Mobile};
    case QNetworkInformation::TransportMedium::Bluetooth: return {VidSvyazi::Bluetooth};
    default: return {VidSvyazi::Other};
    }
}

}  // namespace

PlatformIstochnikSvyazi::PlatformIstochnikSvyazi(QObject* parent) : IstochnikSvyazi(parent) {
    _backend = QNetworkInformation::instance() ||
               QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!_backend) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    const auto report = [this, info] { emit izmenilis(vidyIzQt(info)); };
    connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, report);
}

QList<VidSvyazi> PlatformIstochnikSvyazi::tekushchie() {
    if (!_backend) return {VidSvyazi::Other};
    return vidyIzQt(QNetworkInformation::instance());
}

QList<VidSvyazi> DeferredPlatformIstochnik::tekushchie() {
    return _platform ? _platform->tekushchie() : QList<VidSvyazi>{VidSvyazi::Other};
}

void DeferredPlatformIstochnik::start() {
    if (_platform) return;
    _platform = std::make_unique<PlatformIstochnikSvyazi>();
    connect(_platform.get(), &IstochnikSvyazi::izmenilis, this, &IstochnikSvyazi::izmenilis);
    emit izmenilis(_platform->tekushchie());
}

NetworkInfoService::NetworkInfoService(std::unique_ptr<IstochnikSvyazi> istochnik, QObject* parent)
    : QObject(parent), _istochnik(std::move(istochnik)) {}

bool NetworkInfoService::online(const QList<VidSvyazi>& vidy) {
    for (VidSvyazi vid : vidy)
        if (vid != VidSvyazi::None) return true;
    return false;
}

void NetworkInfoService::init() {
    try {
        _log.info(QStringLiteral("Initializing"));
        try {
            handleConnectivityChange(_istochnik->tekushchie());
        } catch (const std::exception& error) {
            _log.error(QStringLiteral("Error checking connectivity - ") + errorText(error));
            _online = false;
        }
        if (!_subscribed) {
            connect(_istochnik.get(), &IstochnikSvyazi::izmenilis, this, &NetworkInfoService::handleConnectivityChange);
            _subscribed = true;
        }
        _log.info(QStringLiteral("Initialized, ") + (_online ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE")));
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Initialization error - ") + errorText(error));
    }
}

void NetworkInfoService::handleConnectivityChange(const QList<VidSvyazi>& vidy) {
    setOnline(online(vidy) && !_unreachable);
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
    _probing = true;
    try {
        co_await _probe();
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("Asking the back office failed - ") + errorText(error));
    } catch (...) {
        _log.warning(QStringLiteral("Asking the back office failed"));
    }
    if (self) _probing = false;
}

void NetworkInfoService::setOnline(bool now) {
    if (now == _online) return;
    _online = now;
    _log.info(QStringLiteral("Status changed to ") + (now ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE")));
    emit onlineStatusChanged(now);
}

}  // namespace quenla
