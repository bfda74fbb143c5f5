#include "data/models/shift_responses.h"

#include "core/errors/exceptions.h"
#include "core/utils/json_readers.h"
#include "data/models/json_fields.h"

namespace quenla {

ShiftOpenResponse ShiftOpenResponse::fromJson(const QJsonObject& data, const QDateTime& now) {
    ShiftOpenResponse answer;
    const auto nested = json::optionalObject(data, QStringLiteral("shift"));
    answer.shift = Shift::fromJson(nested ? *nested : data);
    answer.message =
        json::optionalText(data, QStringLiteral("message")).value_or(QStringLiteral("Shift opened successfully"));
    if (!answer.shift.startTime) {
        Shift opened;
        opened.id = answer.shift.id;
        opened.zReportFiled = answer.shift.zReportFiled;
        opened.status = answer.shift.status.value_or(QStringLiteral("OPEN"));
        // With its UTC offset, so that reading it back gives the same moment.
        const QDateTime local = now.toLocalTime();
        opened.startTime = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
        answer.shift = opened;
    }
    return answer;
}

ShiftCloseResponse ShiftCloseResponse::fromBody(const QJsonValue& body) {
    if (body.isUndefined() || body.isNull() || body.isString()) return {};
    const QJsonObject object = asJsonMap(body);
    if (object.isEmpty()) return {};

    const auto data = json::present(object, QStringLiteral("data"));
    const std::optional<QJsonObject> dataObject =
        data && data->isObject() ? std::optional(data->toObject()) : std::nullopt;

    auto status = json::present(object, QStringLiteral("status"));
    if (!status && dataObject) status = json::present(*dataObject, QStringLiteral("status"));
    if (status && status->isString() && status->toString() == QStringLiteral("ok")) return {};

    const QJsonValue requestError = object.value(QStringLiteral("request_error"));
    if (requestError.isBool() && !requestError.toBool()) return {};

    auto shift = json::present(object, QStringLiteral("shift"));
    if (!shift && dataObject) shift = json::present(*dataObject, QStringLiteral("shift"));
    if (!shift) return {};

    ShiftCloseResponse answer;
    answer.shift = Shift::fromJson(asJsonMap(*shift));
    json::optionalText(object, QStringLiteral("message"));
    return answer;
}

PendingFiscalCountResponse PendingFiscalCountResponse::fromJson(const QJsonObject& json) {
    return {json::flag(json, QStringLiteral("hasPending"), false),
            json::optionalInteger(json, QStringLiteral("count")).value_or(0)};
}

FiscalSyncResponse FiscalSyncResponse::fromJson(const QJsonObject& json) {
    FiscalSyncResponse answer;
    answer.success = json::flag(json, QStringLiteral("success"), false);
    answer.synced = json::optionalInteger(json, QStringLiteral("synced")).value_or(0);
    answer.failed = json::optionalInteger(json, QStringLiteral("failed")).value_or(0);
    answer.pendingCount = json::optionalInteger(json, QStringLiteral("pendingCount")).value_or(0);
    answer.message = json::optionalText(json, QStringLiteral("message")).value_or(QString());
    return answer;
}

QJsonObject FiscalShiftEntityData::toJson() const {
    QJsonObject entity{
        {QStringLiteral("id"), legalEntity.id},
        {QStringLiteral("drfo"), json::orNull(legalEntity.drfo ? legalEntity.drfo : legalEntity.taxId)},
        {QStringLiteral("name"), legalEntity.name},
    };
    if (legalEntity.cashier) entity.insert(QStringLiteral("cashier"), legalEntity.cashier->toJson());
    return {{QStringLiteral("legalEntity"), entity}, {QStringLiteral("amount"), amount}};
}

}  // namespace quenla
