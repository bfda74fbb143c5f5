#include "presentation/providers/report_providers.h"

#include "core/utils/logger.h"

namespace quenla {

namespace {
const Logger kLog(QStringLiteral("PosTerminal"));
}

QCoro::Task<bool> NoTerminalReports::generateXReport() {
    kLog.error(QStringLiteral("No terminal connected for the X report"));
    co_return false;
}

QCoro::Task<bool> NoTerminalReports::generateTotalReport() {
    kLog.error(QStringLiteral("No terminal connected for the total report"));
    co_return false;
}

void NoXZReportDialog::show(QQuickItem*, bool xReport) {
    Logger(QStringLiteral("ReportsScreen")).info(xReport ? QStringLiteral("No X report dialog") : QStringLiteral("No Z report dialog"));
}

}  // namespace quenla
