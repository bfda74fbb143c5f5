#pragma once

#include "presentation/screens/tickets/ticket_cards_model.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quenla {

class TicketNotifier;
class TableHolder;
class PaymentMethodsNotifier;

// The tickets tab of the home screen: the store's tickets under four filters, paged on the
// screen by 10; a tap makes a ticket the store's current one.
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
public:
    enum class View { noShift, loading, error, list, empty };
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

    // The first load, once the tab has drawn.
    Q_INVOKABLE void start();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void select(const QString& uuid);

    // The store's pending selection (tests await it).
    QCoro::Task<void> selectTicket(QString uuid);

signals:
    void changed();

private:
    void rebuild();

    TicketNotifier* _store = nullptr;
    TableHolder* _tables = nullptr;
    PaymentMethodsNotifier* _methods = nullptr;
    state::StateNotifier<bool>* _shift = nullptr;
    TicketCardsModel* _cards;
    TicketFilter _filter = TicketFilter::all;
    int _shown = kPage;
    qsizetype _total = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::unique_ptr<state::Subscription> _storeWatch;
    std::unique_ptr<state::Subscription> _shiftWatch;
    std::unique_ptr<state::Subscription> _methodsWatch;
    state::Subscription _tablesWatch;
};

}  // namespace quenla
