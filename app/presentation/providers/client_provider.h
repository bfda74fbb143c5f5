#pragma once

#include "data/datasources/remote/client_remote_data_source.h"
#include "data/models/client_model.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// The customers the till knows in this run: the list last loaded, the customer of the ticket in
// work and which customer was attached to which ticket. Memory only.
struct ClientState {
    QList<ClientModel> clients;
    // A load or a creation is running.
    bool isLoading = false;
    // The user text of the last failure.
    std::optional<QString> error;
    std::optional<ClientModel> selectedClient;
    QHash<QString, ClientModel> clientPerTicket;

    bool operator==(const ClientState&) const = default;
    QString toString() const;
};

// The selected customer, remembered per ticket. The ticket store, the products tab and the scan
// handling use these three calls only.
class ClientHolder : public state::StateNotifier<ClientState> {
public:
    ClientHolder() : state::StateNotifier<ClientState>(ClientState{}) {}

    // Selects the customer remembered for the ticket, or nobody when none is.
    virtual void restoreClientForTicket(const QString& ticketUuid);
    // Selects the customer and, with a ticket, remembers it for that ticket.
    virtual void selectClient(const ClientModel& client, const std::optional<QString>& ticketUuid);
    // Selects nobody; with a ticket, also forgets that ticket's customer.
    virtual void clearSelectedClient(const std::optional<QString>& ticketUuid = std::nullopt);
    // Forgets the ticket's customer and leaves the selection as it is.
    void forgetClientOfTicket(const QString& ticketUuid);

protected:
    using state::StateNotifier<ClientState>::setState;
};

// The three calls alone, for screens that need no back office.
class InMemoryClientHolder final : public ClientHolder {};

// Loads, searches and creates customers through the back office.
class ClientNotifier final : public ClientHolder {
public:
    // The data source is asked for at each call (the service locator's in the app).
    explicit ClientNotifier(std::function<ClientRemoteDataSource&()> source);
    ~ClientNotifier() override;

    // A failure keeps the list and sets the error.
    QCoro::Task<void> loadClients();
    // The back office's answer; when it fails, the loaded list filtered here. Never fails and
    // changes no state. An empty query gives the loaded list.
    QCoro::Task<QList<ClientModel>> searchClients(QString query);
    // The created customer, now selected and appended to the list; none on failure (the error tells why).
    QCoro::Task<std::optional<ClientModel>> addClient(std::optional<QString> comment, QString firstName, QString lastName,
                                                      bool marketingConsent, std::optional<double> personalDiscount,
                                                      QString phone, std::optional<ClientSex> sex);

    // The clients whose lower-cased name, surname or phone holds the lower-cased query.
    static QList<ClientModel> filterLocally(const QList<ClientModel>& clients, const QString& query);

private:
    std::function<ClientRemoteDataSource&()> _source;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Process-wide, a ClientNotifier over the service locator's data source.
extern const state::Provider<ClientHolder> clientProvider;

}  // namespace quenla
