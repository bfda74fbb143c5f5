#pragma once

// Small readers of the records the replay keeps and sends, shared by its files.

#include "core/errors/exceptions.h"
#include "core/utils/clock.h"
#include "data/models/json_fields.h"
#include "data/models/ticket_model.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quenla::replay {

// Said of a sale the back office no longer held after it had confirmed it, found gone over reads
// spaced in time: it went again as sold here.
inline const QString kMadeAgain =
    QStringLiteral("the back office no longer held this sale; it was sent again as it was sold here");

inline bool absent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

inline QJsonValue required(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (absent(value)) throw FormatException(QStringLiteral("Missing \"%1\"").arg(key));
    return value;
}

inline QString requiredText(const QJsonObject& object, const QString& key) { return json::text(required(object, key), key); }

inline qint64 requiredWhole(const QJsonObject& object, const QString& key) {
    return json::truncated(required(object, key), key);
}

inline std::optional<qint64> optionalWhole(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (absent(value)) return std::nullopt;
    return json::truncated(value, key);
}

inline std::optional<QString> optionalText(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (absent(value)) return std::nullopt;
    return json::text(value, key);
}

inline std::optional<QString> trimmed(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

inline QString nowUtc() { return appClock().now().toUTC().toString(Qt::ISODateWithMs); }

// Waits for the end of a read whose copy is no longer needed; its failure does not matter.
inline QCoro::Task<void> setAside(QCoro::Task<TicketThere> reading) {
    try {
        co_await reading;
    } catch (...) {
    }
}

}  // namespace quenla::replay
