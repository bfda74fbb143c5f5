#pragma once

#include "state/provider.h"
#include "state/state_notifier.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace quenla {

// A customer as the ticket store and the scanner see it.
struct ClientModel {
    qint64 id = 0;
    QString name;
    std::optional<QString> surname;

    bool operator==(const ClientModel&) const = default;
};

// The selected customer, remembered per ticket. Publishes the selected customer (none when
// nobody is selected). The customer screens bring their own holder behind this interface.
class ClientHolder : public state::StateNotifier<std::optional<ClientModel>> {
public:
    ClientHolder() : state::StateNotifier<std::optional<ClientModel>>(std::nullopt) {}

    // Selects the customer remembered for the ticket, or nobody when none is.
    virtual void restoreClientForTicket(const QString& ticketUuid) = 0;
    // Selects the customer and, with a ticket, remembers it for that ticket.
    virtual void selectClient(const ClientModel& client, const std::optional<QString>& ticketUuid) = 0;
    // Selects nobody; with a ticket, also forgets that ticket's customer.
    virtual void clearSelectedClient(const std::optional<QString>& ticketUuid = std::nullopt) = 0;
};

// Remembers in memory only.
class InMemoryClientHolder final : public ClientHolder {
public:
    void restoreClientForTicket(const QString& ticketUuid) override {
        const auto found = _byTicket.constFind(ticketUuid);
        setState(found == _byTicket.cend() ? std::nullopt : std::optional<ClientModel>(*found));
    }
    void selectClient(const ClientModel& client, const std::optional<QString>& ticketUuid) override {
        if (ticketUuid) _byTicket.insert(*ticketUuid, client);
        setState(client);
    }
    void clearSelectedClient(const std::optional<QString>& ticketUuid) override {
        if (ticketUuid) _byTicket.remove(*ticketUuid);
        setState(std::nullopt);
    }

private:
    QHash<QString, ClientModel> _byTicket;
};

extern const state::Provider<ClientHolder> clientProvider;

}  // namespace quenla
