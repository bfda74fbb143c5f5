#include "data/models/kitchen_ready_event.h"

#include "core/errors/exceptions.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace quenla {

namespace {

std::optional<double> chislo(const QJsonValue& value) {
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

std::optional<qint64> celoe(const QJsonValue& value) {
    const std::optional<double> number = chislo(value);
    // Beyond 2^53 a double no longer holds every whole number.
    constexpr double kLimit = 9007199254740992.0;
    if (!number || *number != std::round(*number) || std::fabs(*number) > kLimit) return std::nullopt;
    return static_cast<qint64>(*number);
}

std::optional<QString> stroka(const QJsonValue& value) {
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty()) return std::nullopt;
        return text;
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number)) return std::nullopt;
        return kolichestvoBezNulej(number);
    }
    return std::nullopt;
}

}  // namespace

QString kolichestvoBezNulej(double value) {
    if (value == std::trunc(value) && std::fabs(value) < 1e18) {
        if (value == 0) return QStringLiteral("0");
        return QString::number(static_cast<qint64>(value));
    }
    QString text = QString::number(value, 'f', 3);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) text.chop(1);
        if (text.endsWith(u'.')) text.chop(1);
    }
    if (text == u"-0") return QStringLiteral("0");
    return text;
}

std::optional<KitchenReadyItem> KitchenReadyItem::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<QString> nazvanie = stroka(object.value(QStringLiteral("nazvanie")));
    if (!nazvanie) return std::nullopt;
    return KitchenReadyItem{*nazvanie, chislo(object.value(QStringLiteral("kolichestvo"))),
                            object.value(QStringLiteral("vesovoj")) == QJsonValue(true)};
}

KitchenReadyEvent KitchenReadyEvent::fromJson(const QJsonValue& value) {
    if (!value.isObject()) throw FormatException(QStringLiteral("kitchenReady: ожидался объект"));
    const QJsonObject object = value.toObject();
    KitchenReadyEvent event;
    event.ticketUuid = stroka(object.value(QStringLiteral("ticketUuid")));
    event.nomerCheka = stroka(object.value(QStringLiteral("nomerCheka")));
    event.stol = stroka(object.value(QStringLiteral("stol")));
    event.oficiantId = celoe(object.value(QStringLiteral("oficiantId")));
    const QJsonValue pozicii = object.value(QStringLiteral("pozicii"));
    if (pozicii.isArray()) {
        for (const QJsonValue& entry : pozicii.toArray()) {
            if (auto item = KitchenReadyItem::fromJson(entry)) event.pozicii.append(*item);
        }
    }
    return event;
}

}  // namespace quenla
