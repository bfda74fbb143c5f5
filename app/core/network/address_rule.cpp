/*
 * Decides which addresses the till may talk to, follow a redirect to or take pictures from. The
 * rules build on each other: an allowed scheme and host first, then the same origin, then a path
 * below a given base. They judge the written address only and look up no host name.
 */
#include "core/network/address_rule.h"

#include <QHostAddress>

#include <algorithm>

namespace quenla {

bool isAllowedServerAddress(const QUrl& address) {
    if (!address.isValid() || address.host().isEmpty()) return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == u"https" || scheme == u"wss") return true;
    if (scheme != u"http" && scheme != u"ws") return false;
    const QString host = address.host();
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

namespace {

bool sameOrigin(const QUrl& a, const QUrl& b) {
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == u"https" || scheme == u"wss" ? 443 : 80;
    return b.scheme().toLower() == scheme && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

}  // namespace

bool isAllowedRedirect(const QUrl& from, const QUrl& to) {
    if (!isAllowedServerAddress(from) || !isAllowedServerAddress(to)) return false;
    return sameOrigin(from, to);
}

bool isUnder(const QUrl& address, const QUrl& base) {
    if (!address.isValid() || !base.isValid() || !sameOrigin(base, address)) return false;
    QString path = base.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded);
    // The closing slash stops a match in the middle of a name: base /api admits /api/x but not
    // /apix, nor /api itself.
    if (!path.endsWith(u'/')) path += u'/';
    const QString inside = address.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded);
    // A dot segment left after resolving was written encoded: a server may still resolve it.
    const QStringList segments = inside.split(u'/');
    if (segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."))) return false;
    return inside.startsWith(path);
}

// With no origins given, every picture is refused.
bool isAllowedPictureAddress(const QUrl& address, const QList<QUrl>& origins) {
    if (!isAllowedServerAddress(address)) return false;
    return std::any_of(origins.cbegin(), origins.cend(), [&](const QUrl& origin) { return isUnder(address, origin); });
}

}  // namespace quenla
