#pragma once

// Removing an empty guest from the open ticket: a confirmation, the store's removal and the
// notice of its outcome.

#include "presentation/widgets/common/shift_dialog_base.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace quenla {

class TicketNotifier;

// The confirmation: yes only from its red delete button.
class GuestRemovalConfirmController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
public:
    using ShiftDialogController::ShiftDialogController;
    Q_INVOKABLE void answer(bool yes) { finish(yes); }
};

// Opens the confirmation over the window of `host`: true only for yes.
[[nodiscard]] QCoro::Task<bool> confirmGuestRemoval(QQuickItem* host);

// The order step's guest removal. In QML: `GuestRemoval { id: removal }` inside the order step,
// then `removal.deleteGuest(guest.uuid)`.
class GuestRemoval : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using Confirm = std::function<QCoro::Task<bool>()>;

    // Over the application's ticket store, confirming over the item it is declared in.
    explicit GuestRemoval(QObject* parent = nullptr);
    GuestRemoval(TicketNotifier* store, Confirm confirm, QObject* parent = nullptr);
    ~GuestRemoval() override;

    Q_INVOKABLE void deleteGuest(const QString& guestUuid);
    // The order step has gone: no notice after an await.
    Q_INVOKABLE void hidden() { _shown = false; }

    // True when the guest was removed.
    [[nodiscard]] QCoro::Task<bool> run(QString guestUuid);

signals:
    // For tests: a removal ended; `asked` is false when the cashier did not confirm.
    void ended(bool asked, bool removed);

private:
    TicketNotifier* _store = nullptr;
    Confirm _confirm;
    bool _shown = true;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
