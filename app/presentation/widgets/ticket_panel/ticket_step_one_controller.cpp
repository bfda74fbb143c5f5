#include "presentation/widgets/ticket_panel/ticket_step_one_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/product_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/weight_edit_sheet_controller.h"
#include "services/currency/currency_service.h"

namespace quenla {

namespace {
const Logger kLog(QStringLiteral("TicketStepOne"));
}

TicketStepOneController::TicketStepOneController(QObject* parent) : TicketStepOneController(appContainer(), parent) {}

TicketStepOneController::TicketStepOneController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    try {
        _store = &container.read(ticketProvider);
    } catch (const std::exception& e) {
        kLog.info(QStringLiteral("No ticket store: %1").arg(QString::fromUtf8(e.what())));
    }
    try {
        _catalogue = &container.read(productProvider);
    } catch (const std::exception& e) {
        kLog.info(QStringLiteral("No catalogue: %1").arg(QString::fromUtf8(e.what())));
    }
    std::weak_ptr<bool> alive = _alive;
    _comment = new ModernCommentInputController(_store, [this, alive] { return !alive.expired() && _shown; }, this);
    if (_store)
        _storeWatch = std::make_unique<state::Subscription>(_store->listen([this](const auto&, const auto&) { refresh(); }));
    if (_catalogue)
        _catalogueWatch =
            std::make_unique<state::Subscription>(_catalogue->listen([this](const auto&, const auto&) { emit changed(); }));
    const std::optional<TicketModel> ticket = _store ? _store->state().currentTicket : std::nullopt;
    _lineCount = lineCount(ticket);
    _wasListShown = listShown();
    _lines.update(ticket, _store ? _store->state().currentGuest : std::nullopt, _store ? _store->runners() : nullptr);
    if (ticket) _comment->setInputs(ticket->uuid, ticket->comment);
}

TicketStepOneController::~TicketStepOneController() {
    *_alive = false;
    _storeWatch.reset();
    _catalogueWatch.reset();
}

void TicketStepOneController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit hostChanged();
}

int TicketStepOneController::lineCount(const std::optional<TicketModel>& ticket) {
    int count = 0;
    if (ticket)
        for (const TicketGuestModel& guest : ticket->guests) count += int(guest.products.size());
    return count;
}

void TicketStepOneController::refresh() {
    const TicketState& state = _store->state();
    _lines.update(state.currentTicket, state.currentGuest, _store->runners());
    if (state.currentTicket) _comment->setInputs(state.currentTicket->uuid, state.currentTicket->comment);
    // Only a list that was already there scrolls; one made anew starts from its count.
    const int count = lineCount(state.currentTicket);
    const bool listNow = listShown();
    if (_wasListShown && listNow && count > _lineCount) emit scrollToEndRequested();
    _lineCount = count;
    _wasListShown = listNow;
    emit changed();
}

bool TicketStepOneController::hasTicket() const { return _store && _store->state().currentTicket.has_value(); }

bool TicketStepOneController::listShown() const { return lineCount(_store ? _store->state().currentTicket : std::nullopt) > 0; }

double TicketStepOneController::total() const { return hasTicket() ? _store->state().currentTicket->podytog() : 0.0; }

QString TicketStepOneController::totalText() const { return toCurrency(total()); }

bool TicketStepOneController::hasType() const { return hasTicket() && _store->state().currentTicket->type.has_value(); }

QList<TicketProductModel> TicketStepOneController::openableLines() const {
    QList<TicketProductModel> out;
    if (!hasTicket() || !_catalogue) return out;
    const QList<ProductModel>& all = _catalogue->state().allProducts;
    if (all.isEmpty()) return out;
    for (const TicketGuestModel& guest : _store->state().currentTicket->guests) {
        for (const TicketProductModel& line : guest.products) {
            const QString id = QString::number(line.productId);
            const auto product = std::find_if(all.begin(), all.end(), [&](const ProductModel& p) { return p.id == id; });
            if (product != all.end() && product->bottleCanBeOpened) out << line;
        }
    }
    return out;
}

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

void TicketStepOneController::deleteGuest(const QString& guestUuid) {
    guardEntry("TicketStepOne::deleteGuest", [&] {
        kLog.info(QStringLiteral("Guest removal asked"));
        emit deleteGuestRequested(guestUuid);
    });
}

void TicketStepOneController::increase(const QString& lineUuid) {
    guardEntry("TicketStepOne::increase", [&] {
        const auto found = line(lineUuid);
        if (!found) return;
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
        // The quantity dialog of piece lines is not here yet.
    });
}

void TicketStepOneController::remove(const QString& lineUuid) {
    guardEntry("TicketStepOne::remove", [&] {
        if (const auto found = line(lineUuid)) startDetached(removeProduct(*found), QStringLiteral("line removal"));
    });
}

void TicketStepOneController::openBottle() {
    guardEntry("TicketStepOne::openBottle", [&] {
        QStringList uuids;
        for (const TicketProductModel& line : openableLines()) uuids << line.uuid;
        if (uuids.isEmpty()) return;
        kLog.info(QStringLiteral("Bottle opening asked for %1 line(s)").arg(uuids.size()));
        emit openBottleRequested(uuids);
    });
}

void TicketStepOneController::goToProducts() {
    guardEntry("TicketStepOne::goToProducts", [&] { _container.read(currentTabProvider).set(1); });
}

void TicketStepOneController::dispose() { _shown = false; }

QCoro::Task<void> TicketStepOneController::changeQuantity(TicketProductModel line, qint64 quantity) {
    if (!_store) co_return;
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

void TicketStepOneController::weightSaved(const TicketProductModel& line, qint64 grams) {
    if (grams <= 0) {
        startDetached(removeProduct(line), QStringLiteral("line removal"));
    } else if (grams != line.quantity) {
        startDetached(changeQuantity(line, grams), QStringLiteral("line quantity change"));
    }
}

QCoro::Task<void> TicketStepOneController::showWeightEditDialog(TicketProductModel line) {
    std::weak_ptr<bool> alive = _alive;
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

}  // namespace quenla
