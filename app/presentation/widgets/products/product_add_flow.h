#pragma once

#include "data/models/auth_model.h"
#include "data/models/product_model.h"
#include "data/models/session_context.h"
#include "data/models/ticket_enums.h"
#include "presentation/providers/table_selection_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/providers/ticket_panel_step_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/products/selected_modifier.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// The types the institution serves, in order; no institution or a missing flag allows the type.
QList<TicketType> offeredTicketTypes(const std::optional<SessionInstitution>& institution);

// True when the product has a required modifier group (required, or at least one to choose).
bool needsModifiersDialog(const ProductModel& product);

// The dialogs and notices of the add flow; the screens' own by default, scripted in tests.
class ProductAddUi {
public:
    using OnWeight = std::function<void(double kilograms)>;
    using OnModifiers = std::function<void(int quantity, const QList<SelectedModifier>& modifiers)>;

    virtual ~ProductAddUi() = default;
    // Each completes when its dialog has closed; a confirmation runs its action afterwards.
    [[nodiscard]] virtual QCoro::Task<void> weightDialog(ProductModel product, OnWeight onConfirm) = 0;
    [[nodiscard]] virtual QCoro::Task<void> modifiersDialog(ProductModel product, OnModifiers onConfirm) = 0;
    // Two or more types to choose from; none when the cashier cancels.
    [[nodiscard]] virtual QCoro::Task<std::optional<TicketType>> ticketTypeDialog(QList<TicketType> offered) = 0;
    // "The shift's Z report is filed": shown, not awaited.
    virtual void zReportBlocked() = 0;
    // A notice with the text of a message key.
    virtual void notice(ToastType type, const QString& key) = 0;
    // Why no ticket was opened: the refusal's notice by default.
    virtual void refused(const SaleRefusal& refusal) { notice(ToastType::error, refusal.key); }
};

// The one way a product gets onto the open ticket from the catalogue: a tapped tile, a scanned
// code, a suggestion. One flow at a time in the whole process; a flow that finds another
// running does nothing. Always held by a shared pointer: an add started by a dialog's
// confirmation keeps the flow alive.
class ProductAddFlow : public std::enable_shared_from_this<ProductAddFlow> {
public:
    struct Sources {
        TicketNotifier* tickets = nullptr;
        ClientHolder* clients = nullptr;
        state::StateNotifier<TicketPanelStep>* step = nullptr;
        state::StateNotifier<std::optional<Shift>>* shift = nullptr;
        state::StateNotifier<std::optional<SessionInstitution>>* institution = nullptr;
        state::StateNotifier<QList<Promotion>>* promotions = nullptr;
        TableSelection* tables = nullptr;
        std::shared_ptr<ProductAddUi> ui;
        // The screen that started the flow: no notice once it is gone.
        QPointer<QQuickItem> host;
    };

    explicit ProductAddFlow(Sources sources) : _s(std::move(sources)) {}

    // The add flow of one product, as a tap on its tile runs it (availability is the caller's).
    [[nodiscard]] QCoro::Task<void> addProductAsTile(ProductModel product);

    // Set while a flow runs anywhere in the process.
    static bool addInProgress() { return s_addInProgress; }

    // The price a new line of the product gets now.
    double _ticketLinePrice(const ProductModel& product) const;

private:
    QCoro::Task<void> _handleAddProduct(ProductModel product);
    QCoro::Task<void> _addProductToTicket(ProductModel product, int quantity, QList<SelectedModifier> modifiers);
    QCoro::Task<void> _addWeightProductToTicket(ProductModel product, double kilograms);
    // Makes sure an editable ticket is current, creating one when needed; false: stop.
    QCoro::Task<bool> _ensureTicket(bool clearClient);
    QCoro::Task<std::optional<TicketType>> _chooseType();
    bool mounted() const { return !_s.host.isNull() || !_needsHost; }
    void notice(ToastType type, const QString& key) const;

    Sources _s;
    bool _needsHost = false;
    static inline bool s_addInProgress = false;

public:
    // Tests run the flow without a screen; a flow made for a screen sets this.
    void requireHost() { _needsHost = true; }
};

// The flow over `appContainer()` for a screen, with the screens' own dialogs over `host`.
std::shared_ptr<ProductAddFlow> makeProductAddFlow(state::ProviderContainer& container, QQuickItem* host);

}  // namespace quenla
