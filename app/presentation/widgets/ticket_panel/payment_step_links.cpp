#include "presentation/widgets/ticket_panel/payment_step_links.h"

#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/widgets/ticket_panel/certificate_dialog_controller.h"

namespace quenla {

namespace {
const Logger kLog(QStringLiteral("PaymentStep"));
}

std::optional<PaymentStepClient> selectedPaymentClient(const ClientHolder& holder) {
    const std::optional<ClientModel>& client = holder.state().selectedClient;
    if (!client) return std::nullopt;
    return PaymentStepClient{client->id, client->fullName(), client->personalDiscount, client->bonusPoints};
}

QCoro::Task<bool> holdOnCertificate(QQuickItem* host, QString ticketUuid, money::Kopecks amount) {
    QCoro::Task<CertificateHoldOutcome> holding = payWithCertificate(host, ticketUuid, amount);
    const CertificateHoldOutcome outcome = co_await std::move(holding);
    if (outcome == CertificateHoldOutcome::unknown) {
        // It may be held: kept as taken, so no second hold is made; "Mark as settled" ends it.
        kLog.info(QStringLiteral("A certificate hold for ticket %1 may have been taken: kept as taken").arg(ticketUuid));
        if (PaymentMemo* memo = readOrNone(appContainer(), paymentMemoProvider, kLog)) memo->certificateHeld(ticketUuid, amount);
    } else if (outcome == CertificateHoldOutcome::notHeld) {
        kLog.info(QStringLiteral("Nothing held on a certificate"));
    }
    co_return outcome == CertificateHoldOutcome::held;
}

}  // namespace quenla
