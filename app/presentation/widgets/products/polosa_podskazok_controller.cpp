/*
 * Feeds a bar of suggested products for the open ticket. obnovit derives a key from the ticket's
 * products and the selected client and watches the answer for that key; obnovitRyady matches the
 * answer against the catalogue; pokazat prices the result and publishes it as rows of chips. Each
 * source enters this chain at the step it affects, so a price or currency change does not ask for
 * suggestions again. A tap looks the product up in the lists last passed to pokazat and starts the
 * add flow.
 */
#include "presentation/widgets/products/polosa_podskazok_controller.h"

#include "core/errors/entry_guard.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "domain/promotions/akcii.h"
#include "presentation/providers/akcii_provider.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/client_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/screens/products/product_add_flow.h"
#include "services/currency/currency_service.h"

namespace quenla {

namespace {

const Logger kLog(QStringLiteral("PolosaPodskazok"));

// The whole text has to be a number: "12" gives 12, while "12a" and an empty text give none.
std::optional<qint64> idPodskazki(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace

PolosaPodskazokController::PolosaPodskazokController(QObject* parent) : QObject(parent) {
    _container = &appContainer();
    try {
        // The ticket store first: without it nothing else is read (nor made).
        _s.tickets = &_container->read(ticketProvider);
        _s.podskazki = &_container->read(podskazkiProvider);
        _s.step = &_container->read(ticketPanelStepProvider);
        _s.clients = &_container->read(clientProvider);
        _s.catalogue = &_container->read(productProvider);
        _s.promotions = &_container->read(akciiProvider);
        _s.currency = &_container->read(currencySymbolProvider);
    } catch (const std::exception& e) {
        // A view loaded without the start-up has no ticket store: the bar stays away.
        kLog.info(QStringLiteral("No suggestions: %1").arg(QString::fromUtf8(e.what())));
        // Drops the sources read before the failure as well, so watchSources sees no ticket store
        // and returns without listening to anything.
        _s = {};
    }
    watchSources();
}

PolosaPodskazokController::PolosaPodskazokController(Sources sources, QObject* parent)
    : QObject(parent), _s(std::move(sources)) {
    watchSources();
}

PolosaPodskazokController::~PolosaPodskazokController() = default;

void PolosaPodskazokController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit hostChanged();
}

void PolosaPodskazokController::watchSources() {
    // These four are needed for a row to exist at all. Clients, promotions and currency may be
    // absent; the code below checks each of them before use.
    if (!_s.tickets || !_s.step || !_s.podskazki || !_s.catalogue) return;
    const auto again = [this](const auto&, const auto&) { guardEntry("PolosaPodskazok.update", [&] { obnovit(); }); };
    _watches.push_back(_s.tickets->listen(again));
    _watches.push_back(_s.step->listen(again));
    if (_s.clients)
        _watches.push_back(_s.clients->listen([this](const ClientState& before, const ClientState& now) {
            // Only the client's id matters for the bar.
            const auto id = [](const ClientState& s) { return s.selectedClient ? std::optional(s.selectedClient->id) : std::nullopt; };
            if (id(before) != id(now)) guardEntry("PolosaPodskazok.client", [&] { obnovit(); });
        }));
    _watches.push_back(_s.catalogue->listen([this](const ProductState&, const ProductState& now) {
        // The catalogue changes with every search and step through the folders; the rows only
        // when its products or the closed set do.
        const bool same = now.allProducts.constData() == _katalog.constData() &&
                          now.allProducts.size() == _katalog.size() && now.zakrytyeTovary == _zakrytye;
        if (!same) guardEntry("PolosaPodskazok.catalogue", [&] { obnovitRyady(); });
    }));
    if (_s.promotions) _watches.push_back(_s.promotions->listen([this](const auto&, const auto&) {
        // The same products are shown again to get new price texts. pokazat takes its lists by
        // value, so it can be given the very members it assigns to.
        guardEntry("PolosaPodskazok.prices", [&] { pokazat(_postoyannye, _vmeste); });
    }));
    if (_s.currency) _watches.push_back(_s.currency->listen([this](const auto&, const auto&) {
        guardEntry("PolosaPodskazok.currency", [&] { pokazat(_postoyannye, _vmeste); });
    }));
    // Listeners report later changes, so the present state is taken up once here.
    obnovit();
}

void PolosaPodskazokController::obnovit() {
    const TicketState& t = _s.tickets->state();
    const bool editable = t.currentTicket && TicketNotifier::isTicketEditable(*t.currentTicket);
    // Forgetting the key as well as the watch matters: on return to an editable ticket the same
    // key would otherwise look unchanged and no new watch would start.
    if (!editable || _s.step->state() == TicketPanelStep::stepTwo) {
        _answerWatch.cancel();
        _watch = {};
        _klyuch.reset();
        pokazat({}, {});
        return;
    }
    QList<qint64> tovary;
    // Product ids alone are collected, line by line over all guests, so a changed quantity leaves
    // the input of the key as it was.
    for (const TicketGuestModel& guest : t.currentTicket->guests)
        for (const TicketProductModel& line : guest.products) tovary << line.productId;
    std::optional<qint64> gost;
    if (_s.clients && _s.clients->state().selectedClient) gost = _s.clients->state().selectedClient->id;
    const KlyuchPodskazok klyuch = klyuchPodskazok(tovary, gost);
    // An equal key keeps the running watch. For a new one the listener is cancelled first, as it
    // belongs to the entry of the watch about to be replaced.
    if (_klyuch != klyuch) {
        _answerWatch.cancel();
        _klyuch = klyuch;
        // The new key is watched before the old one goes, so a key watched elsewhere stays.
        PodskazkiCheka::Watch watch = _s.podskazki->watch(klyuch);
        _watch = std::move(watch);
        _answerWatch = _watch.entry().listen([this](const auto&, const auto&) {
            guardEntry("PolosaPodskazok.answer", [&] { obnovitRyady(); });
        });
    }
    // Runs in either case, because the entry may already hold an answer, for which no change would
    // be reported.
    obnovitRyady();
}

void PolosaPodskazokController::obnovitRyady() {
    // Until the answer has a value the bar is empty; the listener on the entry calls this again
    // when that changes.
    if (!_watch || !_watch.state().value) {
        pokazat({}, {});
        return;
    }
    const ProductState& catalogue = _s.catalogue->state();
    // Remembered for the catalogue listener, which compares later states with these two to tell
    // whether the rows are affected.
    _katalog = catalogue.allProducts;
    _zakrytye = catalogue.zakrytyeTovary;
    const Podskazki& answer = *_watch.state().value;
    pokazat(vMenyu(answer.postoyannyj.value_or(QList<TovarPodskazki>{}), _katalog, _zakrytye),
            vMenyu(answer.vmeste, _katalog, _zakrytye));
}

QVariantMap PolosaPodskazokController::ryad(const QString& kind, const QString& icon,
                                            const QList<TovarVMenyu>& tovary) const {
    const QList<Akciya> promotions = _s.promotions ? _s.promotions->state() : QList<Akciya>{};
    QVariantList chips;
    for (const TovarVMenyu& tovar : tovary) {
        const ProductModel& p = tovar.product;
        // The price is computed at drawing time from the current promotions, so chips have to be
        // rebuilt when those change. A product id that is not a number counts as 0.
        const double cena = cenaDlyaCheka(promotions, idPodskazki(p.categoryId), idPodskazki(p.id).value_or(0), p.price);
        chips << QVariantMap{{QStringLiteral("id"), p.id},
                             {QStringLiteral("name"), p.name},
                             {QStringLiteral("price"), toCurrency(cena)},
                             {QStringLiteral("available"), p.isAvailable}};
    }
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("title"), QStringLiteral("podskazki.") + kind},
            {QStringLiteral("chips"), chips}};
}

void PolosaPodskazokController::pokazat(QList<TovarVMenyu> postoyannye, QList<TovarVMenyu> vmeste) {
    // Stored before the comparison below, so a tap finds the current product data even when the
    // chips look the same and nothing is emitted.
    _postoyannye = std::move(postoyannye);
    _vmeste = std::move(vmeste);
    QVariantList rows;
    // An empty list gives no row at all, so two empty lists clear the bar.
    if (!_postoyannye.isEmpty()) rows << ryad(QStringLiteral("postoyannyj"), QStringLiteral("favorite"), _postoyannye);
    if (!_vmeste.isEmpty()) rows << ryad(QStringLiteral("vmeste"), QStringLiteral("lightbulb"), _vmeste);
    // Rows are compared by content, which spares the view a rebuild when ticket or catalogue
    // changes leave the chips as they were.
    if (rows == _rows) return;
    _rows = std::move(rows);
    emit changed();
}

void PolosaPodskazokController::tap(const QString& productId) {
    guardEntry("PolosaPodskazok.tap", [&] {
        const TovarVMenyu* found = nullptr;
        for (const QList<TovarVMenyu>* row : {&_postoyannye, &_vmeste})
            for (const TovarVMenyu& tovar : *row)
                if (!found && tovar.product.id == productId) found = &tovar;
        // An unavailable product's chip is inert, as its card is.
        if (!found || !found->product.isAvailable) return;
        // The flow is made on the first tap and then reused, with the host known at that moment,
        // so setHost has to come before it. Without a container there is nothing to make it from.
        if (!_s.flow) {
            if (!_container) return;
            _s.flow = makeProductAddFlow(*_container, _host.data());
        }
        startDetached(_s.flow->dobavytyTovarYakPlytka(found->product), QStringLiteral("add a suggested product"));
    });
}

}  // namespace quenla
