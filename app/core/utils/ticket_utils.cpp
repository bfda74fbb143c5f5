/*
 * Makes and shortens ticket numbers, turns the uuids of replayed tickets back into their offline
 * ones, and completes image paths; no call depends on an earlier one.
 */
#include "core/utils/ticket_utils.h"

#include "core/config/config.h"
#include "core/utils/clock.h"

#include <QRegularExpression>

namespace quenla {

QString TicketUtils::generateUniqueTicketNumber() {
    return QStringLiteral("T") + QString::number(appClock().now().toMSecsSinceEpoch());
}

QString TicketUtils::shortNumber(const QString& number) {
    static const QRegularExpression tillNumber(QStringLiteral("^T([0-9]{6,})$"));
    // A ticket split off a till's ticket: "S-", that ticket's number, "-" and its own mark.
    static const QRegularExpression splitNumber(QStringLiteral("^S-T([0-9]{6,})-([0-9A-Z]+)$"));
    const QString trimmed = number.trimmed();
    // "T1700000012345" gives "12345" and "S-T1700000012345-A2" gives "12345-A2". Blanks around a
    // number are ignored for matching, yet a number of neither form comes back with them.
    if (const auto split = splitNumber.match(trimmed); split.hasMatch())
        return split.captured(1).right(5) + u'-' + split.captured(2);
    const auto match = tillNumber.match(trimmed);
    return match.hasMatch() ? match.captured(1).right(5) : number;
}

QString TicketUtils::shownNumber(const QString& number) { return u'#' + shortNumber(number); }

std::optional<QString> TicketUtils::madeOfflineUuid(const QString& uuid) {
    static const QString delivered = QStringLiteral("pos-sync-");
    if (!uuid.startsWith(delivered)) return std::nullopt;
    return QStringLiteral("offline-") + uuid.mid(delivered.size());
}

QString ImageAddress::build(const std::optional<QString>& path) {
    return build(path, QString::fromUtf8(config::kImageBaseUrl));
}

QString ImageAddress::build(const std::optional<QString>& path, const QString& baseAddress) {
    static const QRegularExpression webAddress(QStringLiteral("^(https?:)?//"));
    if (!path || path->isEmpty()) return {};
    // An address with its own scheme or host, or a path from the root, is used as it stands; only
    // a relative path gets the base, joined without adding a slash.
    if (webAddress.match(*path).hasMatch() || path->startsWith(u'/')) return *path;
    return baseAddress + *path;
}

}  // namespace quenla
