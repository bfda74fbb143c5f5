/*
 * Lets the user find a client or create one and attaches the client to a ticket when one is given.
 * The list shows the holder's clients, or the search results while there is a search text, and the
 * rows and the selection by index both read that same list. A tapped row and a newly created
 * client both go through choose(), which asks the ticket first and only then selects the client
 * and fills the shared result. Searching and adding run as detached coroutines, which hold the
 * controller by a guarded pointer because it may disappear while they wait.
 */
#include "presentation/widgets/ticket_panel/add_client_modal_controller.h"

#include "core/errors/entry_guard.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/money_input.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QVariantMap>

namespace quenla {

namespace {
const Logger kAddClientLog(QStringLiteral("AddClientModal"));
}  // namespace

AddClientModalController::AddClientModalController(QObject* parent) : ChoiceSheetController(parent) {}

AddClientModalController::~AddClientModalController() = default;

void AddClientModalController::setup(ClientNotifier* clients, ChangeClient changeClient,
                                     std::optional<QString> ticketUuid,
                                     std::shared_ptr<std::optional<ClientModel>> result) {
    _clients = clients;
    _changeClient = std::move(changeClient);
    _ticketUuid = std::move(ticketUuid);
    _result = std::move(result);
    if (_clients) {
        // The callback tests a guarded pointer, so a change reported after the controller's
        // destruction does nothing.
        QPointer<AddClientModalController> self(this);
        _watch = _clients->listen([self](const ClientState&, const ClientState&) {
            if (self) emit self->changed();
        });
    }
    emit changed();
}

void AddClientModalController::setSearchText(const QString& text) {
    guardEntry("AddClientModalController::setSearchText", [&] {
        if (text == _searchText) return;
        // The text is stored before the search starts, because runSearch compares its own text
        // with it to tell whether the answer is still wanted.
        _searchText = text;
        emit searchChanged();
        if (text.isEmpty()) {
            // An empty text starts no search. The old results are thrown away so that they do not
            // flash up when the next search begins; between two non-empty texts they stay until
            // the new answer arrives.
            _results.clear();
            emit changed();
            return;
        }
        emit changed();
        if (!_clients) return;
        startDetached(runSearch(QPointer<AddClientModalController>(this), _clients, text),
                      QStringLiteral("Client search"));
    });
}

// The text is taken by value, so the coroutine keeps its own copy across the wait while the user
// types on. If "an" is answered after the field has become "ann", the two differ and the results
// stay untouched.
QCoro::Task<void> AddClientModalController::runSearch(QPointer<AddClientModalController> self, ClientNotifier* clients,
                                                      QString text) {
    QList<ClientModel> found = co_await clients->searchClients(text);
    if (!self || self->isClosed()) co_return;
    // An answer for an older text is dropped.
    const bool current = self->_searchText == text;
    if (current) {
        self->_results = std::move(found);
        emit self->changed();
    }
    // Sent for a dropped answer as well, with current set to false, so a listener can count on a
    // signal for every answer that finds the sheet open.
    emit self->searchAnswered(text, current);
}

AddClientModalController::ListView AddClientModalController::listView() const {
    // Loading is tested first, so a list that is still being filled is not announced as empty.
    if (isLoading()) return ListView::Loading;
    return shownClients().isEmpty() ? ListView::Empty : ListView::List;
}

QList<ClientModel> AddClientModalController::shownClients() const {
    if (hasSearchText()) return _results;
    return _clients ? _clients->state().clients : QList<ClientModel>();
}

// The rows must keep the order of shownClients() and leave nobody out, because selectAt() turns a
// row number back into a client through that list.
QVariantList AddClientModalController::clientRows() const {
    QVariantList rows;
    for (const ClientModel& client : shownClients()) {
        const QString initial = client.name.isEmpty() ? QStringLiteral("?") : client.name.left(1).toUpper();
        rows.append(QVariantMap{{QStringLiteral("id"), client.id},
                                {QStringLiteral("initial"), initial},
                                {QStringLiteral("fullName"), client.fullName()},
                                {QStringLiteral("phone"), client.phone.value_or(QString())}});
    }
    return rows;
}

bool AddClientModalController::isLoading() const { return _clients && _clients->state().isLoading; }

QString AddClientModalController::errorText() const {
    return _clients ? _clients->state().error.value_or(QString()) : QString();
}

void AddClientModalController::setPhoneField(PhoneInputWidgetState* field) {
    if (_phoneField == field) return;
    _phoneField = field;
    emit formChanged();
}

void AddClientModalController::setForm(const QString& firstName, const QString& lastName, const QString& discount,
                                       const QString& comment, int sexIndex, bool marketingConsent) {
    _firstName = firstName;
    _lastName = lastName;
    _discount = discount;
    _comment = comment;
    _sexIndex = sexIndex;
    _marketingConsent = marketingConsent;
    emit formChanged();
}

void AddClientModalController::opened() {
    guardEntry("AddClientModalController::opened", [&] {
        if (_clients) startDetached(_clients->loadClients(), QStringLiteral("Loading the clients"));
    });
}

void AddClientModalController::clearSearch() {
    guardEntry("AddClientModalController::clearSearch", [&] { setSearchText(QString()); });
}

void AddClientModalController::selectAt(int index) {
    guardEntry("AddClientModalController::selectAt", [&] {
        // The list is read once into a copy, so the bounds check and the access see the same
        // clients even if the holder's state changes meanwhile.
        const QList<ClientModel> shown = shownClients();
        if (index < 0 || index >= shown.size() || confirmed() || isClosed()) return;
        choose(shown.at(index));
    });
}

// Asks for the ticket change before selecting anything. The callback returns a text when the
// ticket refuses the client and nothing when it accepts. Both outcomes close the sheet, but after
// a refusal the shared result stays empty, so the caller of show() gets no client.
void AddClientModalController::choose(const ClientModel& client) {
    if (_ticketUuid && _changeClient) {
        if (const std::optional<QString> refused = _changeClient(*_ticketUuid, client)) {
            // The ticket keeps its client, also over one a creation has just selected.
            if (_clients) _clients->restoreClientForTicket(*_ticketUuid);
            ToastNotification::error(*refused);
            confirmWith([] {});
            return;
        }
    }
    if (_clients) _clients->selectClient(client, _ticketUuid);
    if (_result) *_result = client;
    confirmWith([] {});
}

std::optional<double> AddClientModalController::readDiscount(const QString& text) {
    const QString trimmed = text.trimmed();
    // An empty field means that no discount was given, which is kept apart from a typed 0.
    if (trimmed.isEmpty()) return std::nullopt;
    return MoneyInput::parse(trimmed);
}

void AddClientModalController::addClient() {
    guardEntry("AddClientModalController::addClient", [&] {
        // While the holder is loading, a further press of the button is ignored.
        if (!_clients || isLoading() || confirmed() || isClosed()) return;
        const QString firstName = _firstName.trimmed();
        const QString lastName = _lastName.trimmed();
        // The flags are set afresh at each attempt, so the message of a corrected field goes away.
        _firstNameMissing = firstName.isEmpty();
        _lastNameMissing = lastName.isEmpty();
        // The range includes both ends: 0 and 100 pass and 100.5 is refused, while a missing
        // discount is never out of range.
        const std::optional<double> discount = readDiscount(_discount);
        // Written so that NaN is refused too.
        _discountOutOfRange = discount && !(*discount >= 0 && *discount <= 100);
        // Every field shows its own message at once.
        const bool phoneValid = _phoneField ? _phoneField->validate() : true;
        emit formChanged();
        // The form returns only after all the checks have run and formChanged has been sent, so
        // several faulty fields are marked together.
        if (_firstNameMissing || _lastNameMissing || _discountOutOfRange || !phoneValid) return;
        CreateClientPayload payload;
        payload.firstName = firstName;
        payload.lastName = lastName;
        payload.phone = getFullPhoneNumber(_phoneField).value_or(QString());
        // Any index other than 1 or 2 leaves the sex out of the payload.
        if (_sexIndex == 1) payload.sex = ClientSex::male;
        if (_sexIndex == 2) payload.sex = ClientSex::female;
        payload.personalDiscount = discount;
        const QString comment = _comment.trimmed();
        // A comment of nothing but spaces is left out instead of being sent as an empty text.
        if (!comment.isEmpty()) payload.comment = comment;
        payload.marketingConsent = _marketingConsent;
        startDetached(runAdd(QPointer<AddClientModalController>(this), _clients, std::move(payload)),
                      QStringLiteral("Adding a client"));
    });
}

// The payload is owned by the coroutine, so the form can change or vanish while the holder creates
// the client.
QCoro::Task<void> AddClientModalController::runAdd(QPointer<AddClientModalController> self, ClientNotifier* clients,
                                                   CreateClientPayload payload) {
    std::optional<ClientModel> created =
        co_await clients->addClient(payload.comment, payload.firstName, payload.lastName, payload.marketingConsent,
                                    payload.personalDiscount, payload.phone, payload.sex);
    if (!self) co_return;
    // Without a client the form stays as typed and the error box tells why.
    if (created && !self->isClosed()) self->choose(*created);
    // Sent after success and failure alike, also when the sheet was closed meanwhile, so a
    // listener can end its waiting state in every case but the controller's destruction.
    emit self->addEnded();
}

QCoro::Task<std::optional<ClientModel>> AddClientModal::show(QQuickItem* host, std::optional<QString> ticketUuid) {
    // Shared with the controller, which fills it in choose(). It remains empty when the sheet is
    // closed without a client.
    auto result = std::make_shared<std::optional<ClientModel>>();
    // The cast may give null. The sheet still opens then, with an empty list, and the search, the
    // loading and the adding do nothing.
    auto* clients = dynamic_cast<ClientNotifier*>(&appContainer().read(clientProvider));
    if (!clients) kAddClientLog.warning(QStringLiteral("The client holder cannot load clients"));
    const AddClientModalController::ChangeClient change = ticketClientChange(appContainer());
    // A named function: a temporary inside the awaited call is destroyed twice by g++ 12.
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        if (auto* controller = qobject_cast<AddClientModalController*>(&c))
            controller->setup(clients, change, ticketUuid, result);
    };
    co_await showChoiceSheet(host, QStringLiteral("AddClientModal.qml"), prepare);
    co_return *result;
}

// The returned function keeps a reference to the container, which therefore has to outlive it.
AddClientModalController::ChangeClient AddClientModal::ticketClientChange(state::ProviderContainer& container) {
    // The ticket store is reached only when a ticket gets a customer.
    return [&container](QString uuid, const ClientModel& client) -> std::optional<QString> {
        TicketNotifier& tickets = container.read(ticketProvider);
        // The refusal is asked for at once, so choose() can react before it selects the client.
        // The change itself runs detached, so returning nothing means that it was started, not
        // that it has finished.
        if (std::optional<QString> refused = tickets.clientRefusal(uuid, client)) return refused;
        startDetached(tickets.changeClient(std::move(uuid), client.id), QStringLiteral("Attaching the client to the ticket"));
        return std::nullopt;
    };
}

}  // namespace quenla
