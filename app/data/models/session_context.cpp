/*
 * Converts the till's session to and from JSON and to debug text and hashes. Each struct has one
 * field table, and its conversion methods only pass the work on to it; the context's table nests
 * the other structs as objects. A new field therefore needs an entry in its table, or it is
 * compared by the defaulted equality but lost in storage. Two builders fill the user and the
 * institution from login data instead of stored JSON.
 */
#include "data/models/session_context.h"

#include "data/models/common_fields.h"
#include "data/models/record_table.h"

namespace quenla {

namespace record {
namespace {

// The id, names and role are not listed here, so they depend on what staffFields supplies.
constexpr auto kUser = table("SessionUser", staffFields<SessionUser>(),
    field("email", &SessionUser::email, "email", text),
    field("phone", &SessionUser::phone, "phone", text),
    field("excludingProducts", &SessionUser::excludingProducts, "excluding_products", truncatedList));

// A register without an id or a name is refused, while a missing shift id is accepted and leaves
// the field empty.
constexpr auto kSessionCashRegister = table("SessionCashRegister",
    field("id", &SessionCashRegister::id, "id", truncated, required),
    field("name", &SessionCashRegister::name, "name", text, required),
    field("isFiscal", &SessionCashRegister::isFiscal, "is_fiscal", flag),
    field("shiftId", &SessionCashRegister::shiftId, "shift_id", truncated));

// Because the secret mark keeps the token out of the stored form, an institution read back from
// its own JSON has no token until one is assigned, and does not compare equal to an original that
// had one.
constexpr auto kInstitution = table("SessionInstitution", institutionFields<SessionInstitution>(),
    field("token", &SessionInstitution::token, "token", token, secret));

// The keys at this level are camel-case, unlike snake-case ones such as "shift_id" inside the
// nested objects; changing either spelling would make sessions already stored unreadable or
// incomplete. The sync time stays text and is not checked as a date.
constexpr auto kContext = table("SessionContext",
    field("user", &SessionContext::user, "user", object<SessionUser>, required),
    field("cashRegister", &SessionContext::cashRegister, "cashRegister", object<SessionCashRegister>, required),
    field("institution", &SessionContext::institution, "institution", object<SessionInstitution>, required),
    field("shift", &SessionContext::shift, "shift", object<Shift>),
    field("lastClosedShift", &SessionContext::lastClosedShift, "lastClosedShift", object<Shift>),
    field("legalEntities", &SessionContext::legalEntities, "legalEntities", listOf<LegalEntity>),
    field("isOnline", &SessionContext::isOnline, "isOnline", flag),
    field("lastSyncTime", &SessionContext::lastSyncTime, "lastSyncTime", text));

}  // namespace
}  // namespace record

SessionUser SessionUser::fromJson(const QJsonObject& json) { return record::kUser.fromJson(json); }
QJsonObject SessionUser::toJson() const { return record::kUser.toJson(*this); }
QString SessionUser::toString() const { return record::kUser.toString(*this); }
// Qt's hash containers find this overload through the namespace of its argument, so it has to stay
// beside the type.
size_t qHash(const SessionUser& value, size_t seed) { return record::kUser.hash(value, seed); }

// The fields are copied one by one, so a field added to both types has to be added here as well.
SessionUser SessionUser::fromStaffUser(const StaffUser& staff) {
    SessionUser user;
    user.id = staff.id;
    user.name = staff.name;
    user.surname = staff.surname;
    user.role = staff.role;
    user.excludingProducts = staff.excludingProducts;
    return user;
}

SessionCashRegister SessionCashRegister::fromJson(const QJsonObject& json) { return record::kSessionCashRegister.fromJson(json); }
QJsonObject SessionCashRegister::toJson() const { return record::kSessionCashRegister.toJson(*this); }
QString SessionCashRegister::toString() const { return record::kSessionCashRegister.toString(*this); }
size_t qHash(const SessionCashRegister& value, size_t seed) { return record::kSessionCashRegister.hash(value, seed); }

SessionInstitution SessionInstitution::fromJson(const QJsonObject& json) { return record::kInstitution.fromJson(json); }
QJsonObject SessionInstitution::toJson() const { return record::kInstitution.toJson(*this); }
QString SessionInstitution::toString() const { return record::kInstitution.toString(*this); }
size_t qHash(const SessionInstitution& value, size_t seed) { return record::kInstitution.hash(value, seed); }

// The token comes from the caller, not from the check's answer, and is set even when it is an
// empty text, which differs from having none. Each service flag is overwritten, so the struct's
// defaults play no part here.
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

SessionContext SessionContext::fromJson(const QJsonObject& json) { return record::kContext.fromJson(json); }
QJsonObject SessionContext::toJson() const { return record::kContext.toJson(*this); }
QString SessionContext::toString() const { return record::kContext.toString(*this); }
size_t qHash(const SessionContext& value, size_t seed) { return record::kContext.hash(value, seed); }

}  // namespace quenla
