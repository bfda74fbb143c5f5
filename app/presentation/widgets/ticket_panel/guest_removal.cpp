/*
 * Asks the cashier, has the ticket store remove the guest and reports how that went. The question
 * and the removal are both awaited, and the object may be destroyed during either, so what is
 * needed afterwards is copied first and members are used only while the life token holds. Leaving
 * the screen silences the notice but does not stop the removal.
 */
#include "presentation/widgets/ticket_panel/guest_removal.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QPointer>
#include <QQuickItem>

namespace quenla {

namespace {
const Logger kGuestRemovalLog(QStringLiteral("GuestRemoval"));
}

QCoro::Task<bool> confirmGuestRemoval(QQuickItem* host) {
    QCoro::Task<std::optional<bool>> showing = showShiftDialog(host, QStringLiteral("GuestRemovalDialog.qml"), {});
    const std::optional<bool> answer = co_await std::move(showing);
    // A dialog closed without an answer gives none, which counts as no.
    co_return answer == true;
}

GuestRemoval::GuestRemoval(QObject* parent) : QObject(parent) {
    try {
        // If this throws, the store stays null and run gives false before asking anything.
        _store = &appContainer().read(ticketProvider);
    } catch (const std::exception& error) {
        // Loaded without the start-up: removes nothing.
        kGuestRemovalLog.info(QStringLiteral("No ticket store: ") + QString::fromUtf8(error.what()));
    }
    QPointer<GuestRemoval> self(this);
    _confirm = [self]() -> QCoro::Task<bool> {
        // The parent is looked up when the question is asked, not at construction; the guarded
        // pointer gives a null host if this object has gone.
        auto* host = self ? qobject_cast<QQuickItem*>(self->parent()) : nullptr;
        QCoro::Task<bool> asking = confirmGuestRemoval(host);
        const bool yes = co_await std::move(asking);
        co_return yes;
    };
}

GuestRemoval::GuestRemoval(TicketNotifier* store, Confirm confirm, QObject* parent)
    : QObject(parent), _store(store), _confirm(std::move(confirm)) {}

GuestRemoval::~GuestRemoval() = default;

void GuestRemoval::deleteGuest(const QString& guestUuid) {
    guardEntry("GuestRemoval.deleteGuest", [&] { startDetached(run(guestUuid), QStringLiteral("remove a guest")); });
}

QCoro::Task<bool> GuestRemoval::run(QString guestUuid) {
    if (!_store || !_confirm) co_return false;
    const std::weak_ptr<bool> alive = _alive;
    // Copied so that a yes given after this object was destroyed still reaches the store without
    // reading a member.
    TicketNotifier* store = _store;
    auto asking = _confirm();
    const bool yes = co_await std::move(asking);
    if (!yes) {
        if (!alive.expired()) emit ended(false, false);
        co_return false;
    }
    auto removing = store->deleteGuest(guestUuid);
    const bool removed = co_await std::move(removing);
    // The caller still learns the real outcome, but no notice or signal comes from a destroyed
    // object.
    if (alive.expired()) co_return removed;
    if (_shown) {
        // The store's own reason is not shown here.
        if (removed)
            ToastNotification::success(translate(QStringLiteral("ticketPanel.guestDeleted")));
        else
            ToastNotification::error(translate(QStringLiteral("ticketPanel.guestDeleteFailed")));
    }
    // Sent even when hidden, since only the notice depends on being shown.
    emit ended(true, removed);
    co_return removed;
}

}  // namespace quenla
