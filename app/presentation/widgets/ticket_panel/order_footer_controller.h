#pragma once

// The order step's footer: the total, why payment cannot start yet, the kitchen send and the
// move to payment. It watches the open ticket and asks the back office once per ticket which
// lines the kitchen already has.

#include "data/datasources/remote/ticket_remote_data_source.h"
#include "domain/tickets/runner_delta_calculator.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class PrinterNotifier;
class TicketNotifier;

// What the footer works with; every pointer outlives the footer.
struct OrderFooterParts {
    TicketNotifier* store = nullptr;
    RunnerDeltaCalculator* runners = nullptr;
    // The back office's runner history; none: the service locator's ticket client.
    TicketRemoteDataSource* remote = nullptr;
    PrinterNotifier* printers = nullptr;
    // Asks for the runner comment, the box showing the given text: the trimmed text, or none
    // when the cashier cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString shown)> askComment;
};

class OrderFooterController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double total READ total WRITE setTotal NOTIFY changed)
    Q_PROPERTY(bool hasLines READ hasLines WRITE setHasLines NOTIFY changed)
    Q_PROPERTY(bool hasType READ hasType WRITE setHasType NOTIFY changed)
    Q_PROPERTY(bool isDark READ isDark WRITE setIsDark NOTIFY changed)
    // Narrow below 350 logical pixels.
    Q_PROPERTY(qreal footerWidth READ footerWidth WRITE setFooterWidth NOTIFY changed)
    Q_PROPERTY(bool narrow READ narrow NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(bool canProceed READ canProceed NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    // Empty when payment may start.
    Q_PROPERTY(QString hintKey READ hintKey NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool kitchenEnabled READ kitchenEnabled NOTIFY changed)
public:
    static constexpr qreal kNarrowBelow = 350;

    // Over the application's ticket store, runner memory, back office and printers.
    explicit OrderFooterController(QObject* parent = nullptr);
    OrderFooterController(OrderFooterParts parts, QObject* parent = nullptr);
    ~OrderFooterController() override;

    double total() const { return _total; }
    bool hasLines() const { return _hasLines; }
    bool hasType() const { return _hasType; }
    bool isDark() const { return _isDark; }
    qreal footerWidth() const { return _width; }
    void setTotal(double total);
    void setHasLines(bool hasLines);
    void setHasType(bool hasType);
    void setIsDark(bool isDark);
    void setFooterWidth(qreal width);

    bool narrow() const { return _width > 0 && _width < kNarrowBelow; }
    QString totalText() const;
    bool canProceed() const { return _hasLines && _hasType; }
    // Lines to send, or lines already sent that were taken off since.
    bool canSend() const;
    QString hintKey() const;
    bool sending() const { return _isSending; }
    bool kitchenEnabled() const { return canSend() && !_isSending; }
    std::optional<QString> askedTicketUuid() const { return _askedTicketUuid; }

    Q_INVOKABLE void kitchenTapped();
    Q_INVOKABLE void proceedTapped();
    // The footer has gone: running work no longer touches the screen.
    Q_INVOKABLE void hidden() { _shown = false; }

    // The whole send: history, print list, comment, the store's send, the runners and notices.
    [[nodiscard]] QCoro::Task<void> sendToRunners();
    // Asks the back office what the kitchen has of the open ticket, once per ticket in a row.
    void askKitchen();

    // What the runner's comment box offers: the ticket's comment (an order's note taken in with its
    // lines) while the kitchen has nothing of the ticket; after a send from here, what was added to
    // the comment since (the note of an order taken into the ticket), else nothing.
    // `atLastSend`: the ticket's comment when it was last sent from here, none when unknown.
    static QString offeredComment(const std::optional<QString>& comment, bool sentBefore,
                                  const std::optional<QString>& atLastSend);

signals:
    void changed();
    void proceed();
    // For tests: a send has ended, whatever its outcome.
    void sendEnded();

private:
    void _watchStore();
    void _onStore();
    void _rememberLines();
    RunnerHistoryLoader _loaderFor(const QString& ticketUuid) const;
    void _setSending(bool sending);

    OrderFooterParts _parts;
    double _total = 0;
    bool _hasLines = false;
    bool _hasType = false;
    bool _isDark = false;
    qreal _width = 0;
    bool _isSending = false;
    bool _shown = true;
    std::optional<QString> _askedTicketUuid;
    // Every line (with every modifier) the open ticket has shown, by uuid: names what a runner
    // takes back after it left the ticket.
    QString _seenTicketUuid;
    QHash<QString, TicketProductModel> _seenLines;
    // The comment typed for a send that failed, by ticket: the box shows it on the retry.
    QHash<QString, QString> _typedComments;
    // The ticket's own comment at its last send from here, by ticket.
    QHash<QString, QString> _commentsAtSend;
    std::optional<state::Subscription> _storeListener;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// A notice of two messages: "<first> (<second>)".
QString twoPartNotice(const QString& firstKey, const QString& secondKey);

}  // namespace quenla
