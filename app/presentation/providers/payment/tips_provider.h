#pragma once

#include "core/utils/kopecks.h"
#include "data/datasources/remote/tips_api.h"
#include "state/keyed_family.h"
#include "state/provider.h"

#include <QCoroTask>

namespace quenla {

using TicketTips = state::KeyedFamily<qint64, money::Kopecks>;

// The tips client on the service locator's REST client; tests override it.
extern const state::Provider<TipsApi> tipsApiProvider;

// Fetches a ticket's tips total through `ticketTotal` and hands it (or the reason it failed) on.
QCoro::Task<void> loadTips(TipsApi& api, qint64 ticketId, TicketTips::Completer done);

// The tips total of a ticket by its id: fetched when first watched, dropped when nobody watches
// it, fetched again after `invalidate`.
extern const state::Provider<TicketTips> ticketTipsProvider;

}  // namespace quenla
