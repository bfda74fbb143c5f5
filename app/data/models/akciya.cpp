#include "data/models/akciya.h"

#include "data/models/record_table.h"

namespace quenla {

namespace {

using namespace record;

// A list of numbers, each cut toward zero; a value that is no list gives no list.
std::optional<QList<qint64>> chisla(const QJsonValue& value, const QString& key) {
    if (!value.isArray()) return std::nullopt;
    return json::truncatedList(value, key);
}

// Any value as text, cut to "HH:MM" (so "09:30:00" reads as "09:30"; "9:30" stays as it is).
std::optional<QString> vremya(const QJsonValue& value, const QString& key) {
    QString time = json::textForm(value, key);
    if (time.size() >= 5) time.truncate(5);
    return time;
}

constexpr auto kAkciya = table("Akciya",
    field("id", &Akciya::id, "id", truncated, required),
    field("vid", &Akciya::vid, "vid", text),
    field("procent", &Akciya::procent, "procent", number),
    field("kupit", &Akciya::kupit, "kupit", truncated),
    field("besplatno", &Akciya::besplatno, "besplatno", truncated),
    field("dni", &Akciya::dni, "dni", chisla),
    field("sVremeni", &Akciya::sVremeni, "s_vremeni", vremya),
    field("poVremya", &Akciya::poVremya, "po_vremya", vremya),
    field("sDaty", &Akciya::sDaty, "s_daty", text),
    field("poDatu", &Akciya::poDatu, "po_datu", text),
    field("tovary", &Akciya::tovary, "tovary", chisla),
    field("kategorii", &Akciya::kategorii, "kategorii", chisla));

}  // namespace

Akciya Akciya::fromJson(const QJsonObject& json) { return kAkciya.fromJson(json); }
QJsonObject Akciya::toJson() const { return kAkciya.toJson(*this); }
QString Akciya::toString() const { return kAkciya.toString(*this); }
size_t qHash(const Akciya& value, size_t seed) { return kAkciya.hash(value, seed); }

}  // namespace quenla
