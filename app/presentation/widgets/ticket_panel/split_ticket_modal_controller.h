#pragma once

// The split dialog: the cashier chooses how much of each line of the open ticket moves to a
// new ticket. The dialog works on the ticket as it was when it opened; after a split the kitchen
// bookkeeping of the moved units follows them to the new ticket.

#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/models/ticket_model.h"
#include "domain/tickets/runner_delta_calculator.h"
#include "presentation/widgets/common/row_list_model.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace quenla {

class BoxStoreService;
class OpenShiftOpener;
class TicketNotifier;

// The request and the kitchen moves of one split.
struct SplitRequest {
    SplitTicketPayload payload;
    QList<RunnerMovedLine> moved;
    QString newTicketUuid;
};

class SplitTicketModalController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // One map per guest: label (empty with a single guest) and rows; a row: uuid, title, detail,
    // modifiers (maps: uuid, text), value, chosen, canDecrease, canIncrease.
    Q_PROPERTY(QVariantList guests READ guests NOTIFY changed)
    // The same as the rows of one list: a guest's {kind: "guest", label, first} (only with
    // several guests), then its lines {kind: "line", and the fields above}.
    Q_PROPERTY(RowListModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(QString splitText READ splitText NOTIFY changed)
    Q_PROPERTY(bool canSplit READ canSplit NOTIFY changed)
    Q_PROPERTY(bool processing READ processing NOTIFY changed)
public:
    using UuidSource = std::function<QString()>;

    explicit SplitTicketModalController(QObject* parent = nullptr);
    ~SplitTicketModalController() override;

    // `store` and `runners` outlive the dialog.
    void setup(TicketModel ticket, TicketNotifier* store, RunnerDeltaCalculator* runners);
    // Where a split refused for want of an open shift offers to open one: the open-shift dialog
    // through `opener`, over the window of `host`.
    void setShiftOpener(OpenShiftOpener* opener, QQuickItem* host);
    // Keeps the splits tried and not yet made in the box folder `boxes` from now on: what it holds
    // there replaces the memory, as at a start. None: memory only.
    static void keepTriesIn(BoxStoreService* boxes);
    // Random version 4 uuids unless replaced.
    void setUuidSource(UuidSource source) { _newUuid = std::move(source); }

    QVariantList guests() const;
    RowListModel* rows() { return &_rows; }
    QString remainingText() const;
    QString splitText() const;
    bool canSplit() const;
    bool processing() const { return _processing; }

    qint64 chosen(const QString& lineUuid) const { return _chosen.value(lineUuid); }
    qint64 totalSplitItems() const;
    // Some line keeps at least one unit.
    bool somethingRemains() const;
    double splitTotal() const;
    double remainingTotal() const;

    // A weight line steps by its whole amount.
    Q_INVOKABLE void increase(const QString& lineUuid);
    Q_INVOKABLE void decrease(const QString& lineUuid);
    // Starts the split when it is allowed; the outcome comes as finished() or a notice.
    Q_INVOKABLE void split();
    // The dialog has gone; a split under way still moves the kitchen bookkeeping.
    Q_INVOKABLE void dialogClosed() {
        _shown = false;
        emit closed();
    }

    // The request for the chosen amounts, with new uuids from the source.
    SplitRequest buildRequest(const QDateTime& now) const;
    // The request of this choice: the one tried before for the same ticket and choice (its new
    // uuids kept, also over a restart, so a retry names what the back office may have made), else
    // a new one.
    SplitRequest requestFor(const QDateTime& now) const;
    // What tells one choice of a ticket from another: every line with its quantity and the amount
    // chosen.
    QString choiceSignature() const;
    QCoro::Task<bool> processSplit();

signals:
    void changed();
    // The split succeeded: the dialog closes with a result.
    void finished();
    // The dialog has closed.
    void closed();

private:
    // The request with the uuids `newUuid` draws, in a fixed order.
    SplitRequest buildRequest(const QDateTime& now, const UuidSource& newUuid) const;
    const TicketProductModel* _line(const QString& uuid) const;
    void _setProcessing(bool processing);

    TicketModel _ticket;
    TicketNotifier* _store = nullptr;
    RunnerDeltaCalculator* _runners = nullptr;
    OpenShiftOpener* _shiftOpener = nullptr;
    QPointer<QQuickItem> _host;
    QHash<QString, qint64> _chosen;
    bool _processing = false;
    bool _shown = true;
    RowListModel _rows;
    UuidSource _newUuid;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Opens the split dialog for `ticket` over the window of `host`, with `store` and its kitchen
// bookkeeping; a split refused for want of a shift offers the open-shift dialog through `opener`
// (none: the refusal alone). Completes when the dialog has closed.
[[nodiscard]] QCoro::Task<void> showSplitTicketModal(QQuickItem* host, TicketModel ticket, TicketNotifier& store,
                                                     OpenShiftOpener* opener = nullptr);
// The same with the till's ticket store.
[[nodiscard]] QCoro::Task<void> showSplitTicketModal(QQuickItem* host, TicketModel ticket);

}  // namespace quenla
