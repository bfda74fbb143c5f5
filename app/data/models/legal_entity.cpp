#include "data/models/legal_entity.h"

#include "data/models/json_fields.h"

namespace quenla {

namespace {

QString show(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }

}  // namespace

LegalEntityCashier LegalEntityCashier::fromJson(const QJsonObject& json) {
    return {json::requiredTruncated(json, QStringLiteral("id"))};
}

QJsonObject LegalEntityCashier::toJson() const { return {{QStringLiteral("id"), id}}; }

QString LegalEntityCashier::toString() const { return QStringLiteral("LegalEntityCashier(id: %1)").arg(id); }

std::optional<QString> _readTaxId(const QJsonObject& json) {
    if (auto tin = json::optionalText(json, QStringLiteral("tin"))) return tin;
    return json::optionalText(json, QStringLiteral("drfo"));
}

LegalEntity LegalEntity::fromJson(const QJsonObject& json) {
    LegalEntity entity;
    entity.id = json::requiredTruncated(json, QStringLiteral("id"));
    entity.name = json::requiredText(json, QStringLiteral("name"));
    entity.taxId = _readTaxId(json);
    entity.drfo = json::optionalText(json, QStringLiteral("drfo"));
    entity.active = json::flag(json, QStringLiteral("is_active"), false);
    entity.isFiscal = json::flag(json, QStringLiteral("is_fiscal"), false);
    entity.address = json::optionalText(json, QStringLiteral("address"));
    entity.phone = json::optionalText(json, QStringLiteral("phone"));
    entity.institution = json::optionalText(json, QStringLiteral("institution"));
    entity.taxObjectId = json::optionalTruncated(json, QStringLiteral("tax_object_id"));
    if (const auto cashier = json::optionalObject(json, QStringLiteral("cashier")))
        entity.cashier = LegalEntityCashier::fromJson(*cashier);
    return entity;
}

QJsonObject LegalEntity::toJson() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("tin"), json::orNull(taxId)},
        {QStringLiteral("drfo"), json::orNull(drfo)},
        {QStringLiteral("is_active"), active},
        {QStringLiteral("is_fiscal"), isFiscal},
        {QStringLiteral("address"), json::orNull(address)},
        {QStringLiteral("phone"), json::orNull(phone)},
        {QStringLiteral("institution"), json::orNull(institution)},
        {QStringLiteral("tax_object_id"), json::orNull(taxObjectId)},
        {QStringLiteral("cashier"), cashier ? QJsonValue(cashier->toJson()) : QJsonValue(QJsonValue::Null)},
    };
}

QString LegalEntity::toString() const {
    return QStringLiteral("LegalEntity(id: %1, name: %2, taxId: %3, drfo: %4, active: %5, isFiscal: %6, "
                          "address: %7, phone: %8, institution: %9, taxObjectId: %10, cashier: %11)")
        .arg(QString::number(id), name, show(taxId), show(drfo), active ? QStringLiteral("true") : QStringLiteral("false"),
             isFiscal ? QStringLiteral("true") : QStringLiteral("false"), show(address), show(phone), show(institution))
        .arg(taxObjectId ? QString::number(*taxObjectId) : QStringLiteral("null"),
             cashier ? cashier->toString() : QStringLiteral("null"));
}

size_t qHash(const LegalEntityCashier& value, size_t seed) {
    return detail::hashMix(seed, detail::hashRecord("LegalEntityCashier", value.id));
}

size_t qHash(const LegalEntity& value, size_t seed) {
    return detail::hashMix(seed, detail::hashRecord("LegalEntity", value.id, value.name, value.taxId, value.drfo,
                                                    value.active, value.isFiscal, value.address, value.phone,
                                                    value.institution, value.taxObjectId, value.cashier));
}

}  // namespace quenla
