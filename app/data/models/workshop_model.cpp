/*
 * Gives the workshop record its JSON, text and hash forms, all driven by one table of fields.
 */
#include "data/models/workshop_model.h"

#include "core/utils/json_readers.h"
#include "data/models/record_table.h"

namespace quenla {

namespace record {
namespace {

// A new member needs a row here, or it is missing from JSON, text and hash; the defaulted
// operator== picks it up by itself.
constexpr auto kWorkshop = table("WorkshopModel",
    field("id", &WorkshopModel::id, "id", truncated),
    field("name", &WorkshopModel::name, "name", textForm),
    field("description", &WorkshopModel::description, "description", textForm),
    field("status", &WorkshopModel::status, "status", textForm));

}  // namespace
}  // namespace record

WorkshopModel WorkshopModel::fromJson(const QJsonObject& json) { return record::kWorkshop.fromJson(json); }
QJsonObject WorkshopModel::toJson() const { return record::kWorkshop.toJson(*this); }
QString WorkshopModel::toString() const { return record::kWorkshop.toString(*this); }
size_t qHash(const WorkshopModel& value, size_t seed) { return record::kWorkshop.hash(value, seed); }

// Passes the same fromJson that reads a single workshop, so both follow one table.
std::pair<int, QList<WorkshopModel>> WorkshopModel::parseList(const QJsonArray& list) {
    return parseListLenient<WorkshopModel>(QStringLiteral("WorkshopModel"), list, &WorkshopModel::fromJson);
}

}  // namespace quenla
