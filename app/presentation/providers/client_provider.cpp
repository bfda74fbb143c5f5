/*
 * Keeps the loaded clients, the selected one and the client of each ticket, and asks the back
 * office to load, search and create clients. A change copies the current state, edits the copy and
 * publishes it whole with setState. Loading and creating publish a busy state first, wait, check
 * that the notifier still exists, then go on from the state as it is by then. Searching publishes
 * nothing and falls back to the loaded list.
 */
#include "presentation/providers/client_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/failure_text.h"
#include "core/utils/logger.h"

#include <QStringList>

#include <exception>

namespace quenla {

namespace {
const Logger kClientLog(QStringLiteral("ClientNotifier"));
}  // namespace

QString ClientState::toString() const {
    QStringList list;
    for (const ClientModel& client : clients) list << client.toString();
    QStringList tickets;
    for (auto it = clientPerTicket.cbegin(); it != clientPerTicket.cend(); ++it)
        tickets << it.key() + QStringLiteral(": ") + it.value().toString();
    // QHash gives no fixed order, so the entries are sorted to make equal states print alike.
    tickets.sort();
    return QStringLiteral("ClientState(clients: [") + list.join(QStringLiteral(", ")) +
           QStringLiteral("], isLoading: ") + (isLoading ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", error: ") + error.value_or(QStringLiteral("null")) + QStringLiteral(", selectedClient: ") +
           (selectedClient ? selectedClient->toString() : QStringLiteral("null")) + QStringLiteral(", clientPerTicket: {") +
           tickets.join(QStringLiteral(", ")) + QStringLiteral("})");
}

// A ticket with no remembered client ends with nobody selected, so the previous ticket's client
// does not carry over.
void ClientHolder::restoreClientForTicket(const QString& ticketUuid) {
    ClientState next = state();
    const auto found = next.clientPerTicket.constFind(ticketUuid);
    next.selectedClient = found == next.clientPerTicket.cend() ? std::nullopt : std::optional<ClientModel>(*found);
    next.error.reset();
    setState(std::move(next));
}

void ClientHolder::selectClient(const ClientModel& client, const std::optional<QString>& ticketUuid) {
    ClientState next = state();
    if (ticketUuid) next.clientPerTicket.insert(*ticketUuid, client);
    next.selectedClient = client;
    next.error.reset();
    setState(std::move(next));
}

void ClientHolder::clearSelectedClient(const std::optional<QString>& ticketUuid) {
    ClientState next = state();
    if (ticketUuid) next.clientPerTicket.remove(*ticketUuid);
    next.selectedClient.reset();
    next.error.reset();
    setState(std::move(next));
}

void ClientHolder::forgetClientOfTicket(const QString& ticketUuid) {
    // Returning early for an unknown ticket avoids publishing a state in which nothing changed.
    if (!state().clientPerTicket.contains(ticketUuid)) return;
    ClientState next = state();
    next.clientPerTicket.remove(ticketUuid);
    setState(std::move(next));
}

ClientNotifier::ClientNotifier(std::function<ClientRemoteDataSource&()> source) : _source(std::move(source)) {}

// The calls hold _alive weakly: once the notifier is gone their lock() gives null and they stop
// before touching a member.
ClientNotifier::~ClientNotifier() { *_alive = false; }

QCoro::Task<void> ClientNotifier::loadClients() {
    const std::weak_ptr<bool> alive = _alive;
    ClientState loading = state();
    loading.isLoading = true;
    loading.error.reset();
    setState(std::move(loading));
    std::optional<QList<ClientModel>> clients;
    std::exception_ptr failure;
    try {
        clients = co_await _source().getClients();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.lock()) co_return;
    // The state is read anew after the wait, because a client may have been selected or a ticket's
    // client changed meanwhile; going on from the earlier copy would undo that.
    ClientState next = state();
    next.isLoading = false;
    if (clients) {
        next.clients = std::move(*clients);
        next.error.reset();
    } else {
        kClientLog.error(QStringLiteral("Loading the clients failed - ") + describeError(failure));
        next.error = failureMessage(failure);
    }
    setState(std::move(next));
}

QCoro::Task<QList<ClientModel>> ClientNotifier::searchClients(QString query) {
    const std::weak_ptr<bool> alive = _alive;
    if (query.isEmpty()) co_return state().clients;
    try {
        // A successful answer returns from here without reading a member afterwards, so it needs
        // no check of _alive.
        co_return co_await _source().searchClients(query);
    } catch (...) {
        kClientLog.warning(QStringLiteral("The server search failed, filtering the loaded list - ") +
                           describeError(std::current_exception()));
    }
    // The fallback reads state(), so it must first know that the notifier still exists; otherwise
    // the result is empty.
    if (!alive.lock()) co_return {};
    co_return filterLocally(state().clients, query);
}

QCoro::Task<std::optional<ClientModel>> ClientNotifier::addClient(std::optional<QString> comment, QString firstName,
                                                                  QString lastName, bool marketingConsent,
                                                                  std::optional<double> personalDiscount, QString phone,
                                                                  std::optional<ClientSex> sex) {
    const std::weak_ptr<bool> alive = _alive;
    ClientState loading = state();
    loading.isLoading = true;
    loading.error.reset();
    setState(std::move(loading));
    CreateClientPayload payload;
    payload.firstName = std::move(firstName);
    payload.lastName = std::move(lastName);
    payload.phone = std::move(phone);
    payload.sex = sex;
    payload.personalDiscount = personalDiscount;
    payload.comment = std::move(comment);
    payload.marketingConsent = marketingConsent;
    std::optional<ClientModel> created;
    std::exception_ptr failure;
    try {
        created = co_await _source().addClient(std::move(payload));
    } catch (...) {
        failure = std::current_exception();
    }
    // No client is returned here although the back office may have created one: with the notifier
    // gone there is no state to put it in.
    if (!alive.lock()) co_return std::nullopt;
    ClientState next = state();
    next.isLoading = false;
    if (created) {
        next.clients.append(*created);
        // Selects the new client without tying it to a ticket; an entry in clientPerTicket takes a
        // selectClient call with that ticket.
        next.selectedClient = created;
        next.error.reset();
    } else {
        kClientLog.error(QStringLiteral("Adding a client failed - ") + describeError(failure));
        next.error = failureMessage(failure);
    }
    setState(std::move(next));
    co_return created;
}

// Matches plain substrings: "ANN" becomes "ann" and finds the name "Joanna". A missing surname or
// phone counts as empty text and so matches no non-empty query.
QList<ClientModel> ClientNotifier::filterLocally(const QList<ClientModel>& clients, const QString& query) {
    const QString needle = query.toLower();
    QList<ClientModel> found;
    for (const ClientModel& client : clients) {
        if (client.name.toLower().contains(needle) || client.surname.value_or(QString()).toLower().contains(needle) ||
            client.phone.value_or(QString()).toLower().contains(needle))
            found.append(client);
    }
    return found;
}

const state::Provider<ClientHolder> clientProvider{
    QStringLiteral("clientProvider"), [](state::ProviderContainer&) -> std::shared_ptr<ClientHolder> {
        // The lambda looks the data source up at each call, so creating the notifier does not yet
        // need it registered.
        return std::make_shared<ClientNotifier>([]() -> ClientRemoteDataSource& {
            return serviceLocator().get<ClientRemoteDataSource>();
        });
    }};

}  // namespace quenla
