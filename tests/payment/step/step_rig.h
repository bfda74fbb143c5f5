/*
 * Replaces the providers the payment step reads with holders that a test changes directly. The
 * StepRig constructor builds the ticket notifier, installs the overrides and drains the event
 * loop; open, signIn and bonusProgramme then push new state through the same holders. Two sessions
 * stand side by side: the step's starts empty and is set by signIn, while the ticket notifier's
 * starts as a selling one that signIn leaves alone. The free functions build the plain models
 * those calls take.
 */
#pragma once

// The payment step's model over its real state holders, fed by hand: the ticket store with one
// open ticket, the payment methods, the session (role and fiscal register), the customer holder
// and the bonus programme. No back office and no terminal unless a test adds one.

#include "data/datasources/remote/payment_method_remote_data_source.h"
#include "presentation/providers/client_provider.h"
#include "presentation/providers/loyalty_provider.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/payment/payment_methods_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/session_source_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/ticket_panel/payment_step_model.h"
#include "support/fake_clock.h"
#include "support/open_shift.h"

#include <QCoreApplication>

#include <memory>

namespace quenla::test {

// Answers with the list it holds.
class FixedMethods final : public PaymentMethodRemoteDataSource {
public:
    QList<PaymentMethod> methods;
    // Each call hands out its own copy, so a test can replace `methods` between steps and the next
    // call answers with the new list.
    QCoro::Task<QList<PaymentMethod>> getPaymentMethods() override {
        QList<PaymentMethod> copy = methods;
        co_return copy;
    }
};

// The display name is the code in capitals: "card" is shown as "CARD", and an empty code gives an
// empty name.
inline PaymentMethod method(const char* code, FiscalForm form, bool terminal = false) {
    return {QString::fromLatin1(code), QString::fromLatin1(code).toUpper(), form, terminal};
}

// A ticket of one guest whose one line costs `total` (in kopecks).
inline TicketModel ticketOf(qint64 totalKopecks, const QString& number = QStringLiteral("T-1")) {
    TicketProductModel line;
    line.uuid = QStringLiteral("line-1");
    line.productId = 111;
    line.title = QStringLiteral("Tea");
    line.price = double(totalKopecks) / 100.0;
    line.quantity = 1;
    TicketGuestModel guest;
    guest.uuid = QStringLiteral("guest-1");
    guest.products = {line};
    TicketModel ticket;
    // The uuid follows from the number, so "42" gives "ticket-42". A second call with the same
    // number and another total stands for the same ticket with its price changed.
    ticket.uuid = QStringLiteral("ticket-") + number;
    ticket.number = number;
    ticket.guests = {guest};
    return ticket;
}

// The limit is in percent: 20 leaves the quick 20 button and hides the 50 one. Manual discount is
// granted here even with no limit, so a test of a role without it must clear the flag afterwards.
inline StaffRole roleWithLimit(std::optional<double> limit, bool owner = false) {
    StaffRole role;
    role.isOwner = owner;
    role.manualDiscount = true;
    role.manualDiscountMax = limit;
    return role;
}

inline LegalEntity fiscalEntity(bool active = true, bool fiscal = true, bool key = true) {
    LegalEntity e;
    e.id = 1;
    e.name = QStringLiteral("Shop LLC");
    e.active = active;
    e.isFiscal = fiscal;
    if (key) e.cashier = LegalEntityCashier{5};
    return e;
}

inline BonusSettings bonusSettings(double currencyPerPoints, double maxRedeemPercent) {
    BonusSettings s;
    s.currencyPerPoints = currencyPerPoints;
    s.maxRedeemPercent = maxRedeemPercent;
    s.isActive = true;
    return s;
}

// A cashier's session, with every right but the owner's.
inline SessionContext cashier() {
    SessionContext session;
    session.user.role = test::cashierRole();
    return session;
}

struct StepRig {
    FakeClock clock;
    state::ProviderContainer container;
    std::shared_ptr<state::ValueNotifier<std::optional<SessionContext>>> session =
        std::make_shared<state::ValueNotifier<std::optional<SessionContext>>>(std::nullopt);
    std::shared_ptr<FixedMethods> source = std::make_shared<FixedMethods>();
    std::shared_ptr<InMemoryClientHolder> clients = std::make_shared<InMemoryClientHolder>();
    // Counts the logouts, as the auth service tells them.
    state::ValueNotifier<int> logouts{0};
    // What the ticket store's guard reads: a session that sells, whatever the step's session.
    std::shared_ptr<state::ValueNotifier<std::optional<SessionContext>>> storeSession =
        std::make_shared<state::ValueNotifier<std::optional<SessionContext>>>(test::selling(cashier()));
    std::shared_ptr<TicketNotifier> tickets;
    std::shared_ptr<state::ValueNotifier<std::optional<BonusSettings>>> settingsSource =
        std::make_shared<state::ValueNotifier<std::optional<BonusSettings>>>(std::nullopt);
    std::shared_ptr<state::ValueNotifier<bool>> activeSource = std::make_shared<state::ValueNotifier<bool>>(false);

    explicit StepRig(QList<PaymentMethod> offered = {method("cash", FiscalForm::cash), method("card", FiscalForm::card, true)}) {
        source->methods = std::move(offered);
        TicketNotifier::Sources sources;
        // Raw pointers: the notifier shares no ownership, so the rig must keep these same objects
        // alive while it is in use.
        sources.clients = clients.get();
        sources.session = storeSession.get();
        // Raising `logouts` is what fires the listener. The lambda captures `this`, so the rig
        // must stay at its address.
        sources.onLoggedOut = [this](std::function<void()> listener) {
            return logouts.listen([listener = std::move(listener)](const int&, const int&) { listener(); });
        };
        tickets = std::make_shared<TicketNotifier>(std::move(sources));
        // Both providers get the same holder, so one signIn changes them together.
        container.overrideWith<SessionSource>(sessionSourceProvider, session);
        container.overrideWith<SessionPart<SessionContext>>(currentSessionProvider, session);
        container.overrideWith<PaymentMethodRemoteDataSource>(paymentMethodDataSourceProvider, source);
        container.overrideWith(clientProvider, std::static_pointer_cast<ClientHolder>(clients));
        container.overrideWith(ticketProvider, tickets);
        // The lambdas below bind to the objects, not to these local names, so they stay valid
        // after the constructor. Change the values with set; a new pointer in settingsSource would
        // go unnoticed.
        auto& settings = *settingsSource;
        auto& active = *activeSource;
        container.overrideWith(loyaltySettingsProvider,
                               std::make_shared<state::DerivedNotifier<std::optional<BonusSettings>>>(
                                   [&settings] { return settings.state(); }, settings));
        container.overrideWith(isBonusSystemActiveProvider, std::make_shared<state::DerivedNotifier<bool>>(
                                                                [&active] { return active.state(); }, active));
        settle();
    }

    // Makes up to ten short passes, since handling one event may queue another. It does not wait
    // for later timers or replies; those need a wait on a condition.
    static void settle() {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }

    void open(const TicketModel& ticket) {
        QCoro::Task<void> selecting = tickets->selectTicket(ticket);
        (void)selecting;
        settle();
    }
    // A session whose user has `role`, on a register that is fiscal or not.
    void signIn(const StaffRole& role, bool fiscalRegister = false, std::optional<QList<LegalEntity>> entities = std::nullopt) {
        SessionContext s;
        s.user.role = role;
        s.cashRegister.isFiscal = fiscalRegister;
        // An omitted list stays nullopt, which differs from an empty list.
        s.legalEntities = std::move(entities);
        session->set(test::selling(s));
        settle();
    }
    // Settings change before the active flag, so a listener may briefly see new settings with the
    // old flag. Unlike open and signIn, it does not settle.
    void bonusProgramme(std::optional<BonusSettings> settings, bool active = true) {
        settingsSource->set(std::move(settings));
        activeSource->set(active);
    }
};

}  // namespace quenla::test
