/*
 * Reduces the client selected on the ticket to the few values the payment step reads, or to
 * nothing when none is selected.
 */
#include "presentation/widgets/ticket_panel/payment_step_links.h"

namespace quenla {

std::optional<PaymentStepClient> selectedPaymentClient(const ClientHolder& holder) {
    const std::optional<ClientModel>& client = holder.state().selectedClient;
    if (!client) return std::nullopt;
    return PaymentStepClient{client->id, client->fullName(), client->personalDiscount, client->bonusPoints};
}

}  // namespace quenla
