#include "data/models/session_context.h"

#include "core/utils/json_readers.h"
#include "data/models/json_fields.h"

#include <QJsonArray>
#include <QStringList>

namespace quenla {

namespace {

QString show(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }
QString show(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
QString show(const std::optional<qint64>& value) { return value ? QString::number(*value) : QStringLiteral("null"); }

QString showRole(const StaffRole& role) {
    return QStringLiteral("StaffRole(joinPos: %1, openShift: %2, manageTicket: %3, isOwner: %4, manualDiscount: %5, "
                          "manualDiscountMax: %6, legalEntityKeys: %7)")
        .arg(show(role.joinPos), show(role.openShift), show(role.manageTicket), show(role.isOwner),
             show(role.manualDiscount),
             role.manualDiscountMax ? QString::number(*role.manualDiscountMax) : QStringLiteral("null"),
             show(role.legalEntityKeys));
}

QString showShift(const std::optional<Shift>& shift) {
    if (!shift) return QStringLiteral("null");
    return QStringLiteral("Shift(id: %1, status: %2, startTime: %3, endTime: %4, zReportFiled: %5, closedAt: %6)")
        .arg(QString::number(shift->id), show(shift->status), show(shift->startTime), show(shift->endTime),
             show(shift->zReportFiled), show(shift->closedAt));
}

QString showIds(const QList<qint64>& ids) {
    QStringList parts;
    for (qint64 id : ids) parts << QString::number(id);
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

}  // namespace

SessionUser SessionUser::fromJson(const QJsonObject& json) {
    SessionUser user;
    user.id = json::requiredTruncated(json, QStringLiteral("id"));
    user.name = json::requiredText(json, QStringLiteral("name"));
    user.surname = json::requiredText(json, QStringLiteral("surname"));
    user.role = StaffRole::fromJson(json::requiredObject(json, QStringLiteral("role")));
    user.email = json::optionalText(json, QStringLiteral("email"));
    user.phone = json::optionalText(json, QStringLiteral("phone"));
    user.excludingProducts = json::truncatedList(json, QStringLiteral("excluding_products"));
    return user;
}

QJsonObject SessionUser::toJson() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("surname"), surname},
        {QStringLiteral("role"), role.toJson()},
        {QStringLiteral("email"), json::orNull(email)},
        {QStringLiteral("phone"), json::orNull(phone)},
        {QStringLiteral("excluding_products"), json::toArray(excludingProducts)},
    };
}

QString SessionUser::toString() const {
    return QStringLiteral("SessionUser(id: %1, name: %2, surname: %3, role: %4, email: %5, phone: %6, "
                          "excludingProducts: %7)")
        .arg(QString::number(id), name, surname, showRole(role), show(email), show(phone), showIds(excludingProducts));
}

SessionUser SessionUser::fromStaffUser(const StaffUser& staff) {
    SessionUser user;
    user.id = staff.id;
    user.name = staff.name;
    user.surname = staff.surname;
    user.role = staff.role;
    user.excludingProducts = staff.excludingProducts;
    return user;
}

SessionCashRegister SessionCashRegister::fromJson(const QJsonObject& json) {
    SessionCashRegister reg;
    reg.id = json::requiredTruncated(json, QStringLiteral("id"));
    reg.name = json::requiredText(json, QStringLiteral("name"));
    reg.isFiscal = json::flag(json, QStringLiteral("is_fiscal"), false);
    reg.shiftId = json::optionalTruncated(json, QStringLiteral("shift_id"));
    return reg;
}

QJsonObject SessionCashRegister::toJson() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("is_fiscal"), isFiscal},
        {QStringLiteral("shift_id"), json::orNull(shiftId)},
    };
}

QString SessionCashRegister::toString() const {
    return QStringLiteral("SessionCashRegister(id: %1, name: %2, isFiscal: %3, shiftId: %4)")
        .arg(QString::number(id), name, show(isFiscal), show(shiftId));
}

SessionInstitution SessionInstitution::fromJson(const QJsonObject& json) {
    SessionInstitution institution;
    institution.id = json::requiredTruncated(json, QStringLiteral("id"));
    institution.title = json::requiredText(json, QStringLiteral("title"));
    institution.timezone = json::requiredText(json, QStringLiteral("timezone"));
    institution.token = json::optionalText(json, QStringLiteral("token"));
    json::readInstitutionFlags(json, institution);
    return institution;
}

QJsonObject SessionInstitution::toJson() const {
    QJsonObject out{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("timezone"), timezone},
        {QStringLiteral("token"), QJsonValue(QJsonValue::Null)},
    };
    json::writeInstitutionFlags(*this, out);
    return out;
}

QString SessionInstitution::toString() const {
    return QStringLiteral("SessionInstitution(id: %1, title: %2, timezone: %3, isInTheInstitution: %4, "
                          "isTakeaway: %5, isDelivery: %6, isTables: %7, workWithKitchen: %8, preOrders: %9)")
        .arg(QString::number(id), title, timezone, show(isInTheInstitution), show(isTakeaway), show(isDelivery),
             show(isTables), show(workWithKitchen), show(preOrders));
}

SessionInstitution SessionInstitution::fromCheckResponse(const InstitutionCheckResponse& check, const QString& token) {
    SessionInstitution institution;
    institution.id = check.id;
    institution.title = check.title;
    institution.timezone = check.timezone;
    institution.token = token;
    institution.isInTheInstitution = check.isInTheInstitution;
    institution.isTakeaway = check.isTakeaway;
    institution.isDelivery = check.isDelivery;
    institution.isTables = check.isTables;
    institution.workWithKitchen = check.workWithKitchen;
    institution.preOrders = check.preOrders;
    return institution;
}

SessionContext SessionContext::fromJson(const QJsonObject& json) {
    SessionContext context;
    context.user = SessionUser::fromJson(json::requiredObject(json, QStringLiteral("user")));
    context.cashRegister = SessionCashRegister::fromJson(json::requiredObject(json, QStringLiteral("cashRegister")));
    context.institution = SessionInstitution::fromJson(json::requiredObject(json, QStringLiteral("institution")));
    if (const auto shift = json::optionalObject(json, QStringLiteral("shift"))) context.shift = Shift::fromJson(*shift);
    if (const auto list = json::optionalArray(json, QStringLiteral("legalEntities"))) {
        QList<LegalEntity> entities;
        for (const QJsonValue& item : *list) entities.append(LegalEntity::fromJson(asJsonMap(item)));
        context.legalEntities = entities;
    }
    context.isOnline = json::flag(json, QStringLiteral("isOnline"), false);
    context.lastSyncTime = json::optionalText(json, QStringLiteral("lastSyncTime"));
    return context;
}

QJsonObject SessionContext::toJson() const {
    QJsonValue entities = QJsonValue::Null;
    if (legalEntities) {
        QJsonArray list;
        for (const LegalEntity& entity : *legalEntities) list.append(entity.toJson());
        entities = list;
    }
    return {
        {QStringLiteral("user"), user.toJson()},
        {QStringLiteral("cashRegister"), cashRegister.toJson()},
        {QStringLiteral("institution"), institution.toJson()},
        {QStringLiteral("shift"), shift ? QJsonValue(shift->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("legalEntities"), entities},
        {QStringLiteral("isOnline"), isOnline},
        {QStringLiteral("lastSyncTime"), json::orNull(lastSyncTime)},
    };
}

QString SessionContext::toString() const {
    QString entities = QStringLiteral("null");
    if (legalEntities) {
        QStringList parts;
        for (const LegalEntity& entity : *legalEntities) parts << entity.toString();
        entities = u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    return QStringLiteral("SessionContext(user: %1, cashRegister: %2, institution: %3, shift: %4, "
                          "legalEntities: %5, isOnline: %6, lastSyncTime: %7)")
        .arg(user.toString(), cashRegister.toString(), institution.toString(), showShift(shift), entities,
             show(isOnline), show(lastSyncTime));
}

size_t qHash(const SessionUser& value, size_t seed) {
    return detail::hashMix(seed, detail::hashRecord("SessionUser", value.id, value.name, value.surname, value.role,
                                                    value.email, value.phone, value.excludingProducts));
}

size_t qHash(const SessionCashRegister& value, size_t seed) {
    return detail::hashMix(seed, detail::hashRecord("SessionCashRegister", value.id, value.name, value.isFiscal,
                                                    value.shiftId));
}

size_t qHash(const SessionInstitution& value, size_t seed) {
    return detail::hashMix(seed, detail::hashRecord("SessionInstitution", value.id, value.title, value.timezone,
                                                    value.token, value.isInTheInstitution, value.isTakeaway,
                                                    value.isDelivery, value.isTables, value.workWithKitchen,
                                                    value.preOrders));
}

size_t qHash(const SessionContext& value, size_t seed) {
    return detail::hashMix(seed, detail::hashRecord("SessionContext", value.user, value.cashRegister,
                                                    value.institution, value.shift, value.legalEntities,
                                                    value.isOnline, value.lastSyncTime));
}

}  // namespace quenla
