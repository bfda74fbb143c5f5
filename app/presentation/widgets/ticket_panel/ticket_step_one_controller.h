#pragma once

// The order step of the open ticket: the type selector, the line list (or the empty view), the
// comment field, the actions row and what the footer reads. Every change goes through the
// ticket store and the other holders; failures show as notices while the step is on screen.

#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/models/product_model.h"
#include "data/models/session_context.h"
#include "data/models/ticket_model.h"
#include "presentation/providers/client_provider.h"
#include "presentation/widgets/products/selected_modifier.h"
#include "presentation/widgets/ticket_panel/comment_input_controller.h"
#include "presentation/widgets/ticket_panel/order_lines_model.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quenla {

class TicketNotifier;
class ProductNotifier;
class TableSelection;
class TableHolder;

// The calls a new choice of modifiers on a line comes to: re-counts of a modifier held by one
// entry, removals of entries, one addition.
struct ModifierEditPlan {
    QList<std::pair<QString, qint64>> recount;  // entry uuid, new quantity
    QStringList remove;                         // entry uuids
    QList<ModifierPayload> add;
    bool isEmpty() const { return recount.isEmpty() && remove.isEmpty() && add.isEmpty(); }
};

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
    // The types the institution allows, in order; maps: type, icon, labelKey, shortKey, selected.
    Q_PROPERTY(QVariantList typeChips READ typeChips NOTIFY typeChipsChanged)
    // The client attached to the ticket (empty: none).
    Q_PROPERTY(QString clientName READ clientName NOTIFY changed)
    Q_PROPERTY(bool hasClient READ hasClient NOTIFY changed)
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
    QVariantList typeChips() const { return _typeChips; }
    std::optional<ClientModel> shownClient() const;
    QString clientName() const;
    bool hasClient() const { return shownClient().has_value(); }
    // The product's catalogue entry has modifier groups; false when it left the catalogue.
    bool productHasModifierGroups(qint64 productId) const;
    // The calls that turn the line's modifiers into the chosen ones.
    static ModifierEditPlan planModifierEdit(const TicketProductModel& line, const QList<SelectedModifier>& chosen);

    Q_INVOKABLE void selectGuest(const QString& guestUuid);
    Q_INVOKABLE void deleteGuest(const QString& guestUuid);
    Q_INVOKABLE void increase(const QString& lineUuid);
    // At quantity 1 the line goes.
    Q_INVOKABLE void decrease(const QString& lineUuid);
    // The quantity box: a weight line opens the weight sheet.
    Q_INVOKABLE void editQuantity(const QString& lineUuid);
    Q_INVOKABLE void remove(const QString& lineUuid);
    Q_INVOKABLE void openBottle();
    // A tap on a type chip: the confirmation, for dine-in the table, then the change.
    Q_INVOKABLE void chooseType(int type);
    Q_INVOKABLE void addClient();
    Q_INVOKABLE void removeClient();
    Q_INVOKABLE void addGuest();
    Q_INVOKABLE void newTicket();
    // The cross or minus of a modifier entry.
    Q_INVOKABLE void removeModifier(const QString& lineUuid, const QString& modifierUuid);
    Q_INVOKABLE void editModifiers(const QString& lineUuid);
    Q_INVOKABLE void editComment(const QString& lineUuid);
    // Long press or secondary click on a line.
    Q_INVOKABLE void moveLine(const QString& lineUuid);
    // The empty view: the products tab.
    Q_INVOKABLE void goToProducts();
    // The view is going away: answers that come later show no notice.
    Q_INVOKABLE void dispose();

    [[nodiscard]] QCoro::Task<void> changeQuantity(TicketProductModel line, qint64 quantity);
    [[nodiscard]] QCoro::Task<void> removeProduct(TicketProductModel line);
    [[nodiscard]] QCoro::Task<void> showWeightEditDialog(TicketProductModel line);
    // What the weight sheet's save does with whole grams.
    void weightSaved(const TicketProductModel& line, qint64 grams);

    [[nodiscard]] QCoro::Task<void> confirmAndChangeType(TicketType type);
    [[nodiscard]] QCoro::Task<void> showCreateTicketDialog();
    [[nodiscard]] QCoro::Task<void> addGuestToTicket();
    [[nodiscard]] QCoro::Task<void> showQuantityDialog(TicketProductModel line);
    [[nodiscard]] QCoro::Task<void> removeModifierEntry(TicketProductModel line, TicketModifierModel entry);
    [[nodiscard]] QCoro::Task<void> showEditModifiersDialog(TicketProductModel line);
    [[nodiscard]] QCoro::Task<void> applyModifiers(TicketProductModel line, QList<SelectedModifier> chosen);
    [[nodiscard]] QCoro::Task<void> showProductCommentDialog(TicketProductModel line);
    [[nodiscard]] QCoro::Task<void> changeProductComment(TicketProductModel line, QString comment);
    [[nodiscard]] QCoro::Task<void> showMoveProductDialog(TicketProductModel line, QString fromGuestUuid);
    [[nodiscard]] QCoro::Task<void> moveProduct(TicketProductModel line, QString fromGuestUuid, QString toGuestUuid);
    [[nodiscard]] QCoro::Task<void> showAddClientModal();

signals:
    void hostChanged();
    void changed();
    // Only when the chips differ: a line edit leaves them as they are.
    void typeChipsChanged();
    // A line was added at this row of the list, which should bring it into view.
    void lineAdded(int row);
    // Seams for the open-bottle dialog and the guest removal, wired where those are built.
    void openBottleRequested(const QStringList& lineUuids);
    void deleteGuestRequested(const QString& guestUuid);
    // A line edit has answered; for tests.
    void lineEditEnded();
    // A type change, a new ticket or a new guest has ended, whatever its outcome; for tests.
    void stepActionEnded();

private:
    void refresh();
    bool shown() const { return _shown; }
    std::optional<TicketProductModel> line(const QString& uuid) const;
    // The uuid of the guest holding the line.
    std::optional<QString> guestOf(const QString& lineUuid) const;
    void rebuildGroups();
    void updateTypeChips();
    // The host while the step is shown, else none.
    QQuickItem* shownHost() const { return _shown ? _host.data() : nullptr; }

    state::ProviderContainer& _container;
    TicketNotifier* _store = nullptr;
    ProductNotifier* _catalogue = nullptr;
    state::StateNotifier<std::optional<SessionInstitution>>* _institution = nullptr;
    ClientHolder* _clients = nullptr;
    TableSelection* _tableSelection = nullptr;
    TableHolder* _tables = nullptr;
    std::unique_ptr<state::Subscription> _institutionWatch;
    std::unique_ptr<state::Subscription> _clientWatch;
    // Catalogue product id -> has modifier groups; made again when the catalogue's products
    // change (a search or a step through the folders keeps them).
    QHash<qint64, bool> _groups;
    QList<ProductModel> _groupsOf;
    QVariantList _typeChips;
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
