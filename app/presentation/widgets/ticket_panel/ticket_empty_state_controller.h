#pragma once

// The panel's view while no ticket is open: one button per type the institution allows. It
// makes no ticket itself: it hands the type, and for dine-in the table, to the panel.

#include "data/models/session_context.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quenla {

class OpenShiftOpener;
class TableSelection;
class TableHolder;
class TicketNotifier;

class TicketEmptyStateController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The table sheet opens over this item's window.
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY hostChanged)
    // Maps: type, icon, labelKey, tone; dine-in, takeaway, delivery as allowed.
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY buttonsChanged)
public:
    explicit TicketEmptyStateController(QObject* parent = nullptr);
    TicketEmptyStateController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~TicketEmptyStateController() override;

    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    QVariantList buttons() const;

    // Dine-in asks for a table (skipping allowed); the others are handed over at once. A role
    // that may not open tickets, or no open shift, is told so instead.
    Q_INVOKABLE void choose(int type);
    [[nodiscard]] QCoro::Task<void> showTableSelection();

signals:
    void hostChanged();
    void buttonsChanged();
    void createRequested(int type);
    // Table 0 with an empty label: on without a table.
    void createWithTableRequested(int type, qint64 tableId, const QString& tableLabel);
    // The table choice has ended, whatever its outcome; for tests.
    void tableChoiceEnded();

private:
    state::StateNotifier<std::optional<SessionInstitution>>* _institution = nullptr;
    TableSelection* _tableSelection = nullptr;
    TableHolder* _tables = nullptr;
    TicketNotifier* _tickets = nullptr;
    OpenShiftOpener* _openShift = nullptr;
    QPointer<QQuickItem> _host;
    std::unique_ptr<state::Subscription> _institutionWatch;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
