/*
 * Maps legal entities and their cashier to and from JSON through two field tables, with the
 * cashier nested as an object in the entity. The strict json readers are used, so a present value
 * of the wrong kind throws instead of falling back.
 */
#include "data/models/legal_entity.h"

#include "data/models/record_table.h"

namespace quenla {

namespace record {
namespace {

constexpr auto kCashier = table("LegalEntityCashier", field("id", &LegalEntityCashier::id, "id", truncated, required));

// The key "drfo" feeds two members: with no "tin", its text lands in both taxId and drfo, while
// with both keys present each member gets its own. Ids are cut toward zero, so 12.9 reads as 12.
constexpr auto kLegalEntity = table("LegalEntity",
    field("id", &LegalEntity::id, "id", truncated, required),
    field("name", &LegalEntity::name, "name", text, required),
    // The tax id is written under "tin", the key read first.
    field("taxId", &LegalEntity::taxId, {"tin", "drfo"}, text),
    field("drfo", &LegalEntity::drfo, "drfo", text),
    field("active", &LegalEntity::active, "is_active", flag),
    field("isFiscal", &LegalEntity::isFiscal, "is_fiscal", flag),
    field("address", &LegalEntity::address, "address", text),
    field("phone", &LegalEntity::phone, "phone", text),
    field("institution", &LegalEntity::institution, "institution", text),
    field("taxObjectId", &LegalEntity::taxObjectId, "tax_object_id", truncated),
    field("cashier", &LegalEntity::cashier, "cashier", object<LegalEntityCashier>));

}  // namespace
}  // namespace record

LegalEntityCashier LegalEntityCashier::fromJson(const QJsonObject& json) { return record::kCashier.fromJson(json); }
QJsonObject LegalEntityCashier::toJson() const { return record::kCashier.toJson(*this); }
QString LegalEntityCashier::toString() const { return record::kCashier.toString(*this); }
size_t qHash(const LegalEntityCashier& value, size_t seed) { return record::kCashier.hash(value, seed); }

// Equality is defaulted over the members while the hash runs over the table rows, so a new member
// needs a row as well.
LegalEntity LegalEntity::fromJson(const QJsonObject& json) { return record::kLegalEntity.fromJson(json); }
QJsonObject LegalEntity::toJson() const { return record::kLegalEntity.toJson(*this); }
QString LegalEntity::toString() const { return record::kLegalEntity.toString(*this); }
size_t qHash(const LegalEntity& value, size_t seed) { return record::kLegalEntity.hash(value, seed); }

}  // namespace quenla
