#include "data/models/staff_shift.h"

#include "core/errors/exceptions.h"
#include "core/utils/json_readers.h"
#include "core/utils/logger.h"
#include "data/models/json_fields.h"

#include <QJsonArray>

#include <initializer_list>

namespace quenla {

namespace {

using Keys = std::initializer_list<const char*>;

std::optional<qint64> firstInteger(const QJsonObject& json, Keys keys) {
    const auto found = json::firstPresent(json, keys);
    if (!found) return std::nullopt;
    return json::wholeNumber(found->second, found->first);
}

}  // namespace

StaffShift StaffShift::fromJson(const QJsonObject& json) {
    StaffShift shift;
    shift.id = json::requiredInteger(json, QStringLiteral("id"));
    shift.openDate = json::requiredText(json, QStringLiteral("open_date"));
    shift.openTime = json::requiredText(json, QStringLiteral("open_time"));
    shift.closeDate = json::optionalText(json, QStringLiteral("close_date"));
    shift.closeTime = json::optionalText(json, QStringLiteral("close_time"));
    shift.staffId = json::requiredInteger(json, QStringLiteral("staff_id"));
    const QJsonObject names = json::optionalObject(json, QStringLiteral("staff")).value_or(json);
    shift.name = json::optionalText(names, QStringLiteral("name")).value_or(QString());
    shift.surname = json::optionalText(names, QStringLiteral("surname")).value_or(QString());
    // Checked like any other key, then dropped.
    json::optionalText(json, QStringLiteral("jwt"));
    shift.cashRegisterId = json::optionalInteger(json, QStringLiteral("cash_register_id"));
    return shift;
}

QJsonObject StaffShift::toJson() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("open_date"), openDate},
        {QStringLiteral("open_time"), openTime},
        {QStringLiteral("close_date"), json::orNull(closeDate)},
        {QStringLiteral("close_time"), json::orNull(closeTime)},
        {QStringLiteral("staff_id"), staffId},
        {QStringLiteral("name"), name},
        {QStringLiteral("surname"), surname},
        {QStringLiteral("cash_register_id"), json::orNull(cashRegisterId)},
    };
}

QJsonObject CloseStaffShiftRequest::toJson() const { return {{QStringLiteral("staffShiftId"), staffShiftId}}; }

FiscalShiftInfo FiscalShiftInfo::fromJson(const QJsonObject& json) {
    FiscalShiftInfo info;
    const auto cashRegister = [&]() -> std::optional<QJsonObject> {
        return json::optionalObject(json, QStringLiteral("cashRegister"));
    };
    const auto openedAt = [&]() { return json::optionalText(json, QStringLiteral("openedAt")); };

    info.shiftId = firstInteger(json, {"shiftId", "shift_id", "id"}).value_or(0);

    auto registerId = firstInteger(json, {"cashRegisterId", "cash_register_id"});
    if (!registerId) {
        if (const auto nested = cashRegister()) registerId = json::optionalInteger(*nested, QStringLiteral("id"));
    }
    info.cashRegisterId = registerId.value_or(0);

    auto registerName = json::firstText(json, {"cashRegisterName", "cash_register_name"});
    if (!registerName) {
        if (const auto nested = cashRegister()) registerName = json::optionalText(*nested, QStringLiteral("name"));
    }
    info.cashRegisterName = registerName.value_or(QString());

    auto date = json::firstText(json, {"openDate", "open_date"});
    if (!date) {
        if (const auto at = openedAt()) date = at->section(u'T', 0, 0);
    }
    info.openDate = date.value_or(QString());

    auto time = json::firstText(json, {"openTime", "open_time"});
    if (!time) {
        if (const auto at = openedAt(); at && at->contains(u'T')) time = at->section(u'T', -1).section(u'.', 0, 0);
    }
    info.openTime = time.value_or(QString());

    if (const auto sum = json::firstPresent(json, {"startSumm", "start_summ", "startAmount"})) {
        if (!sum->second.isDouble())
            throw FormatException(QStringLiteral("Expected a number under \"%1\"").arg(sum->first));
        info.startSumm = sum->second.toDouble();
    }

    if (info.shiftId == 0 || info.cashRegisterId == 0) {
        Logger(QStringLiteral("FiscalShiftInfo.fromJson"))
            .warning(QStringLiteral("Missing IDs - shiftId: %1, cashRegisterId: %2, raw json keys: [%3]")
                         .arg(info.shiftId)
                         .arg(info.cashRegisterId)
                         .arg(json.keys().join(QStringLiteral(", "))));
    }
    return info;
}

QString FiscalShiftInfo::toString() const {
    return QStringLiteral("FiscalShiftInfo(shiftId: %1, cashRegisterId: %2, cashRegisterName: %3)")
        .arg(shiftId)
        .arg(cashRegisterId)
        .arg(cashRegisterName);
}

CloseAllShiftsResponse CloseAllShiftsResponse::fromJson(const QJsonObject& json) {
    CloseAllShiftsResponse answer;
    answer.closedCount = json::optionalInteger(json, QStringLiteral("closedCount")).value_or(0);
    answer.cashRegisterIds = json::integerList(json, QStringLiteral("cashRegisterIds"));
    if (const auto list = json::optionalArray(json, QStringLiteral("fiscalShiftsRequiringClosure"))) {
        for (const QJsonValue& item : *list) answer.fiscalShiftsRequiringClosure.append(FiscalShiftInfo::fromJson(asJsonMap(item)));
    }
    // Read for their kind only.
    json::integerList(json, QStringLiteral("staffIds"));
    json::optionalInteger(json, QStringLiteral("closedInstitutionShifts"));
    json::optionalText(json, QStringLiteral("message"));
    return answer;
}

}  // namespace quenla
