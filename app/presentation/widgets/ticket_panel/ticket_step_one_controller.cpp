/*
 * Drives step one of the ticket panel: it turns the ticket store's state into rows, a total and
 * type chips, and turns taps into changes asked of that store. Watches on the store, catalogue,
 * institution and client holder keep the shown data current. A tap usually finds its line by uuid
 * and starts a detached coroutine, often a dialog whose callback starts another. A coroutine that
 * has waited checks _alive before it touches members again, and _shown before it shows a notice.
 * The providers read in the constructor may be missing, so their pointers are tested before use.
 */
#include "presentation/widgets/ticket_panel/ticket_step_one_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "core/utils/ticket_utils.h"
#include "presentation/providers/product_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/table_selection_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/products/product_add_ui.h"
#include "presentation/widgets/ticket_panel/add_client_modal_controller.h"
#include "presentation/widgets/common/sale_refusal_notice.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/products/modifiers_modal_controller.h"
#include "presentation/widgets/ticket_panel/order_step_sheets.h"
#include "presentation/widgets/ticket_panel/weight_edit_sheet_controller.h"
#include "services/currency/currency_service.h"

#include <QSet>

namespace quenla {

namespace {
const Logger kTicketStepOneLog(QStringLiteral("TicketStepOne"));

// A provider that may not be there (a test's container): none, logged.
template <class T, class P>
T* readOptional(state::ProviderContainer& container, const P& provider, const char* what) {
    // The pointer refers to the object the container holds, so the caller must not delete it. Only
    // exceptions derived from std::exception count as a missing provider; others pass through.
    try {
        return &container.read(provider);
    } catch (const std::exception& e) {
        kTicketStepOneLog.info(QStringLiteral("No %1: %2").arg(QString::fromUtf8(what), QString::fromUtf8(e.what())));
        return nullptr;
    }
}

// Shows the store's text of a failure when it left one, else the key's.
void failureNotice(TicketNotifier* store, const char* key) {
    // Both texts go through translate(), so an error left by the store is treated as a message key
    // just like the fallback.
    const std::optional<QString> error = store->state().error;
    ToastNotification::error(error ? translate(*error) : translate(QString::fromUtf8(key)));
}
}  // namespace

TicketStepOneController::TicketStepOneController(QObject* parent) : TicketStepOneController(appContainer(), parent) {}

// Reads the providers, sets up the watches and seeds the derived data that refresh() later
// compares with. The groups are built before _lines.update(), because building the rows asks
// productHasModifierGroups(); in the other order every line would come out as having no modifier
// groups.
TicketStepOneController::TicketStepOneController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    try {
        _store = &container.read(ticketProvider);
    } catch (const std::exception& e) {
        kTicketStepOneLog.info(QStringLiteral("No ticket store: %1").arg(QString::fromUtf8(e.what())));
    }
    try {
        _catalogue = &container.read(productProvider);
    } catch (const std::exception& e) {
        kTicketStepOneLog.info(QStringLiteral("No catalogue: %1").arg(QString::fromUtf8(e.what())));
    }
    std::weak_ptr<bool> alive = _alive;
    // The predicate holds a weak pointer besides this, so it answers false without reading _shown
    // once the controller is gone.
    _comment = new ModernCommentInputController(_store, [this, alive] { return !alive.expired() && _shown; }, this);
    // refresh() uses _store without a test, so it may be hooked up only when a store was found.
    if (_store)
        _storeWatch = std::make_unique<state::Subscription>(_store->listen([this](const auto&, const auto&) { refresh(); }));
    _institution = readOptional<state::StateNotifier<std::optional<SessionInstitution>>>(
        container, currentInstitutionProvider, "institution");
    _clients = readOptional<ClientHolder>(container, clientProvider, "client holder");
    _tableSelection = readOptional<TableSelection>(container, tableSelectionProvider, "table choice");
    _tables = readOptional<TableHolder>(container, tableProvider, "floor plan");
    rebuildGroups();
    // The groups are rebuilt before refresh(), which reads them for the rows. Without a store
    // there are no rows to update, so changed() goes out directly.
    if (_catalogue)
        _catalogueWatch = std::make_unique<state::Subscription>(_catalogue->listen([this](const auto&, const auto&) {
            rebuildGroups();
            if (_store) refresh();
            else emit changed();
        }));
    // Of the data kept here only the offered types depend on the institution, so the rows are left
    // as they are.
    if (_institution)
        _institutionWatch =
            std::make_unique<state::Subscription>(_institution->listen([this](const auto&, const auto&) { updateTypeChips(); }));
    if (_clients)
        _clientWatch =
            std::make_unique<state::Subscription>(_clients->listen([this](const auto&, const auto&) { emit changed(); }));
    const std::optional<TicketModel> ticket = _store ? _store->state().currentTicket : std::nullopt;
    // Counts what the store already holds. With three lines at the start, a first refresh that
    // still finds three reports no added line, while a fourth line is reported.
    _lineCount = lineCount(ticket);
    _wasListShown = listShown();
    _lines.update(ticket, _store ? _store->state().currentGuest : std::nullopt, _store ? _store->runners() : nullptr,
                  [this](qint64 id) { return productHasModifierGroups(id); });
    if (ticket) _comment->setInputs(ticket->uuid, ticket->comment);
    updateTypeChips();
}

// Ends the watches before the members are destroyed, as their listeners use this and would
// otherwise work on a half-destroyed controller.
TicketStepOneController::~TicketStepOneController() {
    *_alive = false;
    _storeWatch.reset();
    _catalogueWatch.reset();
    _institutionWatch.reset();
    _clientWatch.reset();
}

void TicketStepOneController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit hostChanged();
}

// Counts lines, not units: a guest with two lines of quantity 3 adds 2. No ticket, or one whose
// guests have no products, gives 0, which listShown() reads as no list.
int TicketStepOneController::lineCount(const std::optional<TicketModel>& ticket) {
    int count = 0;
    if (ticket)
        for (const TicketGuestModel& guest : ticket->guests) count += int(guest.products.size());
    return count;
}

// Brings everything shown in line with the store. It needs _store to be set, and it runs on each
// store change and after the catalogue has changed. The old row keys are collected before
// _lines.update() replaces the rows, as afterwards nothing would tell which row is new.
void TicketStepOneController::refresh() {
    const TicketState& state = _store->state();
    QSet<QString> before;
    for (const OrderLinesModel::Row& row : _lines.rows()) before.insert(row.key);
    _lines.update(state.currentTicket, state.currentGuest, _store->runners(),
                  [this](qint64 id) { return productHasModifierGroups(id); });
    if (state.currentTicket) _comment->setInputs(state.currentTicket->uuid, state.currentTicket->comment);
    // Only a list that was already there scrolls; one made anew starts from its count.
    const int count = lineCount(state.currentTicket);
    const bool listNow = listShown();
    // Going from 2 to 3 lines reports the new row. Going from 0 to 1 does not, as no list was
    // shown, and neither does a refresh where only a quantity changed, as the number of lines
    // stays the same.
    if (_wasListShown && listNow && count > _lineCount) {
        // The added line is the one not listed before; the last of them if several came at once.
        const QList<OrderLinesModel::Row>& rows = _lines.rows();
        // The last row is the fallback if no line has a new key. The result is an index into all
        // rows, not a count of lines, because rows of other kinds may stand between them.
        int added = int(rows.size()) - 1;
        for (int i = int(rows.size()) - 1; i >= 0; --i)
            if (rows.at(i).kind == OrderLinesModel::LineRow && !before.contains(rows.at(i).key)) {
                added = i;
                break;
            }
        emit lineAdded(added);
    }
    // Updated on every refresh, also when lines went away, so a count going 3, 2, 3 reports the
    // last step as an added line.
    _lineCount = count;
    _wasListShown = listNow;
    updateTypeChips();
    emit changed();
}

bool TicketStepOneController::hasTicket() const { return _store && _store->state().currentTicket.has_value(); }

bool TicketStepOneController::listShown() const { return lineCount(_store ? _store->state().currentTicket : std::nullopt) > 0; }

double TicketStepOneController::total() const { return hasTicket() ? _store->state().currentTicket->subtotal() : 0.0; }

QString TicketStepOneController::totalText() const { return toCurrency(total()); }

bool TicketStepOneController::hasType() const { return hasTicket() && _store->state().currentTicket->type.has_value(); }

// Walks the ticket's lines guest by guest and keeps those whose product the catalogue marks as
// openable. A line whose product is not in the catalogue is left out, and without a ticket or with
// an empty catalogue the result is empty.
QList<TicketProductModel> TicketStepOneController::openableLines() const {
    QList<TicketProductModel> out;
    if (!hasTicket() || !_catalogue) return out;
    const QList<ProductModel>& all = _catalogue->state().allProducts;
    if (all.isEmpty()) return out;
    for (const TicketGuestModel& guest : _store->state().currentTicket->guests) {
        for (const TicketProductModel& line : guest.products) {
            // Catalogue ids are strings while lines carry numbers, so product 42 is looked up as
            // "42".
            const QString id = QString::number(line.productId);
            const auto product = std::find_if(all.begin(), all.end(), [&](const ProductModel& p) { return p.id == id; });
            if (product != all.end() && product->bottleCanBeOpened) out << line;
        }
    }
    return out;
}

// Searches all guests of the current ticket and returns a copy, so a dialog or coroutine can keep
// the line while the store replaces the ticket. Its values are those at the time of the call. The
// result is empty if the line has gone since its row was drawn, and callers then do nothing.
std::optional<TicketProductModel> TicketStepOneController::line(const QString& uuid) const {
    if (!hasTicket()) return std::nullopt;
    for (const TicketGuestModel& guest : _store->state().currentTicket->guests)
        for (const TicketProductModel& line : guest.products)
            if (line.uuid == uuid) return line;
    return std::nullopt;
}

void TicketStepOneController::selectGuest(const QString& guestUuid) {
    guardEntry("TicketStepOne::selectGuest", [&] {
        if (!hasTicket()) return;
        for (const TicketGuestModel& guest : _store->state().currentTicket->guests)
            if (guest.uuid == guestUuid) _store->setCurrentGuest(guest);
    });
}

// Removes nothing itself: the signal hands the guest's uuid to whoever listens.
void TicketStepOneController::deleteGuest(const QString& guestUuid) {
    guardEntry("TicketStepOne::deleteGuest", [&] {
        kTicketStepOneLog.info(QStringLiteral("Guest removal asked"));
        emit deleteGuestRequested(guestUuid);
    });
}

void TicketStepOneController::increase(const QString& lineUuid) {
    guardEntry("TicketStepOne::increase", [&] {
        const auto found = line(lineUuid);
        if (!found) return;
        // The quantity of weight goods is in grams, as weightSaved() shows, so adding 1 would add
        // a single gram. They get the weight sheet instead, from plus and minus alike.
        if (found->isWeightGoods) {
            startDetached(showWeightEditDialog(*found), QStringLiteral("weight edit sheet"));
            return;
        }
        startDetached(changeQuantity(*found, found->quantity + 1), QStringLiteral("line quantity change"));
    });
}

void TicketStepOneController::decrease(const QString& lineUuid) {
    guardEntry("TicketStepOne::decrease", [&] {
        const auto found = line(lineUuid);
        if (!found) return;
        if (found->isWeightGoods) {
            startDetached(showWeightEditDialog(*found), QStringLiteral("weight edit sheet"));
        } else if (found->quantity < 2) {
            // A quantity of 3 goes down to 2, but at 1 the whole line is removed, so this method
            // does not ask the store for a quantity of 0.
            startDetached(removeProduct(*found), QStringLiteral("line removal"));
        } else {
            startDetached(changeQuantity(*found, found->quantity - 1), QStringLiteral("line quantity change"));
        }
    });
}

void TicketStepOneController::editQuantity(const QString& lineUuid) {
    guardEntry("TicketStepOne::editQuantity", [&] {
        const auto found = line(lineUuid);
        if (!found) return;
        if (found->isWeightGoods) startDetached(showWeightEditDialog(*found), QStringLiteral("weight edit sheet"));
        else startDetached(showQuantityDialog(*found), QStringLiteral("quantity dialog"));
    });
}

void TicketStepOneController::remove(const QString& lineUuid) {
    guardEntry("TicketStepOne::remove", [&] {
        if (const auto found = line(lineUuid)) startDetached(removeProduct(*found), QStringLiteral("line removal"));
    });
}

// Only asks for the opening: the uuids of all openable lines go out in one signal, and with no
// such line there is no signal.
void TicketStepOneController::openBottle() {
    guardEntry("TicketStepOne::openBottle", [&] {
        QStringList uuids;
        for (const TicketProductModel& line : openableLines()) uuids << line.uuid;
        if (uuids.isEmpty()) return;
        kTicketStepOneLog.info(QStringLiteral("Bottle opening asked for %1 line(s)").arg(uuids.size()));
        emit openBottleRequested(uuids);
    });
}

void TicketStepOneController::goToProducts() {
    guardEntry("TicketStepOne::goToProducts", [&] { _container.read(currentTabProvider).set(1); });
}

// Silences the notices of coroutines still running while the object itself lives on. Store calls
// already made are not withdrawn, and the signals that an edit or action has ended still go out,
// as they depend on _alive alone.
void TicketStepOneController::dispose() { _shown = false; }

// The line is taken by value because the coroutine goes on after its caller has returned; a
// reference would dangle after the first suspension. For weight goods the quantity is in grams.
// Success is silent, a failure shows the store's error or a general text, and lineEditEnded
// follows in both cases while the controller lives.
QCoro::Task<void> TicketStepOneController::changeQuantity(TicketProductModel line, qint64 quantity) {
    if (!_store) co_return;
    // Store pointer and liveness flag are copied into the coroutine's own frame, since the members
    // can no longer be read after the wait if the controller was destroyed meanwhile. The other
    // coroutines here do the same.
    TicketNotifier* store = _store;
    std::weak_ptr<bool> alive = _alive;
    auto changing = store->changeProductQuantity(quantity, line.uuid);
    const bool changed = co_await std::move(changing);
    if (alive.expired()) co_return;
    if (!changed && _shown) {
        const std::optional<QString> error = store->state().error;
        ToastNotification::error(error ? translate(*error) : translate(QStringLiteral("ticketPanel.quantityChangeFailed")));
    }
    emit lineEditEnded();
}

// Several paths end here: the remove button, minus on a single unit, a saved weight of zero or
// less, and the delete callbacks of the quantity and weight dialogs. It waits and reports in the
// same way as changeQuantity().
QCoro::Task<void> TicketStepOneController::removeProduct(TicketProductModel line) {
    if (!_store) co_return;
    TicketNotifier* store = _store;
    std::weak_ptr<bool> alive = _alive;
    auto removing = store->removeProduct(line.uuid);
    const bool removed = co_await std::move(removing);
    if (alive.expired()) co_return;
    if (!removed && _shown) {
        const std::optional<QString> error = store->state().error;
        ToastNotification::error(error ? translate(*error) : translate(QStringLiteral("ticketPanel.removeProductFailed")));
    }
    emit lineEditEnded();
}

// Turns the weight sheet's answer into a store call. With 250 grams on the line, saving 300
// changes it, saving 250 sends nothing and saving 0 removes the line.
void TicketStepOneController::weightSaved(const TicketProductModel& line, qint64 grams) {
    if (grams <= 0) {
        startDetached(removeProduct(line), QStringLiteral("line removal"));
    } else if (grams != line.quantity) {
        startDetached(changeQuantity(line, grams), QStringLiteral("line quantity change"));
    }
}

QCoro::Task<void> TicketStepOneController::showWeightEditDialog(TicketProductModel line) {
    std::weak_ptr<bool> alive = _alive;
    // The callbacks hold a QPointer, which becomes null when the controller is destroyed, and
    // their own copy of the line, so the sheet may call them late without reaching a dead object.
    QPointer<TicketStepOneController> self(this);
    const WeightEditSheetController::OnSave onSave = [self, line](qint64 grams) {
        if (self) self->weightSaved(line, grams);
    };
    const WeightEditSheetController::OnDelete onDelete = [self, line] {
        if (self) startDetached(self->removeProduct(line), QStringLiteral("line removal"));
    };
    QQuickItem* host = _host;
    QCoro::Task<void> showing = showWeightEditSheet(host, line, onSave, onDelete);
    co_await std::move(showing);
}

// ---- the type selector ----

void TicketStepOneController::updateTypeChips() {
    // The chips are built anew and compared with the last ones. refresh() calls this on every
    // store change, so without the comparison typeChipsChanged would fire even when neither the
    // offered types nor the selection had changed.
    QVariantList chips;
    // -1: no type, or one no chip stands for.
    int current = -1;
    if (hasTicket() && _store->state().currentTicket->type) current = int(*_store->state().currentTicket->type);
    for (const TicketType type : offeredTicketTypes(_institution ? _institution->state() : std::nullopt)) {
        QVariantMap chip = ticketTypePreview(type);
        chip.insert(QStringLiteral("type"), int(type));
        // Any type other than takeaway and delivery gets the dine-in label.
        chip.insert(QStringLiteral("labelKey"), type == TicketType::TAKEAWAY  ? QStringLiteral("ticketPanel.typeTakeaway")
                                                : type == TicketType::DELIVERY ? QStringLiteral("ticketPanel.typeDelivery")
                                                                               : QStringLiteral("ticketPanel.typeDineIn"));
        chip.insert(QStringLiteral("selected"), current == int(type));
        chips << chip;
    }
    if (chips == _typeChips) return;
    _typeChips = chips;
    emit typeChipsChanged();
}

void TicketStepOneController::chooseType(int type) {
    guardEntry("TicketStepOne::chooseType", [&] {
        // The type arrives as a plain number, so its range is checked before the cast. The bounds
        // are these two enum values; a type numbered outside them would be ignored here until the
        // bounds are moved.
        if (type < int(TicketType::IN_THE_INSTITUTION) || type > int(TicketType::DELIVERY)) return;
        startDetached(confirmAndChangeType(TicketType(type)), QStringLiteral("ticket type change"));
    });
}

// Asks for confirmation, then changes the type, with a choice of table in between for dine-in.
// With no ticket, or the type it already has, it returns without a signal. Once the dialog has
// been shown, every way out emits stepActionEnded while the controller lives.
QCoro::Task<void> TicketStepOneController::confirmAndChangeType(TicketType type) {
    if (!hasTicket()) co_return;
    // A copy from before the dialog. Its uuid tells later whether the same ticket is still
    // current, and its table and number are what the floor plan is updated with, whatever the
    // store holds by then.
    const TicketModel ticket = *_store->state().currentTicket;
    // An empty type equals no value, so a ticket without a type goes on to the dialog.
    if (ticket.type == type) co_return;
    TicketNotifier* store = _store;
    TableHolder* tables = _tables;
    std::weak_ptr<bool> alive = _alive;
    // Each step goes on only while the step is shown and still shows the same ticket.
    const auto stillHere = [&] {
        // Liveness is tested first, and && stops there, so _shown is not read from a destroyed
        // controller. The ticket is read through the local store pointer for the same reason.
        return !alive.expired() && _shown && store->state().currentTicket &&
               store->state().currentTicket->uuid == ticket.uuid;
    };
    auto asking = showChangeTypeDialog(shownHost(), ticket.type, type);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !stillHere()) {
        if (!alive.expired()) emit stepActionEnded();
        co_return;
    }
    if (type == TicketType::IN_THE_INSTITUTION) {
        // The table is chosen before any change is sent, so closing the chooser leaves the type as
        // it was. Without a chooser the value stays empty and nothing is sent either.
        std::optional<qint64> table;
        if (_tableSelection) {
            auto choosing = _tableSelection->show(shownHost(), false);
            table = co_await std::move(choosing);
        }
        if (table && *table >= 1 && stillHere()) {
            auto changing = store->changeTicketType(type);
            // Each call waits for the one before it: the table changes only after the new type was
            // accepted, and the floor plan only after the table was. No step undoes an earlier
            // one.
            if (co_await std::move(changing) && stillHere()) {
                auto moving = store->changeTable(*table, ticket.uuid);
                if (co_await std::move(moving) && stillHere() && tables) {
                    // The table it had before going away from dine-in may show it again (a reload
                    // re-marks it): the ticket sits at one table only.
                    const qint64 before = ticket.tableId.value_or(0);
                    // A ticket going from table 4 to table 7 frees 4 first. One that comes back to
                    // table 4 skips this, as the next call marks that same table again.
                    if (before > 0 && before != *table) tables->freeTableOf(before, ticket.uuid);
                    tables->updateTableTicketInfo(*table, ticket.uuid, ticket.number);
                }
            }
        }
    } else {
        // The table is freed once the back office has the new type: a refusal keeps both.
        auto changing = store->changeTicketType(type);
        // The floor plan is cleared even if the panel has moved on to another ticket, because the
        // new type is already accepted by then. Only locals are used, so this also works after the
        // controller has gone.
        const bool changed = co_await std::move(changing);
        if (changed && ticket.tableId.value_or(0) > 0 && tables) tables->clearTableTicket(*ticket.tableId);
    }
    if (!alive.expired()) emit stepActionEnded();
}

// ---- the actions ----

std::optional<ClientModel> TicketStepOneController::shownClient() const {
    if (!_clients) return std::nullopt;
    const ClientState& clients = _clients->state();
    if (hasTicket()) {
        // An entry for the current ticket wins over the selected client, which answers only when
        // the ticket has no entry or there is no ticket.
        const auto attached = clients.clientPerTicket.constFind(_store->state().currentTicket->uuid);
        if (attached != clients.clientPerTicket.cend()) return *attached;
    }
    return clients.selectedClient;
}

QString TicketStepOneController::clientName() const {
    const std::optional<ClientModel> client = shownClient();
    return client ? client->fullName() : QString();
}

void TicketStepOneController::addClient() {
    guardEntry("TicketStepOne::addClient", [&] {
        if (!hasTicket()) return;
        startDetached(showAddClientModal(), QStringLiteral("add-client sheet"));
    });
}

QCoro::Task<void> TicketStepOneController::showAddClientModal() {
    if (!hasTicket()) co_return;
    // The sheet updates the client holder itself; its answer is not needed here.
    auto showing = AddClientModal::show(shownHost(), _store->state().currentTicket->uuid);
    co_await std::move(showing);
}

// Clears the client holder first and then asks the store for the change, without waiting for its
// answer. With no ticket the holder is still cleared, with an empty uuid, and the store is not
// called.
void TicketStepOneController::removeClient() {
    guardEntry("TicketStepOne::removeClient", [&] {
        const std::optional<QString> uuid = hasTicket() ? std::optional<QString>(_store->state().currentTicket->uuid) : std::nullopt;
        if (_clients) _clients->clearSelectedClient(uuid);
        // A uuid is present only when hasTicket() held, which needs a store, so _store is not
        // tested again.
        if (uuid) startDetached(_store->changeClient(*uuid, std::nullopt), QStringLiteral("client removal"));
    });
}

void TicketStepOneController::addGuest() {
    guardEntry("TicketStepOne::addGuest", [&] { startDetached(addGuestToTicket(), QStringLiteral("new guest")); });
}

// The store's answer is not looked at: stepActionEnded goes out whether or not a guest was added,
// and no notice is shown from here.
QCoro::Task<void> TicketStepOneController::addGuestToTicket() {
    if (!_store) co_return;
    std::weak_ptr<bool> alive = _alive;
    auto adding = _store->addGuest();
    co_await std::move(adding);
    if (!alive.expired()) emit stepActionEnded();
}

void TicketStepOneController::newTicket() {
    guardEntry("TicketStepOne::newTicket", [&] { startDetached(showCreateTicketDialog(), QStringLiteral("new ticket")); });
}

// Goes through the refusal check, the type, the table and the creation in that order, so the store
// is not asked to create anything until all choices are made. Without a store it returns without a
// signal; every later way out calls ended(), which emits stepActionEnded if the controller still
// lives.
QCoro::Task<void> TicketStepOneController::showCreateTicketDialog() {
    if (!_store) co_return;
    TicketNotifier* store = _store;
    TableHolder* tables = _tables;
    std::weak_ptr<bool> alive = _alive;
    const auto ended = [&] {
        if (!alive.expired()) emit stepActionEnded();
    };
    OpenShiftOpener* openShift = readOrNone(_container, openShiftOpenerProvider, kTicketStepOneLog);
    // A role that may not open tickets, or no open shift, is told so before any choice.
    if (const std::optional<SaleRefusal> refusal = store->openingRefusal()) {
        saySaleRefusal(*refusal, openShift, _host);
        ended();
        co_return;
    }
    auto choosing = chooseTicketType(shownHost(), _institution);
    const std::optional<TicketType> type = co_await std::move(choosing);
    // A dismissed choice ends the run without a notice, as does a panel that was closed while the
    // choice was open.
    if (!type || alive.expired() || !_shown) {
        ended();
        co_return;
    }
    std::optional<qint64> tableId;
    std::optional<QString> tableLabel;
    if (*type == TicketType::IN_THE_INSTITUTION) {
        // Three answers are told apart: empty means the choice was dropped and no ticket is made,
        // 0 means dine-in without a table, and 1 or more is a table id. Without a chooser, dine-in
        // goes on with 0.
        std::optional<qint64> table;
        if (_tableSelection) {
            auto sheet = _tableSelection->show(shownHost(), true);
            table = co_await std::move(sheet);
        } else {
            table = 0;
        }
        if (!table || alive.expired() || !_shown) {
        ended();
        co_return;
    }
        if (*table >= 1) {
            tableId = table;
            // The id stands in for a missing label, so table 12 without one, or without a floor
            // plan, is passed on as "12".
            tableLabel = (tables ? tables->getTableLabelById(*table) : std::nullopt).value_or(QString::number(*table));
        }
    }
    const QString number = TicketUtils::generateUniqueTicketNumber();
    // shownClient() falls back to the selected client for a ticket that has none of its own, so a
    // client picked earlier would otherwise show on the new ticket.
    if (_clients) _clients->clearSelectedClient();
    auto creating = store->createSimpleTicket(number, toWire(*type), tableId, tableLabel);
    const std::optional<TicketModel> created = co_await std::move(creating);
    // Done before any look at the controller's liveness, as the ticket exists by now and the floor
    // plan has to show it even if the panel was closed during the wait.
    if (created && tableId && tables) tables->updateTableTicketInfo(*tableId, created->uuid, created->number);
    if (!created && !alive.expired() && _shown) {
        // A refusal recorded by the store gives the reason, so it takes the place of the general
        // failure text.
        if (const std::optional<SaleRefusal> refusal = store->lastRefusal()) saySaleRefusal(*refusal, openShift, _host);
        else ToastNotification::error(translate(QStringLiteral("tickets.createFailed")));
    }
    if (created && !alive.expired() && _shown)
        ToastNotification::success(translate(QStringLiteral("ticketPanel.ticketCreated"),
                                             {{QStringLiteral("number"), TicketUtils::shortNumber(created->number)}}),
                                   QStringLiteral("receipt"));
    ended();
}

// ---- line edits ----

std::optional<QString> TicketStepOneController::guestOf(const QString& lineUuid) const {
    // The same walk as line(), but it returns the owner. moveLine() needs both, since a move names
    // the guest the line comes from.
    if (!hasTicket()) return std::nullopt;
    for (const TicketGuestModel& guest : _store->state().currentTicket->guests)
        for (const TicketProductModel& line : guest.products)
            if (line.uuid == lineUuid) return guest.uuid;
    return std::nullopt;
}

void TicketStepOneController::rebuildGroups() {
    const QList<ProductModel> all = _catalogue ? _catalogue->state().allProducts : QList<ProductModel>{};
    // QList shares its data between copies, and _groupsOf keeps hold of the data it was last built
    // from. That address cannot be reused meanwhile, and a changed list gets data of its own, so
    // an equal address and size mean the same list and the walk over all products can be skipped.
    if (all.constData() == _groupsOf.constData() && all.size() == _groupsOf.size()) return;
    _groupsOf = all;
    _groups.clear();
    for (const ProductModel& product : all) {
        bool ok = false;
        // A product whose id is not a number gets no entry, as lines look products up by number.
        const qint64 id = product.id.toLongLong(&ok);
        // The first product of an id decides, as a lookup by id finds it.
        if (ok && !_groups.contains(id)) _groups.insert(id, product.hasModifiers());
    }
}

// A product missing from the catalogue counts as having no modifier groups.
bool TicketStepOneController::productHasModifierGroups(qint64 productId) const { return _groups.value(productId, false); }

QCoro::Task<void> TicketStepOneController::showQuantityDialog(TicketProductModel line) {
    QPointer<TicketStepOneController> self(this);
    // The dialog changes nothing itself; each callback starts a coroutine of its own. The line is
    // the one captured at opening, so the store is called with its uuid whichever ticket is
    // current by then.
    const QuantityEditDialogController::OnChange onChange = [self, line](qint64 quantity) {
        if (self) startDetached(self->changeQuantity(line, quantity), QStringLiteral("line quantity change"));
    };
    const QuantityEditDialogController::OnRemove onRemove = [self, line] {
        if (self) startDetached(self->removeProduct(line), QStringLiteral("line removal"));
    };
    QQuickItem* host = shownHost();
    QCoro::Task<void> showing = showQuantityEditDialog(host, line, onChange, onRemove);
    co_await std::move(showing);
}

void TicketStepOneController::removeModifier(const QString& lineUuid, const QString& modifierUuid) {
    guardEntry("TicketStepOne::removeModifier", [&] {
        const auto found = line(lineUuid);
        if (!found) return;
        // The search runs over the local copy of the line. Line and entry are then passed to the
        // coroutine by value, so they remain valid after this method returns.
        for (const TicketModifierModel& entry : found->modifiers)
            if (entry.uuid == modifierUuid) {
                startDetached(removeModifierEntry(*found, entry), QStringLiteral("modifier removal"));
                return;
            }
    });
}

// Takes one unit off a modifier entry: a quantity of 3 goes down to 2, and an entry of 1 is
// removed outright. The line itself stays, and the failure text is shown only while the step is.
QCoro::Task<void> TicketStepOneController::removeModifierEntry(TicketProductModel line, TicketModifierModel entry) {
    if (!_store) co_return;
    TicketNotifier* store = _store;
    std::weak_ptr<bool> alive = _alive;
    bool done = false;
    if (entry.quantity < 2) {
        auto removing = store->removeModifierFromProduct(entry.uuid, line.uuid);
        done = co_await std::move(removing);
    } else {
        auto lowering = store->changeModifierQuantity(entry.uuid, line.uuid, entry.quantity - 1);
        done = co_await std::move(lowering);
    }
    if (alive.expired()) co_return;
    if (!done && _shown) failureNotice(store, "ticketPanel.removeModifierFailed");
    emit lineEditEnded();
}

void TicketStepOneController::editModifiers(const QString& lineUuid) {
    guardEntry("TicketStepOne::editModifiers", [&] {
        if (const auto found = line(lineUuid))
            startDetached(showEditModifiersDialog(*found), QStringLiteral("modifier sheet"));
    });
}

// Opens the modifier sheet for a line whose product is in the catalogue and has modifiers;
// otherwise it shows a notice and opens nothing. The product is copied out, so the sheet does not
// depend on a catalogue list that may be replaced meanwhile.
QCoro::Task<void> TicketStepOneController::showEditModifiersDialog(TicketProductModel line) {
    std::optional<ProductModel> product;
    if (_catalogue) {
        const QString id = QString::number(line.productId);
        for (const ProductModel& p : _catalogue->state().allProducts)
            if (p.id == id) {
                product = p;
                break;
            }
    }
    if (!product || !product->hasModifiers()) {
        ToastNotification::error(translate(QStringLiteral("ticketPanel.noModifiersAvailable")));
        co_return;
    }
    QSet<QString> chosenIds;
    // The ids are turned into strings to match the catalogue's side. A modifier with several
    // entries on the line goes into the set once.
    for (const TicketModifierModel& entry : line.modifiers) chosenIds.insert(QString::number(entry.modifierId));
    QPointer<TicketStepOneController> self(this);
    // The product and the last number handed back are ignored, as only the modifiers of an
    // existing line change here and its quantity stays.
    const OnModifiersConfirm onConfirm = [self, line](const ProductModel&, const QList<SelectedModifier>& chosen, int) {
        if (self) startDetached(self->applyModifiers(line, chosen), QStringLiteral("modifier edit"));
    };
    QQuickItem* host = shownHost();
    QCoro::Task<void> showing = showModifiersModal(host, *product, onConfirm, chosenIds, line);
    co_await std::move(showing);
}

// Sorts the differences between line and choice into recounts, additions and removals. Say the
// line has modifier 5 once and modifier 7 in two entries of 1, and the choice is 5 twice, 7 three
// times and 9 once. Then 5 is recounted to 2, 7 is added with 3 and 9 with 1, and both old entries
// of 7 are removed. Choosing 7 twice would leave its entries alone, as their sum already matches.
ModifierEditPlan TicketStepOneController::planModifierEdit(const TicketProductModel& line,
                                                           const QList<SelectedModifier>& chosen) {
    // Quantities are summed per modifier, so two entries of 1 compare as 2. singleEntry keeps the
    // last uuid seen, which identifies the entry only where the count in entries is 1.
    QHash<QString, qint64> current;
    QHash<QString, int> entries;
    QHash<QString, QString> singleEntry;
    for (const TicketModifierModel& entry : line.modifiers) {
        const QString id = QString::number(entry.modifierId);
        current[id] += entry.quantity;
        entries[id] += 1;
        singleEntry[id] = entry.uuid;
    }
    QHash<QString, qint64> wanted;
    for (const SelectedModifier& m : chosen) wanted[m.modifierId] = m.quantity;

    QSet<QString> recounted;
    ModifierEditPlan plan;
    for (const SelectedModifier& m : chosen) {
        const bool differs = !current.contains(m.modifierId) || current.value(m.modifierId) != m.quantity;
        // A recount keeps the entry and its uuid. Where a modifier is spread over several entries
        // there is no single one to set, so it is left to the add and remove passes below.
        if (differs && entries.value(m.modifierId) == 1) {
            plan.recount << std::pair{singleEntry.value(m.modifierId), qint64(m.quantity)};
            recounted.insert(m.modifierId);
        }
    }
    for (const SelectedModifier& m : chosen) {
        const bool differs = !current.contains(m.modifierId) || current.value(m.modifierId) != m.quantity;
        // What remains is either new on the line or was spread over several entries. It is added
        // with the full wanted quantity, not the difference, because the old entries are removed
        // in the next pass.
        if (!differs || recounted.contains(m.modifierId)) continue;
        ModifierPayload payload;
        bool ok = false;
        const qint64 id = m.modifierId.toLongLong(&ok);
        payload.modifierId = ok ? id : 0;
        payload.title = m.modifierName;
        payload.price = m.price;
        payload.quantity = m.quantity;
        plan.add << payload;
    }
    for (const TicketModifierModel& entry : line.modifiers) {
        const QString id = QString::number(entry.modifierId);
        // Catches modifiers that are no longer chosen and those added anew above. Leaving the old
        // entries of the latter would add the old quantity to the new one.
        const bool differs = !wanted.contains(id) || wanted.value(id) != current.value(id);
        if (differs && !recounted.contains(id)) plan.remove << entry.uuid;
    }
    return plan;
}

// Sends the plan to the store one call after another: recounts, removals, then additions. The
// calls use only locals, so an edit once begun runs to its end even if the controller goes away.
QCoro::Task<void> TicketStepOneController::applyModifiers(TicketProductModel line, QList<SelectedModifier> chosen) {
    if (!_store) co_return;
    TicketNotifier* store = _store;
    std::weak_ptr<bool> alive = _alive;
    const ModifierEditPlan plan = planModifierEdit(line, chosen);
    // Confirming without a change sends nothing and shows no notice, but the end of the edit is
    // still signalled.
    if (plan.isEmpty()) {
        emit lineEditEnded();
        co_return;
    }
    bool allDone = true;
    for (const auto& [uuid, quantity] : plan.recount) {
        auto recounting = store->changeModifierQuantity(uuid, line.uuid, quantity);
        // The call stands to the left of && on purpose of order: it is awaited even after an
        // earlier failure. The other way round, the first failure would skip every later call.
        allDone = co_await std::move(recounting) && allDone;
    }
    for (const QString& uuid : plan.remove) {
        auto removing = store->removeModifierFromProduct(uuid, line.uuid);
        allDone = co_await std::move(removing) && allDone;
    }
    // Additions go last and in a single call, after the old entries of the same modifiers have
    // been asked to go.
    if (!plan.add.isEmpty()) {
        auto adding = store->addModifiersToProduct(plan.add, line.uuid);
        allDone = co_await std::move(adding) && allDone;
    }
    if (alive.expired()) co_return;
    // There is one notice for the whole edit. A single failed call gives the failure text, even
    // though the other calls may have gone through.
    if (_shown) {
        if (allDone) ToastNotification::success(translate(QStringLiteral("ticketPanel.modifiersUpdated")));
        else ToastNotification::error(translate(QStringLiteral("ticketPanel.modifiersUpdateFailed")));
    }
    emit lineEditEnded();
}

void TicketStepOneController::editComment(const QString& lineUuid) {
    guardEntry("TicketStepOne::editComment", [&] {
        if (const auto found = line(lineUuid))
            startDetached(showProductCommentDialog(*found), QStringLiteral("line comment sheet"));
    });
}

QCoro::Task<void> TicketStepOneController::showProductCommentDialog(TicketProductModel line) {
    QPointer<TicketStepOneController> self(this);
    // The comment is saved by a coroutine of its own, started from the sheet's callback, so saving
    // does not depend on how long the sheet stays open.
    const ProductCommentSheetController::OnSend onSend = [self, line](const QString& comment) {
        if (self) startDetached(self->changeProductComment(line, comment), QStringLiteral("line comment"));
    };
    QQuickItem* host = shownHost();
    QCoro::Task<void> showing = showProductCommentSheet(host, line, onSend);
    co_await std::move(showing);
}

// A failure shows a fixed text here; unlike changeQuantity(), it does not look at the store's
// error.
QCoro::Task<void> TicketStepOneController::changeProductComment(TicketProductModel line, QString comment) {
    if (!_store) co_return;
    std::weak_ptr<bool> alive = _alive;
    auto changing = _store->changeProductComment(comment, line.uuid);
    const bool changed = co_await std::move(changing);
    if (alive.expired()) co_return;
    if (!changed && _shown) ToastNotification::error(translate(QStringLiteral("ticketPanel.commentSaveFailed")));
    emit lineEditEnded();
}

void TicketStepOneController::moveLine(const QString& lineUuid) {
    guardEntry("TicketStepOne::moveLine", [&] {
        // Line and guest are looked up in the same ticket state, before anything waits. If the
        // line has gone, both are empty and no sheet opens.
        const auto found = line(lineUuid);
        const auto guest = guestOf(lineUuid);
        if (found && guest) startDetached(showMoveProductDialog(*found, *guest), QStringLiteral("line move sheet"));
    });
}

QCoro::Task<void> TicketStepOneController::showMoveProductDialog(TicketProductModel line, QString fromGuestUuid) {
    if (!hasTicket()) co_return;
    // The targets are worked out once, from the ticket as it is when the sheet opens. With no
    // guest to move to, no sheet is shown.
    const QList<MoveTarget> targets = moveTargets(*_store->state().currentTicket, fromGuestUuid);
    if (targets.isEmpty()) co_return;
    QPointer<TicketStepOneController> self(this);
    const MoveProductSheetController::OnMove onMove = [self, line, fromGuestUuid](const QString& target) {
        if (self) startDetached(self->moveProduct(line, fromGuestUuid, target), QStringLiteral("line move"));
    };
    QQuickItem* host = shownHost();
    QCoro::Task<void> showing = showMoveProductSheet(host, line.title, targets, onMove);
    co_await std::move(showing);
}

// The source guest is the one that held the line at the tap and is sent along with the target.
// Unlike quantity and comment edits, which speak up only on failure, a move also confirms success.
QCoro::Task<void> TicketStepOneController::moveProduct(TicketProductModel line, QString fromGuestUuid,
                                                       QString toGuestUuid) {
    if (!_store) co_return;
    std::weak_ptr<bool> alive = _alive;
    auto moving = _store->moveProductToGuest(line.uuid, fromGuestUuid, toGuestUuid);
    const bool moved = co_await std::move(moving);
    if (alive.expired()) co_return;
    if (_shown) {
        if (moved) ToastNotification::success(translate(QStringLiteral("ticketPanel.productMoved")));
        else ToastNotification::error(translate(QStringLiteral("ticketPanel.productMoveFailed")));
    }
    emit lineEditEnded();
}

}  // namespace quenla
