#pragma once

#include "presentation/providers/podskazki_provider.h"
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
struct Akciya;

// The suggestions bar of the products tab: while an editable ticket is open and the panel is
// not on the payment step, the client's regular products and what goes with the ticket's
// products, as chips at today's price; a tap adds the product as a tap on its card does.
class PolosaPodskazokController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Where the add flow shows its dialogs and notices.
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY hostChanged)
    // One map per row, top to bottom: kind ("postoyannyj", "vmeste"), icon, title (a message
    // key) and chips, one map per chip: id, name, price (text), available.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    struct Sources {
        TicketNotifier* tickets = nullptr;
        state::StateNotifier<TicketPanelStep>* step = nullptr;
        ClientHolder* clients = nullptr;
        PodskazkiCheka* podskazki = nullptr;
        ProductNotifier* catalogue = nullptr;
        state::StateNotifier<QList<Akciya>>* promotions = nullptr;
        // Only to redraw the prices when the currency changes.
        state::StateNotifier<QString>* currency = nullptr;
        // None: made for the host at the first tap.
        std::shared_ptr<ProductAddFlow> flow;
    };

    // Over `appContainer()`; a container without the ticket store shows nothing.
    explicit PolosaPodskazokController(QObject* parent = nullptr);
    explicit PolosaPodskazokController(Sources sources, QObject* parent = nullptr);
    ~PolosaPodskazokController() override;

    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    QVariantList rows() const { return _rows; }

    // The key watched; none while the bar asks nothing.
    const std::optional<KlyuchPodskazok>& klyuch() const { return _klyuch; }
    // The regular products, then those that go with the ticket, as shown.
    const QList<TovarVMenyu>& postoyannye() const { return _postoyannye; }
    const QList<TovarVMenyu>& vmeste() const { return _vmeste; }

    // A chip's tap: the product of that chip goes through the add flow.
    Q_INVOKABLE void tap(const QString& productId);

signals:
    void hostChanged();
    void changed();

private:
    void watchSources();
    // The ticket, step or client changed: the key, then the rows.
    void obnovit();
    // The answer, catalogue, promotions or currency changed: the rows.
    void obnovitRyady();
    void pokazat(QList<TovarVMenyu> postoyannye, QList<TovarVMenyu> vmeste);
    QVariantMap ryad(const QString& kind, const QString& icon, const QList<TovarVMenyu>& tovary) const;

    Sources _s;
    state::ProviderContainer* _container = nullptr;
    QPointer<QQuickItem> _host;
    std::optional<KlyuchPodskazok> _klyuch;
    PodskazkiCheka::Watch _watch;
    state::Subscription _answerWatch;
    std::vector<state::Subscription> _watches;
    // The catalogue the rows were made from, to skip the catalogue's other changes.
    QList<ProductModel> _katalog;
    QSet<QString> _zakrytye;
    QList<TovarVMenyu> _postoyannye;
    QList<TovarVMenyu> _vmeste;
    QVariantList _rows;
};

}  // namespace quenla
