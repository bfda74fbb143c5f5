/*
 * Reads the notice that dishes of a ticket are ready, and formats quantities for display.
 * KitchenReadyEvent::fromJson checks the outer value, reads the ticket fields one by one, then
 * hands the list entries to KitchenReadyItem::fromJson. The small readers return nothing for a
 * value they cannot use, so a bad field never costs the rest of the notice. Only an outer value
 * that is not an object throws.
 */
#include "data/models/kitchen_ready_event.h"

#include "core/errors/exceptions.h"
#include "data/models/json_fields.h"
#include "data/models/record_bounds.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace quenla {

namespace {

// Accepts a number or its decimal text: 1.5 and " 1.5 " both give 1.5. Nothing is kept apart from
// 0, so an unreadable quantity does not pass for zero.
std::optional<double> readNumber(const QJsonValue& value) {
    double number = 0;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<qint64> readInteger(const QJsonValue& value) {
    const std::optional<double> number = readNumber(value);
    // Beyond 2^53 a double no longer holds every whole number.
    constexpr double kLimit = 9007199254740992.0;
    // An id is refused rather than rounded: "12.0" gives 12, but 7.5 gives nothing. The limit also
    // keeps the cast below within qint64.
    if (!number || *number != std::round(*number) || std::fabs(*number) > kLimit) return std::nullopt;
    return static_cast<qint64>(*number);
}

std::optional<QString> readText(const QJsonValue& value) {
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty()) return std::nullopt;
        return text;
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number)) return std::nullopt;
        // A ticket number sent as the number 1024 becomes "1024", without a decimal part.
        return quantityWithoutZeros(number);
    }
    return std::nullopt;
}

}  // namespace

QString quantityWithoutZeros(double value) {
    // The 1e18 limit keeps the cast inside qint64, which ends near 9.2e18.
    if (value == std::trunc(value) && std::fabs(value) < 1e18) {
        if (value == 0) return QStringLiteral("0");
        return QString::number(static_cast<qint64>(value));
    }
    QString text = QString::number(value, 'f', 3);
    // Zeros may go only after a decimal point. 2.9996 is rounded to "3.000", loses its zeros and
    // then the point, and ends as "3".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) text.chop(1);
        if (text.endsWith(u'.')) text.chop(1);
    }
    // A small negative value rounds to "-0.000" and is stripped to "-0": -0.0004 takes this path.
    if (text == u"-0") return QStringLiteral("0");
    return text;
}

std::optional<KitchenReadyItem> KitchenReadyItem::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<QString> name = readText(object.value(QStringLiteral("nazvanie")));
    // The name alone decides whether an item exists; a missing quantity leaves it in the list.
    if (!name) return std::nullopt;
    return KitchenReadyItem{*name, readNumber(object.value(QStringLiteral("kolichestvo"))),
                            object.value(QStringLiteral("vesovoj")) == QJsonValue(true)};
}

KitchenReadyEvent KitchenReadyEvent::fromJson(const QJsonValue& value) {
    if (!value.isObject()) throw FormatException(QStringLiteral("kitchenReady: ожидался объект"));
    const QJsonObject object = value.toObject();
    KitchenReadyEvent event;
    event.ticketUuid = readText(object.value(QStringLiteral("ticketUuid")));
    event.ticketNumber = readText(object.value(QStringLiteral("nomerCheka")));
    event.table = readText(object.value(QStringLiteral("stol")));
    event.waiterId = readInteger(object.value(QStringLiteral("oficiantId")));
    const QJsonValue items = object.value(QStringLiteral("pozicii"));
    if (items.isArray()) {
        const QJsonArray list = items.toArray();
        const qsizetype count = json::boundedCount(list, bounds::kKitchenReadyItems, QStringLiteral("pozicii"));
        for (qsizetype i = 0; i < count; ++i) {
            if (auto item = KitchenReadyItem::fromJson(list.at(i))) event.items.append(*item);
        }
    }
    return event;
}

}  // namespace quenla
