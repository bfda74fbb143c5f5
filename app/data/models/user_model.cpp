/*
 * Writes the login user as JSON and builds one from a staff record.
 */
#include "data/models/user_model.h"

#include "data/models/json_fields.h"

namespace quenla {

namespace {

// Keeps the milliseconds and does not convert the time zone; Qt writes a local time without an
// offset.
QJsonValue isoOrNull(const std::optional<QDateTime>& value) {
    return value ? QJsonValue(value->toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

}  // namespace

// Absent values are written as null, so all ten keys are present in each object.
QJsonObject UserModel::toJson() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("email"), email},
        {QStringLiteral("name"), name},
        {QStringLiteral("phone"), json::orNull(phone)},
        {QStringLiteral("avatar"), json::orNull(avatar)},
        {QStringLiteral("role"), role},
        {QStringLiteral("isActive"), isActive},
        {QStringLiteral("institutionId"), json::orNull(institutionId)},
        {QStringLiteral("created_at"), isoOrNull(createdAt)},
        {QStringLiteral("updated_at"), isoOrNull(updatedAt)},
    };
}

// Email stays empty and phone, avatar, institution and dates stay absent. An empty surname leaves
// a trailing space in the name.
UserModel UserModel::fromStaffUser(const StaffUser& staff) {
    UserModel user;
    user.id = QString::number(staff.id);
    user.name = staff.name + u' ' + staff.surname;
    user.role = QStringLiteral("staff");
    user.isActive = true;
    return user;
}

}  // namespace quenla
