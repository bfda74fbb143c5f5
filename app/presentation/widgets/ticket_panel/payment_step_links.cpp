#include "presentation/widgets/ticket_panel/payment_step_links.h"

#include "core/utils/logger.h"

namespace quenla {

namespace {
const Logger kLog(QStringLiteral("PaymentStep"));
}

std::optional<PaymentStepClient> selectedPaymentClient(const ClientHolder& holder) {
    const std::optional<ClientModel>& client = holder.state().selectedClient;
    if (!client) return std::nullopt;
    return PaymentStepClient{client->fullName(), client->personalDiscount, client->bonusPoints};
}

QCoro::Task<bool> holdOnCertificate(QQuickItem*, QString, money::Kopecks) {
    kLog.warning(QStringLiteral("No certificate dialog in this build: nothing held"));
    co_return false;
}

}  // namespace quenla
