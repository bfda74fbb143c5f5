/*
 * Holds the current location and changes it only after the redirect has settled on a target.
 * start() and refresh() both go through go(), which resolves the target, stores it and emits the
 * signal. Path and query are cut from the stored text on request.
 */
#include "router/router.h"

#include <QUrl>

namespace quenla::router {

namespace {
// A redirect that keeps pointing elsewhere ends here instead of looping for ever.
constexpr int kMaxRedirects = 8;
}  // namespace

QString pathOf(const QString& location) {
    // The query goes first, then the fragment: "/a#x?y" becomes "/a#x", then "/a". "?b=1" leaves
    // nothing and gives "/".
    const qsizetype cut = location.indexOf(u'?');
    QString path = cut < 0 ? location : location.left(cut);
    const qsizetype fragment = path.indexOf(u'#');
    if (fragment >= 0) path.truncate(fragment);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

Router::Router(QStringList paths, Redirect redirect, QObject* parent)
    : QObject(parent), _paths(std::move(paths)), _redirect(std::move(redirect)) {}

void Router::start(const QString& initialLocation) { go(initialLocation); }

QUrlQuery Router::query() const {
    const qsizetype cut = _location.indexOf(u'?');
    return cut < 0 ? QUrlQuery() : QUrlQuery(_location.mid(cut + 1));
}

QString Router::resolve(QString location) const {
    // An empty redirect skips the loop. Two paths that redirect to each other stop after 8 hops,
    // and the last target is used as it is.
    for (int hop = 0; hop < kMaxRedirects && _redirect; ++hop) {
        const std::optional<QString> target = _redirect(location);
        if (!target || *target == location) break;
        location = *target;
    }
    return location;
}

void Router::go(const QString& location) {
    const QString target = resolve(location.isEmpty() ? QStringLiteral("/") : location);
    // Staying in place emits nothing, so a refresh() that changes nothing is silent.
    if (target == _location) return;
    _location = target;
    emit locationChanged();
}

void Router::refresh() { go(_location); }

}  // namespace quenla::router
