#include "presentation/providers/shift_dialog_providers.h"

#include "core/localization/localization.h"
#include "services/printing/report_print_helper.h"
#include "core/utils/logger.h"
#include "presentation/widgets/common/toast_notification.h"

#include <algorithm>

namespace quenla {

namespace {
const Logger kLog(QStringLiteral("ShiftDialogs"));
}

bool isOpenTicketStatus(const QString& status) {
    static const QStringList open = {QStringLiteral("OPEN"), QStringLiteral("DRAFT"), QStringLiteral("IN_PROGRESS"),
                                     QStringLiteral("SENT_TO_KITCHEN"), QStringLiteral("PUSH_TICKET")};
    return open.contains(status);
}

int openTicketCount(const QList<TicketBrief>& tickets) {
    return static_cast<int>(
        std::count_if(tickets.begin(), tickets.end(), [](const TicketBrief& t) { return isOpenTicketStatus(t.status); }));
}

QCoro::Task<void> EmptyTicketList::loadTickets() { co_return; }

QCoro::Task<bool> EmptyTicketList::refreshTicketsStrict() { co_return true; }

QCoro::Task<void> NothingPending::refreshPendingCount() { co_return; }

QCoro::Task<bool> NothingPending::syncNow() { co_return true; }

QCoro::Task<bool> NoReceiptPrinter::printRawBytes(QByteArray bytes) {
    kLog.warning(QStringLiteral("No printer connected; %1 bytes not printed").arg(bytes.size()));
    co_return false;
}

QCoro::Task<QByteArray> ReportPrintouts::buildShiftReportReceipt(ShiftSalesSummary row, QString institutionName,
                                                                  bool xReport, QString locale) {
    QByteArray bytes = ReportPrintHelper::buildShiftReportReceiptNow(row, institutionName, xReport, locale);
    co_return bytes;
}

QCoro::Task<QByteArray> ReportPrintouts::buildSalesReportReceipt(QDateTime end, QString institutionName, QString locale,
                                                                  SalesReport report, QDateTime start) {
    QByteArray bytes = ReportPrintHelper::buildSalesReportReceiptNow(end, institutionName, locale, report, start);
    co_return bytes;
}

}  // namespace quenla
