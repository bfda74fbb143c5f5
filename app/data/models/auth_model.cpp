#include "data/models/auth_model.h"

#include "core/errors/exceptions.h"
#include "core/utils/json_readers.h"
#include "data/models/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace quenla {

namespace {

const QString kOpen = QStringLiteral("OPEN");
const QString kClosed = QStringLiteral("CLOSED");

// Non-empty text under key, or nothing.
std::optional<QString> nonEmptyText(const QJsonObject& json, const QString& key) {
    auto text = json::optionalText(json, key);
    if (text && text->isEmpty()) return std::nullopt;
    return text;
}

// The date part of `date` (before its first "T"), "T" and the clock time.
QString joinDateAndTime(const QString& date, const QString& time) {
    const qsizetype t = date.indexOf(u'T');
    return (t >= 0 ? date.left(t) : date) + u'T' + time;
}

QString valueAsText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

}  // namespace

QJsonObject PinLoginRequest::toJson() const {
    return {
        {QStringLiteral("pin"), pin},
        {QStringLiteral("institution"), institution},
        {QStringLiteral("cashRegisterId"), cashRegisterId},
        {QStringLiteral("deviceToken"), json::orNull(deviceToken)},
    };
}

std::optional<double> procentIliNull(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    if (value.isDouble()) return value.toDouble();
    const QString text = valueAsText(value);
    bool ok = false;
    const double parsed = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        throw FormatException(QStringLiteral("Invalid percentage under \"manual_discount_max\": ") + text);
    return parsed;
}

StaffRole StaffRole::fromJson(const QJsonObject& json) {
    StaffRole role;
    role.joinPos = json::flag(json, QStringLiteral("join_pos"), true);
    role.openShift = json::flag(json, QStringLiteral("open_shift"), true);
    role.manageTicket = json::flag(json, QStringLiteral("manage_ticket"), true);
    role.isOwner = json::flag(json, QStringLiteral("is_owner"), false);
    role.manualDiscount = json::flag(json, QStringLiteral("manual_discount"), true);
    role.manualDiscountMax = procentIliNull(json.value(QStringLiteral("manual_discount_max")));
    role.legalEntityKeys = json::flag(json, QStringLiteral("legalEntityKeys"), true);
    return role;
}

QJsonObject StaffRole::toJson() const {
    return {
        {QStringLiteral("join_pos"), joinPos},
        {QStringLiteral("open_shift"), openShift},
        {QStringLiteral("manage_ticket"), manageTicket},
        {QStringLiteral("is_owner"), isOwner},
        {QStringLiteral("manual_discount"), manualDiscount},
        {QStringLiteral("manual_discount_max"), json::orNull(manualDiscountMax)},
        {QStringLiteral("legalEntityKeys"), legalEntityKeys},
    };
}

StaffUser StaffUser::fromJson(const QJsonObject& json) {
    StaffUser user;
    user.id = json::requiredTruncated(json, QStringLiteral("id"));
    user.name = json::requiredText(json, QStringLiteral("name"));
    user.surname = json::requiredText(json, QStringLiteral("surname"));
    user.role = StaffRole::fromJson(json::requiredObject(json, QStringLiteral("role")));
    user.excludingProducts = json::truncatedList(json, QStringLiteral("excluding_products"));
    return user;
}

QJsonObject StaffUser::toJson() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("surname"), surname},
        {QStringLiteral("role"), role.toJson()},
        {QStringLiteral("excluding_products"), json::toArray(excludingProducts)},
    };
}

Shift Shift::fromJson(const QJsonObject& json) {
    Shift shift;
    shift.id = json::requiredInteger(json, QStringLiteral("id"));
    shift.status = json::optionalText(json, QStringLiteral("status"));
    shift.endTime = json::optionalText(json, QStringLiteral("end_time"));
    shift.zReportFiled = json::flag(json, QStringLiteral("z_report_filed"), false);

    if (const auto start = nonEmptyText(json, QStringLiteral("start_time"))) {
        shift.startTime = start;
    } else {
        const auto openedAt = json::optionalText(json, QStringLiteral("opened_at"));
        if (openedAt && !openedAt->isEmpty()) {
            shift.startTime = openedAt;
        } else {
            const auto date = json::optionalText(json, QStringLiteral("open_date"));
            const auto time = json::optionalText(json, QStringLiteral("open_time"));
            shift.startTime = date && time ? std::optional(joinDateAndTime(*date, *time)) : openedAt;
        }
    }

    const auto closedAt = json::optionalText(json, QStringLiteral("closed_at"));
    if (closedAt && !closedAt->isEmpty()) {
        shift.closedAt = closedAt;
    } else {
        const auto date = json::optionalText(json, QStringLiteral("close_date"));
        const auto time = json::optionalText(json, QStringLiteral("close_time"));
        shift.closedAt = date && time ? std::optional(joinDateAndTime(*date, *time)) : closedAt;
    }
    return shift;
}

QJsonObject Shift::toJson() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("status"), json::orNull(status)},
        {QStringLiteral("start_time"), json::orNull(startTime)},
        {QStringLiteral("end_time"), json::orNull(endTime)},
        {QStringLiteral("z_report_filed"), zReportFiled},
        {QStringLiteral("closed_at"), json::orNull(closedAt)},
    };
}

QString Shift::effectiveStatus() const {
    if (status) return *status;
    return closedAt ? kClosed : kOpen;
}

CashRegisterShift CashRegisterShift::fromJson(const QJsonObject& json) {
    return {json::requiredTruncated(json, QStringLiteral("id"))};
}

QJsonObject CashRegisterShift::toJson() const { return {{QStringLiteral("id"), id}}; }

CashRegister CashRegister::fromJson(const QJsonObject& json) {
    CashRegister reg;
    reg.id = json::requiredTruncated(json, QStringLiteral("id"));
    reg.name = json::requiredText(json, QStringLiteral("name"));
    reg.isFiscal = json::flag(json, QStringLiteral("is_fiscal"), false);
    if (const auto list = json::optionalArray(json, QStringLiteral("shifts"))) {
        for (const QJsonValue& item : *list) reg.shifts.append(CashRegisterShift::fromJson(asJsonMap(item)));
    }
    return reg;
}

QJsonObject CashRegister::toJson() const {
    QJsonArray list;
    for (const CashRegisterShift& shift : shifts) list.append(shift.toJson());
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("is_fiscal"), isFiscal},
        {QStringLiteral("shifts"), list},
    };
}

InstitutionCheckResponse InstitutionCheckResponse::fromJson(const QJsonObject& json) {
    InstitutionCheckResponse answer;
    answer.id = json::requiredTruncated(json, QStringLiteral("id"));
    answer.title = json::requiredText(json, QStringLiteral("title"));
    answer.timezone = json::requiredText(json, QStringLiteral("timezone"));
    answer.currency = json::optionalText(json, QStringLiteral("currency"));
    json::readInstitutionFlags(json, answer);
    return answer;
}

QJsonObject InstitutionCheckResponse::toJson() const {
    QJsonObject out{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("timezone"), timezone},
        {QStringLiteral("currency"), json::orNull(currency)},
    };
    json::writeInstitutionFlags(*this, out);
    return out;
}

PinLoginResponse PinLoginResponse::fromJson(const QJsonObject& json) {
    PinLoginResponse answer;
    answer.user = StaffUser::fromJson(json::requiredObject(json, QStringLiteral("staff")));
    if (const auto shift = json::optionalObject(json, QStringLiteral("shift"))) answer.shift = Shift::fromJson(*shift);
    answer.accessToken = json::requiredText(json, QStringLiteral("accessToken"));
    if (const auto institution = json::optionalObject(json, QStringLiteral("institution")))
        answer.institution = InstitutionCheckResponse::fromJson(*institution);
    if (const auto list = json::optionalArray(json, QStringLiteral("legalEntities"))) {
        QList<LegalEntity> entities;
        for (const QJsonValue& item : *list) entities.append(LegalEntity::fromJson(asJsonMap(item)));
        answer.legalEntities = entities;
    }
    answer.deviceToken = json::optionalText(json, QStringLiteral("deviceToken"));
    return answer;
}

QJsonObject PinLoginResponse::toJson() const {
    QJsonValue entities = QJsonValue::Null;
    if (legalEntities) {
        QJsonArray list;
        for (const LegalEntity& entity : *legalEntities) list.append(entity.toJson());
        entities = list;
    }
    return {
        {QStringLiteral("staff"), user.toJson()},
        {QStringLiteral("shift"), shift ? QJsonValue(shift->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("accessToken"), accessToken},
        {QStringLiteral("institution"),
         institution ? QJsonValue(institution->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("legalEntities"), entities},
        {QStringLiteral("deviceToken"), json::orNull(deviceToken)},
    };
}

size_t qHash(const StaffRole& value, size_t seed) {
    return detail::hashMix(seed, detail::hashRecord("StaffRole", value.joinPos, value.openShift, value.manageTicket,
                                                    value.isOwner, value.manualDiscount, value.manualDiscountMax,
                                                    value.legalEntityKeys));
}

size_t qHash(const Shift& value, size_t seed) {
    return detail::hashMix(seed, detail::hashRecord("Shift", value.id, value.status, value.startTime, value.endTime,
                                                    value.zReportFiled, value.closedAt));
}

}  // namespace quenla
