/*
 * Keeps the chips of the suggestions bar in step with the stores they depend on. watchSources()
 * subscribes to those stores and does the first refresh(), which turns the ticket's products and
 * the client into a key and watches the answer for it. refreshRows() passes that answer through
 * the catalogue, and showRows() keeps the resulting lists, prices them and emits changed only when
 * the maps differ. tap() looks its product up in those same lists, so it acts on what is shown.
 */
#include "presentation/widgets/products/suggestions_bar_controller.h"

#include "core/errors/entry_guard.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/number_text.h"
#include "domain/promotions/promotion_rules.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/client_provider.h"
#include "presentation/providers/promotions_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/products/product_add_flow.h"
#include "services/currency/currency_service.h"

namespace quenla {

namespace {

const Logger kSuggestionsBarLog(QStringLiteral("PolosaPodskazok"));

}  // namespace

SuggestionsBarController::SuggestionsBarController(QObject* parent) : QObject(parent) {
    _container = &appContainer();
    try {
        // The ticket store first: without it nothing else is read (nor made).
        _s.tickets = &_container->read(ticketProvider);
        _s.suggestions = &_container->read(suggestionsProvider);
        _s.step = &_container->read(ticketPanelStepProvider);
        _s.clients = &_container->read(clientProvider);
        _s.catalogue = &_container->read(productProvider);
        _s.promotions = &_container->read(promotionsProvider);
        _s.currency = &_container->read(currencySymbolProvider);
    } catch (const std::exception& e) {
        // A view loaded without the start-up has no ticket store: the bar stays away.
        kSuggestionsBarLog.info(QStringLiteral("No suggestions: %1").arg(QString::fromUtf8(e.what())));
        // Drops the pointers already read before the throw, so watchSources() finds no ticket
        // store and returns without subscribing.
        _s = {};
    }
    watchSources();
}

// _container stays null here, so tap() can add a product only when the sources bring their own
// flow.
SuggestionsBarController::SuggestionsBarController(Sources sources, QObject* parent)
    : QObject(parent), _s(std::move(sources)) {
    watchSources();
}

SuggestionsBarController::~SuggestionsBarController() = default;

void SuggestionsBarController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit hostChanged();
}

void SuggestionsBarController::watchSources() {
    // These four are required because refresh() and refreshRows() dereference them without a
    // check. Clients, promotions and currency may be null and are tested at each use.
    if (!_s.tickets || !_s.step || !_s.suggestions || !_s.catalogue) return;
    const auto again = [this](const auto&, const auto&) { guardEntry("PolosaPodskazok.update", [&] { refresh(); }); };
    _watches.push_back(_s.tickets->listen(again));
    _watches.push_back(_s.step->listen(again));
    if (_s.clients)
        _watches.push_back(_s.clients->listen([this](const ClientState& before, const ClientState& now) {
            // Only the client's id matters for the bar.
            const auto id = [](const ClientState& s) { return s.selectedClient ? std::optional(s.selectedClient->id) : std::nullopt; };
            if (id(before) != id(now)) guardEntry("PolosaPodskazok.client", [&] { refresh(); });
        }));
    _watches.push_back(_s.catalogue->listen([this](const ProductState&, const ProductState& now) {
        // The catalogue changes with every search and step through the folders; the rows only
        // when its products or the closed set do.
        const bool same = now.allProducts.constData() == _catalogue.constData() &&
                          now.allProducts.size() == _catalogue.size() && now.closedProducts == _closed;
        // Comparing buffer address and size avoids comparing the products one by one. It works
        // because _catalogue shares the buffer of the list it was copied from: the buffer stays
        // alive, so its address can't be reused, and a changed list gets a buffer of its own.
        if (!same) guardEntry("PolosaPodskazok.catalogue", [&] { refreshRows(); });
    }));
    if (_s.promotions) _watches.push_back(_s.promotions->listen([this](const auto&, const auto&) {
        // New promotions change prices but not which products are listed, so the kept lists are
        // only priced again. showRows() takes its lists by value, so it can be given the very
        // members it assigns.
        guardEntry("PolosaPodskazok.prices", [&] { showRows(_regular, _together); });
    }));
    if (_s.currency) _watches.push_back(_s.currency->listen([this](const auto&, const auto&) {
        guardEntry("PolosaPodskazok.currency", [&] { showRows(_regular, _together); });
    }));
    // Fills the rows from the present state, so the bar doesn't wait for a first change.
    refresh();
}

void SuggestionsBarController::refresh() {
    const TicketState& t = _s.tickets->state();
    const bool editable = t.currentTicket && TicketNotifier::isTicketEditable(*t.currentTicket);
    if (!editable || _s.step->state() == TicketPanelStep::stepTwo) {
        // The listener sits on an entry of _watch, so it is cancelled before the watch is let go.
        _answerWatch.cancel();
        _watch = {};
        // With no key kept, the next refresh() on an editable ticket starts a new watch even if
        // products and client are the same as before.
        _key.reset();
        showRows({}, {});
        return;
    }
    // Lines of all guests count, and a product on two lines is listed twice here.
    QList<qint64> productIds;
    for (const TicketGuestModel& guest : t.currentTicket->guests)
        for (const TicketProductModel& line : guest.products) productIds << line.productId;
    std::optional<qint64> clientId;
    if (_s.clients && _s.clients->state().selectedClient) clientId = _s.clients->state().selectedClient->id;
    const SuggestionsKey key = suggestionsKey(productIds, clientId);
    // An equal key keeps the running watch, so a ticket change that leaves the key alone only
    // rebuilds the rows.
    if (_key != key) {
        _answerWatch.cancel();
        _key = key;
        // The new key is watched before the old one goes, so a key watched elsewhere stays.
        TicketSuggestions::Watch watch = _s.suggestions->watch(key);
        _watch = std::move(watch);
        _answerWatch = _watch.entry().listen([this](const auto&, const auto&) {
            guardEntry("PolosaPodskazok.answer", [&] { refreshRows(); });
        });
    }
    // The new entry may already hold an answer, which is then shown at once. Otherwise this clears
    // the old key's rows until the listener above fires.
    refreshRows();
}

void SuggestionsBarController::refreshRows() {
    // No watch, or a watch whose answer has no value yet, gives an empty bar.
    if (!_watch || !_watch.state().value) {
        showRows({}, {});
        return;
    }
    const ProductState& catalogue = _s.catalogue->state();
    // Both are kept as the basis for the comparison in the catalogue listener, which skips changes
    // that leave them alone.
    _catalogue = catalogue.allProducts;
    _closed = catalogue.closedProducts;
    const Suggestions& answer = *_watch.state().value;
    // An answer without regular products counts as an empty list, so that row is left out while
    // the other can still appear.
    showRows(inMenu(answer.regular.value_or(QList<SuggestedProduct>{}), _catalogue, _closed),
             inMenu(answer.together, _catalogue, _closed));
}

QVariantMap SuggestionsBarController::rowMap(const QString& kind, const QString& icon,
                                             const QList<MenuSuggestion>& productIds) const {
    const QList<Promotion> promotions = _s.promotions ? _s.promotions->state() : QList<Promotion>{};
    QVariantList chips;
    for (const MenuSuggestion& item : productIds) {
        const ProductModel& p = item.product;
        // The price is worked out at each call from the current promotions, starting from the
        // catalogue price. A product id that gives no integer is passed as 0.
        const double price = ticketLinePrice(promotions, integerOf(p.categoryId), integerOf(p.id).value_or(0), p.price);
        chips << QVariantMap{{QStringLiteral("id"), p.id},
                             {QStringLiteral("name"), p.name},
                             // Weighed goods are priced by 100 g or ml, which the chip says.
                             {QStringLiteral("price"), p.isWeightProduct() ? pricePer100Text(price, p.amountType) : toCurrency(price)},
                             {QStringLiteral("available"), p.isAvailable}};
    }
    // The title is a message key made from the kind: "vmeste" gives "podskazki.vmeste".
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("title"), QStringLiteral("podskazki.") + kind},
            {QStringLiteral("chips"), chips}};
}

void SuggestionsBarController::showRows(QList<MenuSuggestion> regular, QList<MenuSuggestion> together) {
    // The lists are stored before the comparison below, so tap() finds the current products even
    // when the maps come out equal and nothing is emitted.
    _regular = std::move(regular);
    _together = std::move(together);
    QVariantList rows;
    // An empty list makes no row, so there are between zero and two, with the regular products on
    // top.
    if (!_regular.isEmpty()) rows << rowMap(QStringLiteral("postoyannyj"), QStringLiteral("favorite"), _regular);
    if (!_together.isEmpty()) rows << rowMap(QStringLiteral("vmeste"), QStringLiteral("lightbulb"), _together);
    // The maps are compared by value, including the price text, so a changed price or availability
    // gets through while a refresh with the same result leaves the view alone.
    if (rows == _rows) return;
    _rows = std::move(rows);
    emit changed();
}

void SuggestionsBarController::tap(const QString& productId) {
    guardEntry("PolosaPodskazok.tap", [&] {
        const MenuSuggestion* found = nullptr;
        // The regular row is searched first, so a product present in both rows is taken from
        // there.
        for (const QList<MenuSuggestion>* row : {&_regular, &_together})
            for (const MenuSuggestion& item : *row)
                if (!found && item.product.id == productId) found = &item;
        // An unavailable product's chip is inert, as its card is.
        if (!found || !found->product.isAvailable) return;
        // The flow is made at the first tap rather than in the constructor, because the host is
        // set only after construction. Later taps reuse it.
        if (!_s.flow) {
            if (!_container) return;
            _s.flow = makeProductAddFlow(*_container, _host.data());
        }
        // The add flow runs on its own after this call returns, so the tap doesn't wait for its
        // dialogs.
        startDetached(_s.flow->addProductAsTile(found->product), QStringLiteral("add a suggested product"));
    });
}

}  // namespace quenla
