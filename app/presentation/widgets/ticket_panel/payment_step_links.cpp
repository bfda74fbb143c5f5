#include "presentation/widgets/ticket_panel/payment_step_links.h"

#include "core/utils/logger.h"
#include "presentation/widgets/ticket_panel/certificate_dialog_controller.h"

namespace quenla {

namespace {
const Logger kLog(QStringLiteral("PaymentStep"));
}

std::optional<PaymentStepClient> selectedPaymentClient(const ClientHolder& holder) {
    const std::optional<ClientModel>& client = holder.state().selectedClient;
    if (!client) return std::nullopt;
    return PaymentStepClient{client->fullName(), client->personalDiscount, client->bonusPoints};
}

QCoro::Task<bool> holdOnCertificate(QQuickItem* host, QString ticketUuid, money::Kopecks amount) {
    QCoro::Task<bool> holding = payWithCertificate(host, std::move(ticketUuid), amount);
    const bool held = co_await std::move(holding);
    if (!held) kLog.info(QStringLiteral("Nothing held on a certificate"));
    co_return held;
}

}  // namespace quenla
