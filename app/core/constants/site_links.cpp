/*
 * Builds page addresses from the site's base, a language and a page name joined by slashes, after
 * reducing the locale text to one of four languages.
 */
#include "core/constants/site_links.h"

#include "core/config/config.h"

#include <QRegularExpression>
#include <QStringList>

namespace quenla {

QString SiteLinks::privacy(const QString& locale) { return url(QStringLiteral("privacy"), locale); }

QString SiteLinks::knowledgeBase(const QString& locale) { return url(QStringLiteral("knowledge-base"), locale); }

QString SiteLinks::language(const QString& locale) {
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    static const QStringList known = {QStringLiteral("uk"), QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("ar")};
    // "en_US" gives "en", and "de-DE" ends as "uk". The split keeps empty parts, so even an empty
    // text leaves one for first().
    const QString first = locale.toLower().split(separators).first();
    return known.contains(first) ? first : QStringLiteral("uk");
}

QString SiteLinks::url(const QString& page, const QString& locale) {
    return QString::fromUtf8(config::kSiteUrl) + u'/' + language(locale) + u'/' + page;
}

}  // namespace quenla
