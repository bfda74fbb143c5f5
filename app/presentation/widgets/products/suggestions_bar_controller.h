#pragma once

#include "presentation/providers/suggestions_provider.h"
#include "presentation/providers/product_provider.h"
#include "presentation/providers/ticket_panel_step_provider.h"
#include "state/state_notifier.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace quenla {

class ClientHolder;
class ProductAddFlow;
class TicketNotifier;
struct Promotion;

// The suggestions bar of the products tab: while an editable ticket is open and the panel is
// not on the payment step, the client's regular products and what goes with the ticket's
// products, as chips at today's price; a tap adds the product as a tap on its card does.
class SuggestionsBarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Where the add flow shows its dialogs and notices.
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY hostChanged)
    // One map per row, top to bottom: kind ("regular", "together"), icon, title (a message
    // key) and chips, one map per chip: id, name, price (text), available.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    struct Sources {
        TicketNotifier* tickets = nullptr;
        state::StateNotifier<TicketPanelStep>* step = nullptr;
        ClientHolder* clients = nullptr;
        TicketSuggestions* suggestions = nullptr;
        ProductNotifier* catalogue = nullptr;
        state::StateNotifier<QList<Promotion>>* promotions = nullptr;
        // Only to redraw the prices when the currency changes.
        state::StateNotifier<QString>* currency = nullptr;
        // None: made for the host at the first tap.
        std::shared_ptr<ProductAddFlow> flow;
    };

    // Over `appContainer()`; a container without the ticket store shows nothing.
    explicit SuggestionsBarController(QObject* parent = nullptr);
    explicit SuggestionsBarController(Sources sources, QObject* parent = nullptr);
    ~SuggestionsBarController() override;

    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    QVariantList rows() const { return _rows; }

    // The key watched; none while the bar asks nothing.
    const std::optional<SuggestionsKey>& key() const { return _key; }
    // The regular products, then those that go with the ticket, as shown.
    const QList<MenuSuggestion>& regular() const { return _regular; }
    const QList<MenuSuggestion>& together() const { return _together; }

    // A chip's tap: the product of that chip goes through the add flow.
    Q_INVOKABLE void tap(const QString& productId);

signals:
    void hostChanged();
    void changed();

private:
    void watchSources();
    // The ticket, step or client changed: the key, then the rows.
    void refresh();
    // The answer, catalogue, promotions or currency changed: the rows.
    void refreshRows();
    void showRows(QList<MenuSuggestion> regular, QList<MenuSuggestion> together);
    QVariantMap rowMap(const QString& kind, const QString& icon, const QList<MenuSuggestion>& productIds) const;

    Sources _s;
    state::ProviderContainer* _container = nullptr;
    QPointer<QQuickItem> _host;
    std::optional<SuggestionsKey> _key;
    TicketSuggestions::Watch _watch;
    state::Subscription _answerWatch;
    std::vector<state::Subscription> _watches;
    // The catalogue the rows were made from, to skip the catalogue's other changes.
    QList<ProductModel> _catalogue;
    QSet<QString> _closed;
    QList<MenuSuggestion> _regular;
    QList<MenuSuggestion> _together;
    QVariantList _rows;
};

}  // namespace quenla
