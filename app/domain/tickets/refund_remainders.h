#pragma once

#include "data/models/ticket_model.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace quenla {

// Line uuid and units (pieces, or grams and millilitres), in ticket order; one entry per uuid.
using VyborVozvrata = QList<std::pair<QString, qint64>>;

// Units of every line not refunded yet (0 included, never negative).
VyborVozvrata ostatokKVozvratu(const TicketModel& ticket);
// Every line with units left, with all of them.
VyborVozvrata vyborVsegoOstatka(const TicketModel& ticket);
// Money value of a selection, the ticket's discount spread by value; unrounded. A weight line
// counts whole or not at all.
double summaVybora(const TicketModel& ticket, const VyborVozvrata& selection);
// Nothing left to refund (also a ticket without lines).
bool vsyoVozvrashcheno(const TicketModel& ticket);
// The message key explaining a refused refund, or nothing when the text names no known code.
std::optional<QString> klyuchOtkazaVozvrata(const std::optional<QString>& errorText);

}  // namespace quenla
