/*
 * Puts the add flow's questions and notices on screen. ScreenProductAddUi opens the weight,
 * modifiers and type sheets over a host item and adapts their confirmations to the callbacks the
 * flow expects. For the type sheet it prepares a TicketTypeDialogController, which lists the
 * offered types, follows the institution while open and keeps the choice until the sheet ends.
 * chooseTicketType offers the same type choice without an add flow.
 */
#include "presentation/widgets/products/product_add_ui.h"

#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "domain/tickets/ticket_type_name.h"
#include "presentation/widgets/common/sale_refusal_notice.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/products/modifiers_modal_controller.h"
#include "presentation/widgets/products/weight_product_modal_controller.h"

#include <QPointer>
#include <QVariantMap>

namespace quenla {

void TicketTypeDialogController::setOffered(const QList<TicketType>& offered) {
    _offered = offered;
    emit optionsChanged();
}

// The title shares the optionsChanged signal with the rows, so this one emit refreshes both.
void TicketTypeDialogController::setTexts(TicketTypeTexts texts) {
    _texts = std::move(texts);
    emit optionsChanged();
}

// Differs from the default texts in its keys and tones but keeps the icons: the takeaway row, for
// example, has the tone "positive" here and "warning" by default.
TicketTypeTexts TicketTypeTexts::newTicket() {
    TicketTypeTexts texts;
    texts.title = QStringLiteral("tickets.selectTicketType");
    texts.dineIn = {ticketTypeKey(TicketType::IN_THE_INSTITUTION), QStringLiteral("tickets.dineInDesc"), QStringLiteral("restaurant"),
                    QStringLiteral("info")};
    texts.takeaway = {ticketTypeKey(TicketType::TAKEAWAY), QStringLiteral("tickets.takeawayDesc"),
                      QStringLiteral("shopping_bag"), QStringLiteral("positive")};
    texts.delivery = {ticketTypeKey(TicketType::DELIVERY), QStringLiteral("tickets.deliveryDesc"),
                      QStringLiteral("delivery_dining"), QStringLiteral("purple")};
    return texts;
}

// Rows come out in the order of _offered, so a row's position is the index that choose() expects.
// A type that is neither dine-in nor takeaway gets the delivery row.
QVariantList TicketTypeDialogController::options() const {
    QVariantList list;
    for (TicketType type : _offered) {
        const TicketTypeTexts::Row& row = type == TicketType::IN_THE_INSTITUTION ? _texts.dineIn
                                          : type == TicketType::TAKEAWAY         ? _texts.takeaway
                                                                                 : _texts.delivery;
        list << QVariantMap{{QStringLiteral("title"), row.title},
                            {QStringLiteral("description"), row.description},
                            {QStringLiteral("icon"), row.icon},
                            {QStringLiteral("tone"), row.tone},
                            {QStringLiteral("type"), static_cast<int>(type)}};
    }
    return list;
}

void TicketTypeDialogController::watchInstitution(state::StateNotifier<std::optional<SessionInstitution>>* institution) {
    // Dropping the former subscription first means that a null institution ends the watching and
    // leaves the offered list untouched.
    _institutionWatch = {};
    if (!institution) return;
    // Replaces a list set earlier with the institution's present state, since listen() is used
    // here only for later changes.
    setOffered(offeredTicketTypes(institution->state()));
    _institutionWatch = institution->listen([this](const auto&, const std::optional<SessionInstitution>& next) {
        // Changes that arrive after the dialog has closed are ignored.
        if (!isClosed()) setOffered(offeredTicketTypes(next));
    });
}

void TicketTypeDialogController::choose(int index) {
    // The list can shrink while the dialog is open: if three types become two, a late tap on index
    // 2 is dropped here.
    if (index < 0 || index >= _offered.size()) return;
    if (confirmed() || isClosed()) return;
    // Stored before the confirmation, because the result is read through chosen() when the sheet
    // ends. The confirmed action itself is therefore empty. The check above keeps a second tap
    // from changing the choice.
    _chosen = _offered.at(index);
    confirmWith([] {});
}

namespace {

class ScreenProductAddUi final : public ProductAddUi {
public:
    ScreenProductAddUi(QQuickItem* host, state::StateNotifier<std::optional<SessionInstitution>>* institution,
                       OpenShiftOpener* openShift, TicketTypeTexts texts = {})
        : _host(host), _institution(institution), _openShift(openShift), _texts(std::move(texts)) {}

    QCoro::Task<void> weightDialog(ProductModel product, OnWeight onConfirm) override {
        // The modal reports the product, an amount and a third number; only the amount is passed
        // on, and the flow takes it as kilograms.
        OnWeightConfirm confirm = [onConfirm](const ProductModel&, double amount, double) { onConfirm(amount); };
        auto dialog = showWeightProductModal(_host.data(), std::move(product), std::move(confirm));
        co_await std::move(dialog);
    }

    QCoro::Task<void> modifiersDialog(ProductModel product, OnModifiers onConfirm) override {
        // The modal gives modifiers before quantity and the flow wants them the other way round,
        // so the arguments are swapped here.
        OnModifiersConfirm confirm = [onConfirm](const ProductModel&, const QList<SelectedModifier>& modifiers,
                                                 int quantity) { onConfirm(quantity, modifiers); };
        auto dialog = showModifiersModal(_host.data(), std::move(product), std::move(confirm));
        co_await std::move(dialog);
    }

    QCoro::Task<std::optional<TicketType>> ticketTypeDialog(QList<TicketType> offered) override {
        // The choice is kept by the hand-over, which runs after the dialog has closed.
        auto chosen = std::make_shared<std::optional<TicketType>>();
        auto* institution = _institution;
        // Captures by reference, which holds because the locals live in the coroutine frame until
        // the dialog has been awaited.
        const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
            auto* controller = qobject_cast<TicketTypeDialogController*>(&c);
            if (!controller) return;
            controller->setTexts(_texts);
            // Set before the watch starts: without an institution this list stays, with one
            // watchInstitution replaces it at once by the current flags.
            controller->setOffered(offered);
            controller->watchInstitution(institution);
            QObject::connect(controller, &ChoiceSheetController::ended, controller,
                             [controller, chosen] { *chosen = controller->chosen(); });
        };
        auto dialog = showChoiceSheet(_host.data(), QStringLiteral("TicketTypeDialog.qml"), prepare);
        co_await std::move(dialog);
        co_return *chosen;
    }

    void zReportBlocked() override {
        auto dialog = showChoiceSheet(_host.data(), QStringLiteral("ActionBlockedDialog.qml"), {});
        // Started detached because the interface method is not a coroutine; the caller goes on
        // while the dialog is still open.
        startDetached(std::move(dialog), QStringLiteral("Z report notice"));
    }

    void notice(ToastType type, const QString& key) override { ToastNotification::show(translate(key), type); }
    // Overrides the plain error toast of the base class and passes the shift opener and the host
    // along with the refusal.
    void refused(const SaleRefusal& refusal) override { saySaleRefusal(refusal, _openShift, _host); }

private:
    QPointer<QQuickItem> _host;
    state::StateNotifier<std::optional<SessionInstitution>>* _institution = nullptr;
    OpenShiftOpener* _openShift = nullptr;
    TicketTypeTexts _texts;
};

}  // namespace

std::shared_ptr<ProductAddUi> makeScreenProductAddUi(QQuickItem* host,
                                                    state::StateNotifier<std::optional<SessionInstitution>>* institution,
                                                    OpenShiftOpener* openShift) {
    return std::make_shared<ScreenProductAddUi>(host, institution, openShift);
}

QCoro::Task<std::optional<TicketType>> chooseTicketType(QQuickItem* host,
                                                        state::StateNotifier<std::optional<SessionInstitution>>* institution,
                                                        TicketTypeTexts texts) {
    // Without an institution all three types are offered, so the dialog opens. The dialog is
    // skipped for an empty list or a single type, the same rule as in ProductAddFlow::_chooseType.
    const QList<TicketType> offered = offeredTicketTypes(institution ? institution->state() : std::nullopt);
    if (offered.isEmpty()) co_return std::nullopt;
    if (offered.size() == 1) co_return offered.first();
    // A local is enough: it lives in this coroutine's frame for as long as the dialog is awaited.
    // No shift opener is needed, as only the type dialog is used.
    ScreenProductAddUi ui(host, institution, nullptr, std::move(texts));
    auto chosen = ui.ticketTypeDialog(offered);
    std::optional<TicketType> type = co_await std::move(chosen);
    co_return type;
}

}  // namespace quenla
