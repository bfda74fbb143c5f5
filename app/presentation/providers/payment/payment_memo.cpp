#include "presentation/providers/payment/payment_memo.h"

namespace quenla {

std::optional<PaymentMemo::CardCharge> PaymentMemo::cardChargeOf(const QString& ticketNumber) const {
    const auto found = _cards.constFind(ticketNumber);
    if (found == _cards.cend()) return std::nullopt;
    return *found;
}

bool PaymentMemo::isCertificateHeld(const QString& ticketUuid, money::Kopecks amount) const {
    const auto found = _holds.constFind(ticketUuid);
    return found != _holds.cend() && *found == amount;
}

void PaymentMemo::forget(const QString& ticketUuid, const QString& ticketNumber) {
    _holds.remove(ticketUuid);
    _cards.remove(ticketNumber);
}

const state::Provider<PaymentMemo> paymentMemoProvider{
    QStringLiteral("paymentMemoProvider"), [](state::ProviderContainer&) { return std::make_shared<PaymentMemo>(); }};

}  // namespace quenla
