/*
 * Takes a product from a tap to a line on the current ticket. After the process-wide gate and the
 * payment, Z report and opening checks, the product goes one of three ways: the weight dialog, the
 * modifiers dialog or a direct add of one piece. The ways meet in _ensureTicket, which reuses an
 * editable ticket or asks for a type and a table and creates one; only then is the line priced and
 * added. The coroutines that add lines hold a shared pointer to the flow, so it survives their
 * waits.
 */
#include "presentation/widgets/products/product_add_flow.h"

#include "presentation/providers/shift_dialog_providers.h"

#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/number_text.h"
#include "core/utils/ticket_utils.h"
#include "domain/promotions/promotion_rules.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/promotions_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/widgets/products/product_add_ui.h"

namespace quenla {

namespace {

const Logger kProductAddFlowLog(QStringLiteral("ProductAddFlow"));

// Clears the process-wide flag however the flow ends.
struct FlagGuard {
    // A reference, so the destructor resets the static flag itself, on an early co_return as well
    // as at the normal end.
    bool& flag;
    ~FlagGuard() { flag = false; }
};

}  // namespace

// The order of the tests is the order of the buttons in the type dialog. The list can be empty or
// hold a single type, and _chooseType opens no dialog in either case.
QList<TicketType> offeredTicketTypes(const std::optional<SessionInstitution>& institution) {
    QList<TicketType> offered;
    if (!institution || institution->isInTheInstitution) offered << TicketType::IN_THE_INSTITUTION;
    if (!institution || institution->isTakeaway) offered << TicketType::TAKEAWAY;
    if (!institution || institution->isDelivery) offered << TicketType::DELIVERY;
    return offered;
}

// A product whose groups are all optional, with a minimum of 0 or none set, gives false and is
// added straight away without modifiers. A missing group list counts as empty.
bool needsModifiersDialog(const ProductModel& product) {
    for (const ModifierGroupModel& group : product.modifierGroups.value_or(QList<ModifierGroupModel>{}))
        if (group.isRequired || group.minSelection.value_or(0) >= 1) return true;
    return false;
}

// Reads the promotions at the moment of the call, so a promotion that changes while a dialog is
// open still counts for the new line. Without a promotions source the list is empty.
double ProductAddFlow::_ticketLinePrice(const ProductModel& product) const {
    const QList<Promotion> promotions = _s.promotions ? _s.promotions->state() : QList<Promotion>{};
    return ticketLinePrice(promotions, integerOf(product.categoryId), integerOf(product.id).value_or(0), product.price);
}

// Drops the message silently when the flow needs a host and that host has been destroyed, or when
// there is no ui.
void ProductAddFlow::notice(ToastType type, const QString& key) const {
    if (mounted() && _s.ui) _s.ui->notice(type, key);
}

QCoro::Task<void> ProductAddFlow::addProductAsTile(ProductModel product) {
    // The coroutine frame keeps this pointer, so the caller may drop its own while the add is
    // still waiting on a dialog.
    auto self = shared_from_this();
    auto flow = self->_handleAddProduct(std::move(product));
    co_await std::move(flow);
}

QCoro::Task<void> ProductAddFlow::_handleAddProduct(ProductModel product) {
    if (s_addInProgress) co_return;
    s_addInProgress = true;
    // Declared after the early return above: a second tap that finds the flag set must leave
    // without clearing the flag of the flow that is running.
    FlagGuard guard{s_addInProgress};
    auto self = shared_from_this();

    if (_s.step && _s.step->state() == TicketPanelStep::stepTwo) {
        notice(ToastType::info, QStringLiteral("ticketPanel.cannotAddProductsInPayment"));
        co_return;
    }
    if (_s.shift && _s.shift->state() && _s.shift->state()->zReportFiled) {
        if (mounted()) _s.ui->zReportBlocked();
        co_return;
    }
    // No ticket to add to and none may be opened: said at the tap, before any sheet opens.
    if (!(_s.tickets->state().currentTicket && _s.tickets->isCurrentTicketEditable())) {
        // Asked only when there is no editable ticket, since an add to an existing one opens
        // nothing. Without a refusal the flow goes on, and _ensureTicket creates the ticket later.
        if (const std::optional<SaleRefusal> refusal = _s.tickets->openingRefusal()) {
            if (mounted() && _s.ui) _s.ui->refused(*refusal);
            co_return;
        }
    }
    // Tested before the modifiers, so a weighed product with a required modifier group gets the
    // weight dialog only.
    if (product.isWeightGoods) {
        // The dialog's callback holds the flow weakly and so does not prolong its life. On
        // confirmation lock() revives it for the call, and the started coroutine then takes its
        // own shared pointer.
        std::weak_ptr<ProductAddFlow> weak = self;
        ProductAddUi::OnWeight onWeight = [weak, product](double kilograms) {
            if (auto flow = weak.lock())
                startDetached(flow->_addWeightProductToTicket(product, kilograms), QStringLiteral("add weighed product"));
        };
        auto dialog = _s.ui->weightDialog(product, std::move(onWeight));
        co_await std::move(dialog);
        co_return;
    }
    if (needsModifiersDialog(product)) {
        std::weak_ptr<ProductAddFlow> weak = self;
        ProductAddUi::OnModifiers onModifiers = [weak, product](int quantity, const QList<SelectedModifier>& modifiers) {
            if (auto flow = weak.lock())
                startDetached(flow->_addProductToTicket(product, quantity, modifiers), QStringLiteral("add product"));
        };
        auto dialog = _s.ui->modifiersDialog(product, std::move(onModifiers));
        co_await std::move(dialog);
        co_return;
    }
    // Neither weighed nor in need of a choice: one piece, no modifiers, awaited here so that the
    // in-progress flag stays set until the line is added.
    auto adding = _addProductToTicket(std::move(product), 1, QList<SelectedModifier>{});
    co_await std::move(adding);
}

// Two or more types open the dialog; a single one is taken without asking. An empty result means
// either that nothing is offered or that the cashier cancelled, and _ensureTicket stops quietly on
// both.
QCoro::Task<std::optional<TicketType>> ProductAddFlow::_chooseType() {
    const QList<TicketType> offered = offeredTicketTypes(_s.institution ? _s.institution->state() : std::nullopt);
    if (offered.isEmpty()) co_return std::nullopt;
    if (offered.size() == 1) co_return offered.first();
    auto chosen = _s.ui->ticketTypeDialog(offered);
    std::optional<TicketType> type = co_await std::move(chosen);
    co_return type;
}

// Works in a fixed order: existing ticket, refusal, type, table, creation. The ticket and the
// refusal are looked at again although _handleAddProduct has done so, because a weight or
// modifiers dialog may have been open in between.
QCoro::Task<bool> ProductAddFlow::_ensureTicket(bool clearClient) {
    auto self = shared_from_this();
    // A closed ticket counts as none.
    if (_s.tickets->state().currentTicket && _s.tickets->isCurrentTicketEditable()) co_return true;
    // A role that may not open tickets, or no open shift, is told so before any choice.
    if (const std::optional<SaleRefusal> refusal = _s.tickets->openingRefusal()) {
        if (mounted() && _s.ui) _s.ui->refused(*refusal);
        co_return false;
    }

    auto choosing = _chooseType();
    const std::optional<TicketType> type = co_await std::move(choosing);
    if (!type) co_return false;
    std::optional<qint64> tableId;
    // Only a dine-in ticket asks for a table. An empty answer stops the flow, while a number below
    // 1 goes on without a table: 7 gives tableId 7, 0 leaves tableId empty.
    if (*type == TicketType::IN_THE_INSTITUTION && _s.tables) {
        auto sheet = _s.tables->show(_s.host.data(), true);
        const std::optional<qint64> table = co_await std::move(sheet);
        if (!table) co_return false;
        if (*table >= 1) tableId = table;
    }
    const QString number = TicketUtils::generateUniqueTicketNumber();
    // Comes after the type and table choices, so cancelling either of them leaves the selected
    // client as it was.
    if (clearClient && _s.clients) _s.clients->clearSelectedClient();
    auto creation = _s.tickets->createSimpleTicket(number, toWire(*type), tableId);
    const std::optional<TicketModel> ticket = co_await std::move(creation);
    if (!ticket) {
        // A refusal carries its own reason and is shown through the ui; any other failure gets the
        // general error text.
        if (const std::optional<SaleRefusal> refusal = _s.tickets->lastRefusal()) {
            if (mounted() && _s.ui) _s.ui->refused(*refusal);
        } else {
            notice(ToastType::error, QStringLiteral("ticket.errorCreating"));
        }
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> ProductAddFlow::_addProductToTicket(ProductModel product, int quantity,
                                                      QList<SelectedModifier> modifiers) {
    auto self = shared_from_this();
    // Passing true drops the client selected earlier, but only if a new ticket is really created;
    // an editable ticket returns before that step.
    auto ensuring = _ensureTicket(true);
    if (!co_await std::move(ensuring)) co_return;

    TicketLineOptions options;
    options.workShop = product.workShop;
    options.hasModifiers = !modifiers.isEmpty();
    // Priced after the ticket is ensured, because the type and table dialogs may have taken a
    // while.
    const double price = _ticketLinePrice(product);
    auto adding = _s.tickets->addProductToCurrentTicket(integerOf(product.id).value_or(0), quantity, product.name,
                                                        price, options);
    const std::optional<QString> uuid = co_await std::move(adding);
    if (!uuid) {
        notice(ToastType::error, QStringLiteral("products.errorAdding"));
        co_return;
    }
    // The modifiers go in a second call, as they need the uuid of the line that was just added.
    if (modifiers.isEmpty()) co_return;
    QList<ModifierPayload> payloads;
    for (const SelectedModifier& modifier : modifiers) {
        ModifierPayload payload;
        payload.modifierId = integerOf(modifier.modifierId).value_or(0);
        payload.title = modifier.modifierName;
        payload.price = modifier.price;
        payload.quantity = modifier.quantity;
        payloads << payload;
    }
    auto attaching = _s.tickets->addModifiersToProduct(payloads, *uuid);
    // The product line stays on the ticket when this fails, hence a warning and not an error.
    if (!co_await std::move(attaching)) notice(ToastType::warning, QStringLiteral("modifiers.errorAdding"));
}

QCoro::Task<void> ProductAddFlow::_addWeightProductToTicket(ProductModel product, double kilograms) {
    auto self = shared_from_this();
    // The customer chosen before stays with a weighed product.
    auto ensuring = _ensureTicket(false);
    if (!co_await std::move(ensuring)) co_return;

    TicketLineOptions options;
    options.workShop = product.workShop;
    options.hasModifiers = false;
    options.isWeightGoods = true;
    options.amountType = QStringLiteral("gr");
    const double price = _ticketLinePrice(product);
    // The quantity argument carries the weight converted by gramsFromKilograms, not a count of
    // pieces; isWeightGoods and amountType "gr" mark the line accordingly.
    auto adding = _s.tickets->addProductToCurrentTicket(integerOf(product.id).value_or(0),
                                                        gramsFromKilograms(kilograms), product.name, price, options);
    const std::optional<QString> uuid = co_await std::move(adding);
    if (!uuid) notice(ToastType::error, QStringLiteral("products.errorAdding"));
}

// The sources are plain pointers into the container, so the container must outlive the flow. The
// host is held by a QPointer and may go first.
std::shared_ptr<ProductAddFlow> makeProductAddFlow(state::ProviderContainer& container, QQuickItem* host) {
    ProductAddFlow::Sources sources;
    sources.tickets = &container.read(ticketProvider);
    sources.clients = &container.read(clientProvider);
    sources.step = &container.read(ticketPanelStepProvider);
    sources.shift = &container.read(currentShiftProvider);
    sources.institution = &container.read(currentInstitutionProvider);
    sources.promotions = &container.read(promotionsProvider);
    sources.tables = &container.read(tableSelectionProvider);
    // Must follow the assignment of sources.institution, which is handed on so that an open type
    // dialog can follow the institution's flags.
    sources.ui = makeScreenProductAddUi(host, sources.institution, &container.read(openShiftOpenerProvider));
    sources.host = host;
    auto flow = std::make_shared<ProductAddFlow>(std::move(sources));
    // From here on the flow counts as mounted only while the host exists, so its notices stop with
    // the screen.
    flow->requireHost();
    return flow;
}

}  // namespace quenla
