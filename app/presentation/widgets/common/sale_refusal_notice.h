#pragma once

#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/providers/ticket/ticket_provider.h"

#include <QPointer>
#include <QQuickItem>

namespace quenla {

// Says why no ticket was opened or no money taken. Where an open shift would lift the refusal
// and the staff member may open one, the notice offers "Open shift", which opens the open-shift
// dialog over the window of `host` through `opener`.
void saySaleRefusal(const SaleRefusal& refusal, OpenShiftOpener* opener, QPointer<QQuickItem> host);

// A shift was opened: a refusal still shown for want of one no longer holds.
void withdrawSaleRefusal();

}  // namespace quenla
