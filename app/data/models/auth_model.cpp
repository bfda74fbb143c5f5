/*
 * Reads and writes the JSON records of a PIN login and of cash registers. Each record has a
 * constexpr table that ties members to JSON keys and converters, and the public methods hand their
 * work to the table of their type. Shift is the exception: its table builds the record first, then
 * a second pass replaces the start and closing times. The register helpers at the end work on
 * whole lists: cashRegistersOf builds one from an answer, and listingOf looks up a register and a
 * shift in one.
 */
#include "data/models/auth_model.h"

#include "core/errors/exceptions.h"
#include "data/models/common_fields.h"
#include "data/models/record_table.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace quenla {

namespace record {
namespace {

// Shift::isOpen in the header compares with its own "OPEN" literal, so this text must stay the
// same as that one; otherwise a shift without a status would no longer count as open.
const QString kOpen = QStringLiteral("OPEN");
const QString kClosed = QStringLiteral("CLOSED");

// The date part of `date` (before its first "T"), "T" and the clock time.
QString joinDateAndTime(const QString& date, const QString& time) {
    // A date that already carries a clock loses it: "2024-05-01T00:00:00" with "09:30" gives
    // "2024-05-01T09:30". Without a "T" the whole date text is kept.
    const qsizetype t = date.indexOf(u'T');
    return (t >= 0 ? date.left(t) : date) + u'T' + time;
}

// QJsonDocument holds only an array or an object at its top, so other values are wrapped in a
// one-element array and the two brackets are cut off again: 12 becomes "[12]", then "12".
QString valueAsText(const QJsonValue& value) {
    if (value.isString()) return json::text(value, {});
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// A present percentage; see procentIliNull.
double percentage(const QJsonValue& value, const QString&) { return procentIliNull(value).value_or(0); }

// Text under the first of the keys that holds a non-empty one; else the text under the last of
// them; a date and a time joined when `date` and `time` are both there.
std::optional<QString> shiftMoment(const QJsonObject& json, const char* at, const char* date, const char* time) {
    // An empty text does not end the search, but it is kept: if the date or the clock is missing
    // too, the caller gets that empty text back, and gets nothing only when the `at` key gave
    // nothing.
    const auto text = json::read(json, at, json::text);
    if (text && !text->isEmpty()) return text;
    const auto day = json::read(json, date, json::text);
    const auto clock = json::read(json, time, json::text);
    if (day && clock) return joinDateAndTime(*day, *clock);
    return text;
}

// Used for writing only; the request has no reader.
constexpr auto kPinLoginRequest = table("PinLoginRequest",
    field("pin", &PinLoginRequest::pin, "pin"),
    field("institution", &PinLoginRequest::institution, "institution"),
    field("cashRegisterId", &PinLoginRequest::cashRegisterId, "cashRegisterId"),
    field("deviceToken", &PinLoginRequest::deviceToken, "deviceToken"));

constexpr auto kStaffRole = table("StaffRole",
    field("joinPos", &StaffRole::joinPos, "join_pos", flag),
    field("openShift", &StaffRole::openShift, "open_shift", flag),
    field("manageTicket", &StaffRole::manageTicket, "manage_ticket", flag),
    field("isOwner", &StaffRole::isOwner, "is_owner", flag),
    field("manualDiscount", &StaffRole::manualDiscount, "manual_discount", flag),
    field("manualDiscountMax", &StaffRole::manualDiscountMax, "manual_discount_max", percentage),
    field("legalEntityKeys", &StaffRole::legalEntityKeys, "legalEntityKeys", flag));

// The members shared with other staff records come from staffFields, so a change there reaches
// this table too.
constexpr auto kStaffUser = table("StaffUser", staffFields<StaffUser>(),
    field("excludingProducts", &StaffUser::excludingProducts, "excluding_products", truncatedList));

// The start and closing times are read by hand: the back office sends them under several keys.
constexpr auto kShift = table("Shift",
    field("id", &Shift::id, "id", integer, required),
    field("status", &Shift::status, "status", text),
    field("startTime", &Shift::startTime, "start_time"),
    field("endTime", &Shift::endTime, "end_time", text),
    field("zReportFiled", &Shift::zReportFiled, "z_report_filed", flag),
    field("closedAt", &Shift::closedAt, "closed_at"));

constexpr auto kCashRegisterShift =
    table("CashRegisterShift", field("id", &CashRegisterShift::id, "id", truncated, required));

constexpr auto kCashRegister = table("CashRegister",
    field("id", &CashRegister::id, "id", truncated, required),
    field("name", &CashRegister::name, "name", text, required),
    field("isFiscal", &CashRegister::isFiscal, "is_fiscal", flag),
    field("shifts", &CashRegister::shifts, "shifts", listOf<CashRegisterShift>));

constexpr auto kInstitutionCheck = table("InstitutionCheckResponse", institutionFields<InstitutionCheckResponse>(),
    field("currency", &InstitutionCheckResponse::currency, "currency", text));

// The member `user` travels under the key "staff". Only the staff record and the access token are
// required; a login answer may come without a shift, an institution, legal entities or a device
// token.
constexpr auto kPinLoginResponse = table("PinLoginResponse",
    field("user", &PinLoginResponse::user, "staff", object<StaffUser>, required),
    field("shift", &PinLoginResponse::shift, "shift", object<Shift>),
    field("accessToken", &PinLoginResponse::accessToken, "accessToken", token, required),
    field("institution", &PinLoginResponse::institution, "institution", object<InstitutionCheckResponse>),
    field("legalEntities", &PinLoginResponse::legalEntities, "legalEntities", listOf<LegalEntity>),
    field("deviceToken", &PinLoginResponse::deviceToken, "deviceToken", token));

}  // namespace
}  // namespace record

QJsonObject PinLoginRequest::toJson() const { return record::kPinLoginRequest.toJson(*this); }

// Null and missing are the only inputs that give no value. Text is trimmed first, so " 12.5 "
// gives 12.5, while an empty text, "12,5" or a boolean throws.
std::optional<double> procentIliNull(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    if (value.isDouble()) return value.toDouble();
    const QString text = record::valueAsText(value);
    bool ok = false;
    const double parsed = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        throw FormatException(QStringLiteral("Invalid percentage under \"manual_discount_max\": ") + text);
    return parsed;
}

StaffRole StaffRole::fromJson(const QJsonObject& json) { return record::kStaffRole.fromJson(json); }
QJsonObject StaffRole::toJson() const { return record::kStaffRole.toJson(*this); }
QString StaffRole::toString() const { return record::kStaffRole.toString(*this); }
size_t qHash(const StaffRole& value, size_t seed) { return record::kStaffRole.hash(value, seed); }

StaffUser StaffUser::fromJson(const QJsonObject& json) { return record::kStaffUser.fromJson(json); }
QJsonObject StaffUser::toJson() const { return record::kStaffUser.toJson(*this); }

Shift Shift::fromJson(const QJsonObject& json) {
    // The table must run first because it creates the whole record; the lines after it overwrite
    // only startTime and closedAt.
    Shift shift = record::kShift.fromJson(json);
    shift.startTime = json::read(json, "start_time", json::text);
    // An empty "start_time" counts as missing here, so the opening keys are tried next, and their
    // result replaces it even when it is nothing.
    if (!shift.startTime || shift.startTime->isEmpty()) shift.startTime = record::shiftMoment(json, "opened_at", "open_date", "open_time");
    shift.closedAt = record::shiftMoment(json, "closed_at", "close_date", "close_time");
    return shift;
}
// Times found under other keys are written back under "start_time" and "closed_at", the keys that
// fromJson tries first.
QJsonObject Shift::toJson() const { return record::kShift.toJson(*this); }
QString Shift::toString() const { return record::kShift.toString(*this); }
size_t qHash(const Shift& value, size_t seed) { return record::kShift.hash(value, seed); }

// A present status wins over the closing time and is returned unchanged, so isOpen holds for
// exactly "OPEN" and not for "open".
QString Shift::effectiveStatus() const {
    if (status) return *status;
    return closedAt ? record::kClosed : record::kOpen;
}

CashRegisterShift CashRegisterShift::fromJson(const QJsonObject& json) { return record::kCashRegisterShift.fromJson(json); }
QJsonObject CashRegisterShift::toJson() const { return record::kCashRegisterShift.toJson(*this); }

CashRegister CashRegister::fromJson(const QJsonObject& json) { return record::kCashRegister.fromJson(json); }
QJsonObject CashRegister::toJson() const { return record::kCashRegister.toJson(*this); }

// The first register with the given id decides, and later duplicates are not looked at. If
// register 3 lists shifts 7 and 8, asking for shift 8 gives ours and for shift 9 other; asking for
// a register 4 that is not there gives unlisted.
RegisterListing listingOf(const QList<CashRegister>& registers, qint64 cashRegisterId, qint64 shiftId) {
    for (const CashRegister& r : registers) {
        if (r.id != cashRegisterId) continue;
        if (r.shifts.isEmpty()) return RegisterListing::none;
        for (const CashRegisterShift& s : r.shifts)
            if (s.id == shiftId) return RegisterListing::ours;
        return RegisterListing::other;
    }
    return RegisterListing::unlisted;
}

QList<CashRegister> cashRegistersOf(const QJsonValue& answer) {
    QJsonArray list;
    if (answer.isArray()) {
        list = answer.toArray();
    } else if (answer.isObject()) {
        // A map whose "data" is missing or null leaves the list empty, while any other value that
        // is no list throws.
        const QJsonValue data = answer.toObject().value(QStringLiteral("data"));
        if (data.isArray()) list = data.toArray();
        else if (!data.isUndefined() && !data.isNull()) throw FormatException(QStringLiteral("\"data\" is no list"));
    } else {
        throw FormatException(QStringLiteral("the answer is neither a list nor a map"));
    }
    QList<CashRegister> registers;
    registers.reserve(list.size());
    for (const QJsonValue& element : list) {
        // One bad element rejects the whole answer. If it were skipped instead, listingOf would
        // report that register as unlisted.
        if (!element.isObject()) throw FormatException(QStringLiteral("a register is not a map"));
        registers.append(CashRegister::fromJson(element.toObject()));
    }
    return registers;
}

InstitutionCheckResponse InstitutionCheckResponse::fromJson(const QJsonObject& json) {
    return record::kInstitutionCheck.fromJson(json);
}
QJsonObject InstitutionCheckResponse::toJson() const { return record::kInstitutionCheck.toJson(*this); }

PinLoginResponse PinLoginResponse::fromJson(const QJsonObject& json) { return record::kPinLoginResponse.fromJson(json); }
QJsonObject PinLoginResponse::toJson() const { return record::kPinLoginResponse.toJson(*this); }

}  // namespace quenla
