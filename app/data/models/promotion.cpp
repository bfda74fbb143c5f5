#include "data/models/promotion.h"

#include "data/models/record_table.h"

namespace quenla {

namespace record {
namespace {

// A list of numbers, each cut toward zero; a value that is no list gives no list.
std::optional<QList<qint64>> numbers(const QJsonValue& value, const QString& key) {
    if (!value.isArray()) return std::nullopt;
    return json::truncatedList(value, key);
}

// Any value as text, cut to "HH:MM" (so "09:30:00" reads as "09:30"; "9:30" stays as it is).
std::optional<QString> timeOfDay(const QJsonValue& value, const QString& key) {
    QString time = json::textForm(value, key);
    if (time.size() >= 5) time.truncate(5);
    return time;
}

constexpr auto kPromotionTable = table("Promotion",
    field("id", &Promotion::id, "id", truncated, required),
    field("kind", &Promotion::kind, "vid", text),
    field("percent", &Promotion::percent, "procent", number),
    field("buy", &Promotion::buy, "kupit", truncated),
    field("free", &Promotion::free, "besplatno", truncated),
    field("weekdays", &Promotion::weekdays, "dni", numbers),
    field("fromTime", &Promotion::fromTime, "s_vremeni", timeOfDay),
    field("toTime", &Promotion::toTime, "po_vremya", timeOfDay),
    field("fromDate", &Promotion::fromDate, "s_daty", text),
    field("toDate", &Promotion::toDate, "po_datu", text),
    field("products", &Promotion::products, "tovary", numbers),
    field("categories", &Promotion::categories, "kategorii", numbers));

}  // namespace
}  // namespace record

Promotion Promotion::fromJson(const QJsonObject& json) { return record::kPromotionTable.fromJson(json); }
QJsonObject Promotion::toJson() const { return record::kPromotionTable.toJson(*this); }
QString Promotion::toString() const { return record::kPromotionTable.toString(*this); }
size_t qHash(const Promotion& value, size_t seed) { return record::kPromotionTable.hash(value, seed); }

}  // namespace quenla
