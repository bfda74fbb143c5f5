#include "data/models/sales_report.h"

#include "core/errors/exceptions.h"
#include "core/utils/date_time_utils.h"
#include "data/models/json_fields.h"

#include <QVariant>

#include <cmath>
#include <initializer_list>

namespace quenla {

namespace {

using Keys = std::initializer_list<const char*>;

std::optional<QDateTime> dateTime(const QJsonObject& json, Keys keys) {
    const auto text = json::firstText(json, keys);
    return text ? DateTimeUtils::parseUtcToLocal(*text) : std::nullopt;
}

std::optional<double> number(const QJsonObject& json, Keys keys) {
    const auto found = json::firstPresent(json, keys);
    if (!found) return std::nullopt;
    if (!found->second.isDouble())
        throw FormatException(QStringLiteral("Expected a number under \"%1\"").arg(found->first));
    return found->second.toDouble();
}

// A number as it is, a text parsed as a decimal number (0 when it is none), anything else 0.
std::optional<double> amount(const QJsonObject& json, Keys keys) {
    const auto found = json::firstPresent(json, keys);
    if (!found) return std::nullopt;
    const QJsonValue& value = found->second;
    if (value.isDouble()) return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(parsed) ? parsed : 0.0;
    }
    return 0.0;
}

std::optional<qint64> decimalInteger(const QString& text) {
    bool ok = false;
    const qint64 parsed = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional(parsed) : std::nullopt;
}

QString numberText(const QJsonValue& value) {
    const QVariant variant = value.toVariant();
    return variant.typeId() == QMetaType::LongLong ? QString::number(variant.toLongLong())
                                                   : QString::number(value.toDouble(), 'g', 17);
}

}  // namespace

ShiftSalesSummary ShiftSalesSummary::fromJson(const QJsonObject& json) {
    ShiftSalesSummary row;
    if (const auto id = json::firstPresent(json, {"shiftId", "shift_id", "id"})) row.shiftId = json::wholeNumber(id->second, id->first);
    row.openedAt = dateTime(json, {"openedAt", "opened_at"});
    row.closedAt = dateTime(json, {"closedAt", "closed_at"});
    row.startSum = number(json, {"startSum", "start_sum"});
    row.endSum = number(json, {"endSum", "end_sum"});

    if (const auto count = json::firstPresent(json, {"ticketCount", "ticket_count"})) {
        const QJsonValue& value = count->second;
        const QString text = value.isString() ? value.toString() : value.isDouble() ? numberText(value) : QString();
        row.ticketCount = decimalInteger(text).value_or(0);
    }

    row.ticketSum = amount(json, {"ticketSum", "ticket_sum"}).value_or(0);
    row.ticketDiscountSum = amount(json, {"ticketDiscountSum", "ticket_discount_sum"}).value_or(0);
    row.ticketTax = amount(json, {"ticketTax", "ticket_tax"}).value_or(0);
    row.ticketCashSum = amount(json, {"ticketCashSum", "ticket_cash_sum"}).value_or(0);
    row.ticketCardSum = amount(json, {"ticketCardSum", "ticket_card_sum"}).value_or(0);
    row.ticketQrSum = amount(json, {"ticketQrSum", "ticket_qr_sum"}).value_or(0);
    row.ticketInstitutionPaySum = amount(json, {"ticketInstitutionPaySum", "ticket_institution_pay_sum"}).value_or(0);
    row.ticketUnassignedPaySum = amount(json, {"ticketUnassignedPaySum", "ticket_unassigned_pay_sum"}).value_or(0);
    row.transactionIncomeSum = amount(json, {"transactionIncomeSum", "transaction_income_sum"}).value_or(0);
    row.transactionCostSum = amount(json, {"transactionCostSum", "transaction_cost_sum"}).value_or(0);
    row.transactionIncasationSum =
        amount(json, {"transactionIncasationSum", "transaction_incasation_sum"}).value_or(0);
    row.transactionRefundCashSum =
        amount(json, {"transactionRefundCashSum", "transaction_refund_cash_sum"}).value_or(0);
    row.transactionRefundCardSum =
        amount(json, {"transactionRefundCardSum", "transaction_refund_card_sum"}).value_or(0);
    row.refundSum = amount(json, {"refundSum", "refund_sum"}).value_or(0);
    row.ticketNetSum = amount(json, {"ticketNetSum", "ticket_net_sum"}).value_or(row.ticketSum);
    row.cashBalance = amount(json, {"cashBalance", "cash_balance"});

    if (const auto reg = json::firstPresent(json, {"cashRegisterId", "cashregister_id", "cash_register_id"})) {
        const QJsonValue& value = reg->second;
        if (value.isString()) {
            row.cashRegisterId = decimalInteger(value.toString());
        } else if (value.isDouble()) {
            try {
                row.cashRegisterId = json::wholeNumber(value, reg->first);
            } catch (const FormatException&) {
                row.cashRegisterId = std::nullopt;
            }
        }
    }
    return row;
}

SalesReport SalesReport::fromShiftSummaries(const QList<ShiftSalesSummary>& rows) {
    SalesReport report;
    for (const ShiftSalesSummary& row : rows) {
        report.ticketsCount += row.ticketCount;
        report.totalSales += row.ticketSum;
        report.cashSales += row.ticketCashSum;
        report.cardSales += row.ticketCardSum;
        report.totalTax += row.ticketTax;
        report.totalDiscount += row.ticketDiscountSum;
        report.cashRefunds += row.transactionRefundCashSum;
        report.cardRefunds += row.transactionRefundCardSum;
        report.otherRefunds += row.refundSum - row.transactionRefundCashSum - row.transactionRefundCardSum;
        report.netSales += row.ticketNetSum;
    }
    report.shifts = rows;
    return report;
}

SalesReport SalesReport::fromJson(const QJsonObject& json) {
    for (const char* key : {"start_date", "end_date"}) {
        const QString name = QString::fromLatin1(key);
        const auto text = json::optionalText(json, name);
        if (text && !DateTimeUtils::parseUtcToLocal(*text))
            throw FormatException(QStringLiteral("Expected a date-time under \"%1\"").arg(name));
    }
    SalesReport report;
    report.ticketsCount = json::optionalInteger(json, QStringLiteral("tickets_count")).value_or(0);
    report.totalSales = json::optionalNumber(json, QStringLiteral("total_sales")).value_or(0);
    report.cashSales = json::optionalNumber(json, QStringLiteral("cash_sales")).value_or(0);
    report.cardSales = json::optionalNumber(json, QStringLiteral("card_sales")).value_or(0);
    report.totalTax = json::optionalNumber(json, QStringLiteral("total_tax")).value_or(0);
    report.totalDiscount = json::optionalNumber(json, QStringLiteral("total_discount")).value_or(0);
    report.netSales = report.totalSales;
    return report;
}

}  // namespace quenla
