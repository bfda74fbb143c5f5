/*
 * Reads staff shifts and the answer to closing all shifts, and writes a staff shift and the
 * request to close one. Tables handle the fixed keys; hand-written code handles values that may
 * stand under several keys or in a nested object. A staff shift fails without its required keys,
 * whereas a fiscal shift's missing values become 0 or empty text. Some keys are read only so that
 * a value of the wrong kind fails the answer.
 */
#include "data/models/staff_shift.h"

#include "core/utils/logger.h"
#include "data/models/record_table.h"

namespace quenla {

namespace record {
namespace {

// The names are read by hand: from the "staff" object when there is one, else from the top level.
constexpr auto kStaffShift = table("StaffShift",
    field("id", &StaffShift::id, "id", integer, required),
    field("openDate", &StaffShift::openDate, "open_date", text, required),
    field("openTime", &StaffShift::openTime, "open_time", text, required),
    field("closeDate", &StaffShift::closeDate, "close_date", text),
    field("closeTime", &StaffShift::closeTime, "close_time", text),
    field("staffId", &StaffShift::staffId, "staff_id", integer, required),
    field("name", &StaffShift::name, "name"),
    field("surname", &StaffShift::surname, "surname"),
    field("cashRegisterId", &StaffShift::cashRegisterId, "cash_register_id", integer));

// Entries of the fiscal list are read by FiscalShiftInfo, so one without ids stays in the list
// with zeros and is logged.
constexpr auto kCloseAll = table("CloseAllShiftsResponse",
    field("closedCount", &CloseAllShiftsResponse::closedCount, "closedCount", integer),
    field("cashRegisterIds", &CloseAllShiftsResponse::cashRegisterIds, "cashRegisterIds", integerList),
    field("fiscalShiftsRequiringClosure", &CloseAllShiftsResponse::fiscalShiftsRequiringClosure,
          "fiscalShiftsRequiringClosure", listOf<FiscalShiftInfo>));

}  // namespace
}  // namespace record

StaffShift StaffShift::fromJson(const QJsonObject& json) {
    StaffShift shift = record::kStaffShift.fromJson(json);
    // The source is chosen once for both names: with a "staff" object that holds only a surname,
    // the name stays empty even if the top level has one.
    const QJsonObject names = json::read(json, "staff", json::object).value_or(json);
    shift.name = json::read(names, "name", json::text).value_or(QString());
    shift.surname = json::read(names, "surname", json::text).value_or(QString());
    // Checked like any other key, then dropped.
    json::read(json, "jwt", json::token);
    return shift;
}

// The table places both names at the top level, where fromJson finds them when there is no "staff"
// object.
QJsonObject StaffShift::toJson() const { return record::kStaffShift.toJson(*this); }

QJsonObject CloseStaffShiftRequest::toJson() const { return {{QStringLiteral("staffShiftId"), staffShiftId}}; }

FiscalShiftInfo FiscalShiftInfo::fromJson(const QJsonObject& json) {
    FiscalShiftInfo info;
    // These two run only when the direct keys are missing, so a nested value of the wrong kind
    // goes unnoticed as long as the direct ones are there.
    const auto cashRegister = [&]() { return json::read(json, "cashRegister", json::object); };
    const auto openedAt = [&]() { return json::read(json, "openedAt", json::text); };

    info.shiftId = json::read(json, {"shiftId", "shift_id", "id"}, json::integer).value_or(0);

    // Presence decides, not the value: a direct id of 0 is kept, and the nested register is not
    // asked.
    auto registerId = json::read(json, {"cashRegisterId", "cash_register_id"}, json::integer);
    if (!registerId) {
        if (const auto nested = cashRegister()) registerId = json::read(*nested, "id", json::integer);
    }
    info.cashRegisterId = registerId.value_or(0);

    auto registerName = json::read(json, {"cashRegisterName", "cash_register_name"}, json::text);
    if (!registerName) {
        if (const auto nested = cashRegister()) registerName = json::read(*nested, "name", json::text);
    }
    info.cashRegisterName = registerName.value_or(QString());

    auto date = json::read(json, {"openDate", "open_date"}, json::text);
    if (!date) {
        // The part before the "T" is the date; a text without a "T" is taken whole.
        if (const auto at = openedAt()) date = at->section(u'T', 0, 0);
    }
    info.openDate = date.value_or(QString());

    auto time = json::read(json, {"openTime", "open_time"}, json::text);
    if (!time) {
        // Without the check for "T", a text holding only a date would come back whole as the time.
        // From "T09:30:15.250Z" this takes "09:30:15".
        if (const auto at = openedAt(); at && at->contains(u'T')) time = at->section(u'T', -1).section(u'.', 0, 0);
    }
    info.openTime = time.value_or(QString());

    info.startAmount = json::read(json, {"startSumm", "start_summ", "startAmount"}, json::number).value_or(0);

    // An id of 0 stands for a missing one. The entry is still returned, so callers have to expect
    // zeros; the log names the keys received but not their values.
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
    return QStringLiteral("FiscalShiftInfo(shiftId: ") + QString::number(shiftId) + QStringLiteral(", cashRegisterId: ") +
           QString::number(cashRegisterId) + QStringLiteral(", cashRegisterName: ") + cashRegisterName + u')';
}

CloseAllShiftsResponse CloseAllShiftsResponse::fromJson(const QJsonObject& json) {
    CloseAllShiftsResponse answer = record::kCloseAll.fromJson(json);
    // Read for their kind only.
    json::read(json, "staffIds", json::integerList);
    json::read(json, "closedInstitutionShifts", json::integer);
    json::read(json, "message", json::text);
    return answer;
}

}  // namespace quenla
