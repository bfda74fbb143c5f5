#pragma once

// The order step of the open ticket: the line list (or the empty view), the comment field, the
// actions row and what the footer reads. Line edits go through the ticket store; their failures
// show as notices while the step is on screen.

#include "data/models/ticket_model.h"
#include "presentation/widgets/ticket_panel/comment_input_controller.h"
#include "presentation/widgets/ticket_panel/order_lines_model.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quenla {

class TicketNotifier;
class ProductNotifier;

namespace state {
class Subscription;
}

class TicketStepOneController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Sheets open over this item's window.
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(bool hasTicket READ hasTicket NOTIFY changed)
    // Some guest has a line: the list, else the empty view.
    Q_PROPERTY(bool listShown READ listShown NOTIFY changed)
    Q_PROPERTY(OrderLinesModel* lines READ lines CONSTANT)
    Q_PROPERTY(ModernCommentInputController* commentInput READ commentInput CONSTANT)
    // For the footer: the ticket's subtotal, whether it has lines and a type.
    Q_PROPERTY(double total READ total NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(bool hasLines READ listShown NOTIFY changed)
    Q_PROPERTY(bool hasType READ hasType NOTIFY changed)
    // Some line's catalogue product can be opened as a bottle.
    Q_PROPERTY(bool canOpenBottle READ canOpenBottle NOTIFY changed)
public:
    explicit TicketStepOneController(QObject* parent = nullptr);
    TicketStepOneController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~TicketStepOneController() override;

    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    bool hasTicket() const;
    bool listShown() const;
    OrderLinesModel* lines() { return &_lines; }
    ModernCommentInputController* commentInput() { return _comment; }
    double total() const;
    QString totalText() const;
    bool hasType() const;
    bool canOpenBottle() const { return !openableLines().isEmpty(); }
    // The lines whose catalogue product can be opened as a bottle, every guest in order.
    QList<TicketProductModel> openableLines() const;
    // Lines over all guests.
    static int lineCount(const std::optional<TicketModel>& ticket);

    Q_INVOKABLE void selectGuest(const QString& guestUuid);
    Q_INVOKABLE void deleteGuest(const QString& guestUuid);
    Q_INVOKABLE void increase(const QString& lineUuid);
    // At quantity 1 the line goes.
    Q_INVOKABLE void decrease(const QString& lineUuid);
    // The quantity box: a weight line opens the weight sheet.
    Q_INVOKABLE void editQuantity(const QString& lineUuid);
    Q_INVOKABLE void remove(const QString& lineUuid);
    Q_INVOKABLE void openBottle();
    // The empty view: the products tab.
    Q_INVOKABLE void goToProducts();
    // The view is going away: answers that come later show no notice.
    Q_INVOKABLE void dispose();

    [[nodiscard]] QCoro::Task<void> changeQuantity(TicketProductModel line, qint64 quantity);
    [[nodiscard]] QCoro::Task<void> removeProduct(TicketProductModel line);
    [[nodiscard]] QCoro::Task<void> showWeightEditDialog(TicketProductModel line);
    // What the weight sheet's save does with whole grams.
    void weightSaved(const TicketProductModel& line, qint64 grams);

signals:
    void hostChanged();
    void changed();
    // The list should scroll to its end: a line was added.
    void scrollToEndRequested();
    // Seams for the open-bottle dialog and the guest removal, wired where those are built.
    void openBottleRequested(const QStringList& lineUuids);
    void deleteGuestRequested(const QString& guestUuid);
    // A line edit has answered; for tests.
    void lineEditEnded();

private:
    void refresh();
    bool shown() const { return _shown; }
    std::optional<TicketProductModel> line(const QString& uuid) const;

    state::ProviderContainer& _container;
    TicketNotifier* _store = nullptr;
    ProductNotifier* _catalogue = nullptr;
    QPointer<QQuickItem> _host;
    OrderLinesModel _lines;
    ModernCommentInputController* _comment = nullptr;
    std::unique_ptr<state::Subscription> _storeWatch;
    std::unique_ptr<state::Subscription> _catalogueWatch;
    int _lineCount = 0;
    bool _wasListShown = false;
    bool _shown = true;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
