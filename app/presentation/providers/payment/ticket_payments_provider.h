#pragma once

#include "core/network/api_client.h"
#include "data/models/payment_line.h"
#include "state/keyed_family.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace quenla {

using TicketPayments = state::KeyedFamily<QString, QList<PaymentLine>>;

// GET "/tickets/<uuid>" (the uuid as one path segment): the closed ticket's payment lines, or the
// reason it failed.
QCoro::Task<void> loadTicketPayments(ApiClient& client, QString ticketUuid, TicketPayments::Completer done);

// The service locator's REST client; tests override it.
extern const state::Provider<ApiClient> ticketPaymentsClientProvider;

// The payment lines of a closed ticket by its uuid, kept while a screen watches them.
extern const state::Provider<TicketPayments> ticketPaymentsProvider;

}  // namespace quenla
