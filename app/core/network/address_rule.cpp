#include "core/network/address_rule.h"

#include <QHostAddress>

namespace quenla {

bool isAllowedServerAddress(const QUrl& address) {
    if (!address.isValid() || address.host().isEmpty()) return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == u"https" || scheme == u"wss") return true;
    if (scheme != u"http" && scheme != u"ws") return false;
    const QString host = address.host();
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

bool isAllowedRedirect(const QUrl& from, const QUrl& to) {
    if (!isAllowedServerAddress(from) || !isAllowedServerAddress(to)) return false;
    const QString scheme = from.scheme().toLower();
    const int defaultPort = scheme == u"https" || scheme == u"wss" ? 443 : 80;
    return to.scheme().toLower() == scheme && from.host().compare(to.host(), Qt::CaseInsensitive) == 0 &&
           from.port(defaultPort) == to.port(defaultPort);
}

}  // namespace quenla
