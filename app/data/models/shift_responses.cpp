/*
 * Reads the answers to opening and closing a shift and to the fiscal count and sync calls, and
 * writes one legal entity's data for opening a fiscal shift. The fiscal answers have fixed keys
 * and go through tables. The shift answers are read by hand, because the shift may sit at
 * different levels. Closing accepts many bodies without a shift and then returns an empty answer,
 * so callers have to check whether one is there.
 */
#include "data/models/shift_responses.h"

#include "core/utils/json_readers.h"
#include "data/models/record_table.h"

namespace quenla {

namespace record {
namespace {

constexpr auto kPendingFiscalCount = table("PendingFiscalCountResponse",
    field("hasPending", &PendingFiscalCountResponse::hasPending, "hasPending", flag),
    field("count", &PendingFiscalCountResponse::count, "count", integer));

constexpr auto kFiscalSync = table("FiscalSyncResponse",
    field("success", &FiscalSyncResponse::success, "success", flag),
    field("synced", &FiscalSyncResponse::synced, "synced", integer),
    field("failed", &FiscalSyncResponse::failed, "failed", integer),
    field("pendingCount", &FiscalSyncResponse::pendingCount, "pendingCount", integer),
    field("message", &FiscalSyncResponse::message, "message", words));

}  // namespace
}  // namespace record

ShiftOpenResponse ShiftOpenResponse::fromJson(const QJsonObject& data, const QDateTime& now) {
    ShiftOpenResponse answer;
    answer.shift = Shift::fromJson(json::read(data, "shift", json::object).value_or(data));
    answer.message = json::read(data, "message", json::words).value_or(QStringLiteral("Shift opened successfully"));
    if (!answer.shift.startTime) {
        // Starting from a blank shift drops any end or closing time that came with the answer;
        // only the id, the Z report mark and the status are carried over.
        Shift opened;
        opened.id = answer.shift.id;
        opened.zReportFiled = answer.shift.zReportFiled;
        opened.status = answer.shift.status.value_or(QStringLiteral("OPEN"));
        // With its UTC offset, so that reading it back gives the same moment.
        const QDateTime local = now.toLocalTime();
        // A plain local time is printed without an offset, so it is first given a fixed one: noon,
        // two hours ahead of UTC, ends in "12:00:00.000+02:00".
        opened.startTime = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
        answer.shift = opened;
    }
    return answer;
}

ShiftCloseResponse ShiftCloseResponse::fromBody(const QJsonValue& body) {
    if (body.isUndefined() || body.isNull() || body.isString()) return {};
    const QJsonObject object = asJsonMap(body);
    if (object.isEmpty()) return {};

    // A "data" value that is no object is ignored instead of failing the answer.
    const auto data = json::present(object, "data");
    const std::optional<QJsonObject> dataObject =
        data && data->isObject() ? std::optional(data->toObject()) : std::nullopt;

    // The top level wins over "data". An exact "ok" ends the reading, so even a shift that stands
    // beside it is not returned.
    auto status = json::present(object, "status");
    if (!status && dataObject) status = json::present(*dataObject, "status");
    if (status && status->isString() && status->toString() == QStringLiteral("ok")) return {};

    const QJsonValue requestError = object.value(QStringLiteral("request_error"));
    // Only a real boolean false ends here; a missing key, null or the text "false" goes on to the
    // shift.
    if (requestError.isBool() && !requestError.toBool()) return {};

    auto shift = json::present(object, "shift");
    if (!shift && dataObject) shift = json::present(*dataObject, "shift");
    if (!shift) return {};

    ShiftCloseResponse answer;
    answer.shift = Shift::fromJson(asJsonMap(*shift));
    // The text is dropped, but a message of the wrong kind still fails the whole answer.
    json::read(object, "message", json::text);
    return answer;
}

PendingFiscalCountResponse PendingFiscalCountResponse::fromJson(const QJsonObject& json) {
    return record::kPendingFiscalCount.fromJson(json);
}

FiscalSyncResponse FiscalSyncResponse::fromJson(const QJsonObject& json) { return record::kFiscalSync.fromJson(json); }

QJsonObject FiscalShiftEntityData::toJson() const {
    // The tax id stands in when there is no "drfo" value, and null is written when both are
    // missing. The cashier is treated differently: without one, its key is left out.
    QJsonObject entity{
        {QStringLiteral("id"), legalEntity.id},
        {QStringLiteral("drfo"), json::orNull(legalEntity.drfo ? legalEntity.drfo : legalEntity.taxId)},
        {QStringLiteral("name"), legalEntity.name},
    };
    if (legalEntity.cashier) entity.insert(QStringLiteral("cashier"), legalEntity.cashier->toJson());
    return {{QStringLiteral("legalEntity"), entity}, {QStringLiteral("amount"), amount}};
}

}  // namespace quenla
