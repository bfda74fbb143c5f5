#pragma once

#include "data/models/qr_order.h"
#include "presentation/providers/qr_notifier.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quenla {

class AppTimer;
class OpenShiftOpener;
class QrNotifier;
class TableHolder;
class TicketNotifier;
struct QrState;

// One source's tab of QR-menu or web-site orders ("qr" or "site"): filter chips with counts,
// the list paged by 20, the selected order, the 15 s poll while the tab lives, and the accept,
// reject and open-ticket flows. Orders reach QML as maps (`orderMap`).
class QrTabController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(View view READ view NOTIFY changed)
    Q_PROPERTY(QString filter READ filter NOTIFY changed)
    // {value, key, count, tone} per chip, in order.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY changed)
    Q_PROPERTY(QVariantList orders READ orders NOTIFY changed)
    Q_PROPERTY(int remaining READ remaining NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString emptyTitleKey READ emptyTitleKey NOTIFY changed)
    Q_PROPERTY(QString emptySubtitleKey READ emptySubtitleKey NOTIFY changed)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY changed)
    // The selected order of this source as a map; empty when none.
    Q_PROPERTY(QVariantMap selected READ selected NOTIFY changed)
    // The window the open-shift dialog of a refused acceptance opens over.
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY changed)
public:
    enum class View { Loading, Error, Empty, List };
    Q_ENUM(View)
    static constexpr int kPage = 20;
    static constexpr int kPollMs = 15000;

    explicit QrTabController(QObject* parent = nullptr);
    QrTabController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~QrTabController() override;

    QString source() const { return toWire(_source); }
    void setSource(const QString& source);
    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    View view() const;
    QString filter() const;
    QVariantList chips() const;
    int pendingCount() const;
    QVariantList orders() const;
    int remaining() const;
    bool loading() const;
    bool busy() const;
    QString errorText() const;
    QString emptyTitleKey() const;
    QString emptySubtitleKey() const;
    QString emptyIcon() const;
    QVariantMap selected() const;
    int visibleCount() const { return _visible; }

    // The shift's start as "since", a load, and the poll.
    Q_INVOKABLE void start();
    // Back to the first page and a load (refresh button, pull-down).
    Q_INVOKABLE void reload();
    // A load that keeps the page (the error view's retry).
    Q_INVOKABLE void retry();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void chooseFilter(const QString& value);
    Q_INVOKABLE void select(const QString& uuid);
    // The order as it stands now, for a sheet that keeps it as tapped.
    Q_INVOKABLE QVariantMap orderMapOf(const QString& uuid) const;
    // Asks first (`tableTicketQuestion`) when the order's table has an open ticket.
    Q_INVOKABLE void accept(const QString& uuid, bool narrow);
    // The answers to that question: the order into the table's open ticket, or a second ticket.
    Q_INVOKABLE void acceptIntoTicket(const QString& uuid, const QString& ticketUuid, bool narrow);
    Q_INVOKABLE void acceptAsSecondTicket(const QString& uuid, bool narrow);
    // An accepted order this till may have accepted: its ticket made here, on the cashier's word.
    Q_INVOKABLE void takeInHere(const QString& uuid, bool narrow);
    // An empty reason sends none; any other text is sent as typed.
    Q_INVOKABLE void reject(const QString& uuid, const QString& reason);
    Q_INVOKABLE void openTicket(const QString& uuid);
    // Added items the cashier put off ("Later"): into the order's ticket, or removed at the back office.
    Q_INVOKABLE void acceptDeferred(const QString& uuid, const QString& key);
    Q_INVOKABLE void rejectDeferred(const QString& uuid, const QString& key);

    // The layout by the window's width: the side panel from 900.
    Q_INVOKABLE static bool wide(qreal windowWidth) { return windowWidth >= 900; }
    // The accept button's share beside reject: 2 from 420 px of row, else 1.
    Q_INVOKABLE static int acceptShare(qreal rowWidth) { return rowWidth >= 420 ? 2 : 1; }

    // An order as the card and the panel show it; `unlinkedTicket`: taken into a ticket of this
    // till that the back office has not linked yet; `acceptance`: how far this till took it in.
    static QVariantMap orderMap(const QrOrder& order, const QDateTime& now, bool unlinkedTicket = false,
                                std::optional<QrAcceptance> acceptance = std::nullopt);
    // "qr.time.*" from the whole minutes since `created`, else the day and time.
    static QString relativeTime(const QDateTime& created, const QDateTime& now);
    // "qr.time.*" under 24 hours (a future time is "just now"); none from 24 hours on.
    static std::optional<QString> recentTime(const QDateTime& since, const QDateTime& now);
    // Theme role of a status ("warning", "info", ...).
    static QString statusTone(QrOrderStatus status);

    // Where an order for a table with an open ticket goes: asked, into that ticket, or a second one.
    enum class TableTicket { ask, join, second };
    [[nodiscard]] QCoro::Task<void> acceptOrder(QString uuid, bool narrow, TableTicket answer = TableTicket::ask,
                                                QString ticketUuid = {});
    [[nodiscard]] QCoro::Task<void> rejectWith(QString uuid, QString reason);
    [[nodiscard]] QCoro::Task<void> navigateToLinkedTicket(QString uuid);
    [[nodiscard]] QCoro::Task<void> answerDeferred(QString uuid, QString key, bool accept);

signals:
    void changed();
    // The narrow layout's sheet closes after an accept.
    void closeSheet();
    // The order's table has an open ticket: add the order to it or open a second one?
    void tableTicketQuestion(const QString& uuid, const QString& ticketUuid, const QString& ticketNumber,
                             const QString& table, bool narrow);
    // An accept, reject or open has ended; for tests.
    void flowEnded();

private:
    QrState view_() const;
    std::optional<QrOrder> find(const QString& uuid) const;
    // The map of an order of this tab's state.
    static QVariantMap mapIn(const QrState& state, const QrOrder& order, const QDateTime& now);
    void load();

    QrNotifier* _qr = nullptr;
    TicketNotifier* _tickets = nullptr;
    TableHolder* _tables = nullptr;
    OpenShiftOpener* _openShift = nullptr;
    state::ValueNotifier<int>* _currentTab = nullptr;
    QPointer<QQuickItem> _host;
    state::ProviderContainer& _container;
    QrSource _source = QrSource::qr;
    int _visible = kPage;
    std::unique_ptr<AppTimer> _poll;
    std::unique_ptr<state::Subscription> _watch;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
