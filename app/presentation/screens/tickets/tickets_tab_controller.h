#pragma once

#include "presentation/screens/tickets/ticket_cards_model.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include "data/models/session_context.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quenla {

struct PaidOnlineTickets;

class OpenShiftOpener;
class PaymentMemo;
class TicketNotifier;
class TableHolder;
class PaymentMethodsNotifier;
class TableSelection;

// The tickets tab of the home screen: the store's tickets of the session's open shift under four
// filters, paged on the screen by 10; a tap makes a ticket the store's current one.
class TicketsTabController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(View view READ view NOTIFY changed)
    Q_PROPERTY(TicketCardsModel* cards READ cards CONSTANT)
    // 0 all, 1 active, 2 completed, 3 refunded.
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY changed)
    // The cards shown (never above the total) and the tickets the filter keeps.
    Q_PROPERTY(int shownCount READ shownCount NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool shiftOpen READ shiftOpen NOTIFY changed)
    // The store's error, as it stands.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString emptyKey READ emptyKey NOTIFY changed)
    Q_PROPERTY(QString emptyHintKey READ emptyHintKey NOTIFY changed)
    // The new-ticket sheet: the types the institution allows, in order; maps of type, icon,
    // titleKey, descriptionKey, tone. The table choice opens over `host`'s window.
    Q_PROPERTY(QVariantList ticketTypes READ ticketTypes NOTIFY changed)
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY changed)
public:
    enum class View { NoShift, Loading, Error, List, Empty };
    Q_ENUM(View)
    static constexpr int kPage = 10;

    explicit TicketsTabController(QObject* parent = nullptr);
    TicketsTabController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~TicketsTabController() override;

    View view() const;
    TicketCardsModel* cards() const { return _cards; }
    int filter() const { return int(_filter); }
    void setFilter(int filter);
    int shownCount() const;
    int total() const { return int(_total); }
    bool loading() const;
    bool shiftOpen() const;
    QString errorText() const;
    QString emptyKey() const;
    QString emptyHintKey() const;
    QVariantList ticketTypes() const;
    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);

    // The first load, once the tab has drawn.
    Q_INVOKABLE void start();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void select(const QString& uuid);

    // A choice of the new-ticket sheet (a TicketType); dine-in asks for a table first.
    Q_INVOKABLE void createTicket(int type);

    // The store's pending selection (tests await it).
    QCoro::Task<void> selectTicket(QString uuid);
    // A new ticket of `type`: the table choice for dine-in (dismissed: nothing; skipped: no
    // table), then the store's creation; a dine-in table is marked occupied. A ticket made
    // switches the home screen to the products tab.
    QCoro::Task<void> create(int type);

signals:
    void changed();
    // A creation has ended, a ticket made or not; for tests.
    void creationEnded();

private:
    void rebuild();

    TicketNotifier* _store = nullptr;
    TableHolder* _tables = nullptr;
    PaymentMethodsNotifier* _methods = nullptr;
    state::StateNotifier<bool>* _shift = nullptr;
    // The session's shift: only its tickets are listed.
    state::StateNotifier<std::optional<Shift>>* _sessionShift = nullptr;
    state::StateNotifier<std::optional<SessionInstitution>>* _institution = nullptr;
    TableSelection* _tableSelection = nullptr;
    state::ValueNotifier<int>* _currentTab = nullptr;
    state::StateNotifier<PaidOnlineTickets>* _paidOnline = nullptr;
    OpenShiftOpener* _openShift = nullptr;
    PaymentMemo* _memo = nullptr;
    state::Subscription _memoWatch;
    QPointer<QQuickItem> _host;
    TicketCardsModel* _cards;
    TicketFilter _filter = TicketFilter::all;
    int _shown = kPage;
    qsizetype _total = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::unique_ptr<state::Subscription> _storeWatch;
    std::unique_ptr<state::Subscription> _shiftWatch;
    std::unique_ptr<state::Subscription> _sessionShiftWatch;
    std::unique_ptr<state::Subscription> _methodsWatch;
    std::unique_ptr<state::Subscription> _institutionWatch;
    std::unique_ptr<state::Subscription> _paidOnlineWatch;
    state::Subscription _tablesWatch;
};

}  // namespace quenla
