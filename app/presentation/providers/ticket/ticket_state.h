#pragma once

#include "data/models/ticket_model.h"

#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// The open ticket, its current guest and the loaded ticket list. Copy-with is a copy plus
// assignment; `std::nullopt` clears an optional field.
struct TicketState {
    // The list as the repository last gave it; line edits do not touch it.
    QList<TicketModel> tickets;
    // The ticket new lines go to.
    std::optional<TicketModel> currentTicket;
    // The guest of the open ticket that receives new lines.
    std::optional<TicketGuestModel> currentGuest;
    bool isLoading = false;
    int pendingSyncCount = 0;
    // The last failure: a message key or a text to show as it stands.
    std::optional<QString> error;

    bool operator==(const TicketState&) const = default;
    // The ticket of that uuid: the open copy when it is that ticket, else the listed one; none
    // when neither is.
    const TicketModel* find(const QString& uuid) const;
    // Every field in order, the ones the till never changes with their fixed values.
    QString toString() const;
};

size_t qHash(const TicketState& state, size_t seed = 0);

}  // namespace quenla
