/*
 * Works out what a ticket costs at the payment step and takes the money for it. Most inputs end in
 * recompute(), which reads the providers afresh, settles the method and the bonus points, and then
 * derives the amount and tells the view. pay() starts a detached coroutine: payment() guards the
 * run, while run() copies the sale, asks its checks, holds a certificate or charges the card, and
 * hands the result to the completion callback. Money taken for a ticket is recorded in the payment
 * memo, which the method choice, the discounts and later attempts all consult, so a retry carries
 * that money instead of taking it again.
 */
#include "presentation/widgets/ticket_panel/payment_step_model.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/money_input.h"
#include "domain/access/staff_permissions.h"
#include "domain/fiscal/fiscal_status.h"
#include "domain/payment/payment_lines.h"
#include "domain/usecases/tickets/ticket_use_cases.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/loyalty_provider.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/payment/payment_methods_provider.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/providers/ticket_panel_openers.h"
#include "presentation/widgets/auth/pin_confirmation_dialog.h"
#include "presentation/widgets/common/sale_refusal_notice.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/certificate_dialog_controller.h"
#include "presentation/widgets/ticket_panel/kitchen_owed.h"
#include "services/currency/currency_service.h"
#include "services/terminals/one_shot_signal.h"
#include "services/terminals/terminal_amount.h"

#include <QCoroSignal>

#include <algorithm>
#include <utility>
#include <cmath>
#include <tuple>

namespace quenla {

using money::Kopecks;

namespace {

const Logger kPaymentStepLog(QStringLiteral("PaymentStep"));
const QString kCertificate = QStringLiteral("certificate");

// The view gets these names through methods(). There is no default label, so a compiler can warn
// when a form is added; FiscalForm::none leaves the switch for the shared return.
QString formName(FiscalForm form) {
    switch (form) {
    case FiscalForm::cash: return QStringLiteral("cash");
    case FiscalForm::card: return QStringLiteral("card");
    case FiscalForm::none: break;
    }
    return QStringLiteral("none");
}

// An amount that has no kopeck value counts as zero, so callers have a figure to calculate with
// and need no error path.
Kopecks kopecksOf(double amount) { return Kopecks::fromAmount(amount).value_or(Kopecks{}); }

QString moneyText(Kopecks amount) { return toCurrency(amount.amount()); }

// Hands the payment to the panel; a completed ticket's charges are forgotten once the back
// office holds its completion (one kept for the replay forgets them when it lands).
QCoro::Task<bool> completeSale(PaymentStepModel::OnComplete onComplete, PaymentCompletion completion, PaymentMemo* memo,
                               TicketNotifier* tickets, QString ticketUuid, QString ticketNumber) {
    // Returning false leaves the memo as it is, so money already taken for the ticket is still
    // known at the next attempt.
    if (!onComplete) {
        kPaymentStepLog.warning(QStringLiteral("No completion is wired: the payment ends here"));
        co_return false;
    }
    // The uuid passed by the caller replaces whatever the completion carried, so the callback and
    // the memo below speak of the same ticket.
    completion.ticketUuid = ticketUuid;
    QCoro::Task<bool> completing = onComplete(std::move(completion));
    const bool completed = co_await std::move(completing);
    // A completion that failed keeps its charges, which lets a retry go on with the same money.
    // Without a ticket store nothing can be owed, and the memo is cleared as soon as the
    // completion succeeds.
    if (completed && memo && !(tickets && tickets->completionOwed(ticketUuid))) memo->forget(ticketUuid, ticketNumber);
    co_return completed;
}

// Runs completeSale() and signals its end whether it succeeded, failed or threw. After an approved
// charge run() waits for this signal, so an exception that skipped it would leave the payment
// running for good; that is why the exception is held, the signal given, and only then the
// exception thrown on.
QCoro::Task<void> completeThenSignal(PaymentStepModel::OnComplete onComplete, PaymentCompletion completion,
                                     PaymentMemo* memo, TicketNotifier* tickets, QString ticketUuid,
                                     QString ticketNumber, std::shared_ptr<OneShotSignal> finished) {
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> completing = completeSale(std::move(onComplete), std::move(completion), memo, std::move(tickets),
                                                    std::move(ticketUuid), std::move(ticketNumber));
        co_await std::move(completing);
    } catch (...) {
        failure = std::current_exception();
    }
    finished->complete();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

// Puts the completion into the parameters the ticket store takes and asks completionCheck() about
// them. run() calls it before any hold or charge, so a sale that would be refused costs the
// customer nothing. An empty result means no objection.
std::optional<Failure> completionRefusal(const PaymentCompletion& completion, const TicketModel& ticket) {
    CompleteTicketParams params;
    params.ticketId = ticket.uuid;
    // As the panel sends it: a ticket without a type is a takeaway.
    params.ticketType = toWire(ticket.type.value_or(TicketType::TAKEAWAY));
    params.payType = completion.payType;
    params.isFiscal = completion.fiscal;
    // An empty list stays unset instead of being sent as a list without lines; a payment that is
    // not split is described by its pay type alone.
    if (!completion.payments.isEmpty()) params.payments = completion.payments;
    params.discountPercent = completion.discountPercent;
    return completionCheck(params);
}

// ---- split rows ----

QVariant SplitRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Row& row = _rows.at(size_t(index.row()));
    switch (role) {
    case CodeRole: return row.code;
    case AmountTextRole: return row.amountText;
    case MethodIndexRole: {
        // The index is the position of the row's code in the split methods. A code missing from
        // them reads as 0, the same first method that splitLines() pays such a row with.
        for (int i = 0; i < _methods.size(); ++i)
            if (_methods.at(i).code == row.code) return i;
        return 0;
    }
    default: return {};
    }
}

QHash<int, QByteArray> SplitRowsModel::roleNames() const {
    return {{CodeRole, "code"}, {AmountTextRole, "amountText"}, {MethodIndexRole, "methodIndex"}};
}

void SplitRowsModel::append(Row row) {
    // The new row's position is taken before the insert, because beginInsertRows() has to announce
    // it while the model still has its old size.
    const int at = rowCount();
    beginInsertRows({}, at, at);
    _rows.push_back(std::move(row));
    endInsertRows();
}

void SplitRowsModel::removeAt(int row) {
    // A row outside the model is ignored, so a late call from the view for a row already removed
    // changes nothing.
    if (row < 0 || row >= rowCount()) return;
    beginRemoveRows({}, row, row);
    _rows.erase(_rows.begin() + row);
    endRemoveRows();
}

void SplitRowsModel::clear() {
    // An already empty model is not reset, which spares attached views a needless rebuild.
    if (_rows.empty()) return;
    beginResetModel();
    _rows.clear();
    endResetModel();
}

void SplitRowsModel::setCode(int row, const QString& code) {
    // Setting the code a row already has emits nothing, so a control that writes back the value it
    // was just given does not start another round of updates.
    if (row < 0 || row >= rowCount() || _rows.at(size_t(row)).code == code) return;
    _rows.at(size_t(row)).code = code;
    // Both roles are announced because the method index is derived from the code.
    emit dataChanged(index(row), index(row), {CodeRole, MethodIndexRole});
}

void SplitRowsModel::setAmountText(int row, const QString& text) {
    if (row < 0 || row >= rowCount() || _rows.at(size_t(row)).amountText == text) return;
    _rows.at(size_t(row)).amountText = text;
    emit dataChanged(index(row), index(row), {AmountTextRole});
}

void SplitRowsModel::setMethods(const QList<PaymentMethod>& methods) {
    if (methods == _methods) return;
    _methods = methods;
    // The codes stay, but their positions in the new list may differ, so the index of every row is
    // announced. With no rows there is no valid range to announce.
    if (!_rows.empty()) emit dataChanged(index(0), index(rowCount() - 1), {MethodIndexRole});
}

// ---- the step ----

PaymentStepModel::PaymentStepModel(QObject* parent) : PaymentStepModel(appContainer(), parent) {}

PaymentStepModel::PaymentStepModel(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    _tickets = readOrNone(container, ticketProvider, kPaymentStepLog);
    _methodsHolder = readOrNone(container, paymentMethodsProvider, kPaymentStepLog);
    _clients = readOrNone(container, clientProvider, kPaymentStepLog);
    _session = readOrNone(container, currentSessionProvider, kPaymentStepLog);
    _printers = readOrNone(container, printerProvider, kPaymentStepLog);
    _bonusActiveHolder = readOrNone(container, isBonusSystemActiveProvider, kPaymentStepLog);
    _settingsHolder = readOrNone(container, loyaltySettingsProvider, kPaymentStepLog);
    _paidOnline = readOrNone(container, paidOnlineTicketsProvider, kPaymentStepLog);
    // A provider that was found calls recompute() on each change. One that was not found is a null
    // pointer: it gets no subscription, and readProviders() puts a default in its place.
    auto watch = [this](auto* notifier) {
        if (notifier)
            _watches.push_back(std::make_unique<state::Subscription>(
                notifier->listen([this](const auto&, const auto&) { guardEntry("PaymentStep::watch", [&] { recompute(); }); })));
    };
    watch(_tickets);
    watch(_methodsHolder);
    watch(_clients);
    watch(_session);
    watch(_printers);
    watch(_bonusActiveHolder);
    watch(_settingsHolder);
    watch(_paidOnline);
    _memo = readOrNone(container, paymentMemoProvider, kPaymentStepLog);
    // A run that starts or ends changes only what processing() answers, and that reads the memo
    // directly, so telling the view is enough.
    if (_memo)
        _watches.push_back(std::make_unique<state::Subscription>(
            _memo->onRunsChanged([this] { guardEntry("PaymentStep::runs", [&] { emit changed(); }); })));
    // A card purchase on its way limits the methods that may be chosen, so this needs the full
    // recompute() and not just a signal.
    if (_memo)
        _watches.push_back(std::make_unique<state::Subscription>(
            _memo->onCardsOnTheirWayChanged([this] { guardEntry("PaymentStep::cardsOnTheirWay", [&] { recompute(); }); })));
    recompute();
}

PaymentStepModel::~PaymentStepModel() {
    *_alive = false;
    // The subscriptions capture this object, so they are dropped before its other members go.
    // Coroutines still waiting hold a weak pointer to _alive and test whether it has expired
    // before they touch a member again.
    _watches.clear();
}

void PaymentStepModel::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit hostChanged();
}

// Copies what the step needs out of the providers, so one recompute() works on one picture of
// them. Each value gets a default when its provider or its state is absent, so nothing of an
// earlier session or ticket stays behind.
void PaymentStepModel::readProviders() {
    _ticket = _tickets ? _tickets->state().currentTicket : std::nullopt;

    _offered = _methodsHolder ? _methodsHolder->methodsOrFallback() : PaymentMethod::fallbacks();
    // An empty list gets the fallbacks too, since effectiveMethod() turns to the first offered
    // method when the chosen code matches none.
    if (_offered.isEmpty()) _offered = PaymentMethod::fallbacks();

    _client = _clients ? selectedPaymentClient(*_clients) : std::nullopt;

    const std::optional<SessionContext> session = _session ? _session->state() : std::nullopt;
    _roleLimit = manualDiscountLimit(session ? std::optional<StaffRole>(session->user.role) : std::nullopt);
    _fiscalShift = false;
    _nonFiscalReason = std::nullopt;
    if (session) {
        const QList<LegalEntity> entities = session->legalEntities.value_or(QList<LegalEntity>{});
        // A fiscal receipt needs a fiscal register and at least one legal entity that is active,
        // fiscal and has a cashier. A session without a list of entities counts as having none, so
        // the answer is false.
        _fiscalShift = session->cashRegister.isFiscal &&
                       std::any_of(entities.begin(), entities.end(), [](const LegalEntity& e) {
                           return e.active && e.isFiscal && e.cashier.has_value();
                       });
        _nonFiscalReason = nonFiscalReasonOf(session->cashRegister.isFiscal, session->legalEntities);
    }

    _printerDefault = false;
    if (_printers) {
        const PrinterState& p = _printers->state();
        // Printing starts switched on when a printer is connected or any listed device is set to
        // print tickets. printReceipt() uses this only until the cashier makes a choice.
        _printerDefault = p.isConnected() ||
                          std::any_of(p.printers.begin(), p.printers.end(), [](const PosPrinterDevice& d) { return d.printTicket; });
    }

    _bonusActive = _bonusActiveHolder && _bonusActiveHolder->state();
    auto* settings = _settingsHolder;
    // Without loyalty settings there is no rate for points, and bonusSectionShown() then hides the
    // section.
    _currencyPerPoints = std::nullopt;
    _maxRedeemPercent = 0;
    if (settings && settings->state()) {
        _currencyPerPoints = settings->state()->currencyPerPoints;
        _maxRedeemPercent = settings->state()->maxRedeemPercent;
    }
}

// The bonus discount the ticket itself already carries, as distinct from _bonusAmount, the value
// of the points chosen on this step.
Kopecks PaymentStepModel::paidBonus() const { return _ticket ? kopecksOf(_ticket->bonusDiscount) : Kopecks{}; }

// The bonus clamp comes first, so that the amount to pay, the footer and a payment started at
// once all use the same points.
void PaymentStepModel::recompute() {
    // Provider state has to be read first: followTaken() looks at the ticket and the offered
    // methods, and the split methods are filtered from that same list.
    readProviders();
    followTaken();
    _rows.setMethods(splitMethodList());
    // With no ticket the figures go to zero, and the change is still signalled so that the view
    // does not keep the amounts of the last one.
    if (!_ticket) {
        _maxPoints = 0;
        _bonusAmount = {};
        _toPay = {};
        emit changed();
        return;
    }
    const Kopecks total = _ticket->saleFigures(discountPercent()).total;
    const Kopecks paid = paidBonus();
    if (bonusSectionShown()) {
        // The client and the rate can be dereferenced here because bonusSectionShown() has just
        // checked that both are present.
        _maxPoints = maxPointsFor(total, _maxRedeemPercent, *_currencyPerPoints, _client->bonusPoints, paid);
    } else {
        _maxPoints = 0;
    }
    // A locked bonus drops the cashier's choice altogether, so points picked earlier do not come
    // back once the lock is gone.
    if (bonusLocked()) {
        _useBonus = false;
        _pointsChosen = 0;
    }
    // The limit can shrink after the points were picked, for example through a larger discount:
    // 500 points chosen against a new limit of 400 become 400. A limit below zero gives 0.
    if (bonusSectionShown() && _pointsChosen > _maxPoints) _pointsChosen = std::max<qint64>(_maxPoints, 0);
    _bonusAmount = _useBonus && _pointsChosen > 0 && bonusSectionShown() ? pointsValue(_pointsChosen, *_currencyPerPoints)
                                                                         : Kopecks{};
    _toPay = total - bonusApplied();
    // Comes after _toPay is set, since that is the amount the cash field follows, and before
    // changed(), so the view reads both from the same round.
    cashFollowsAmount();
    emit changed();
}

// Money taken for the ticket picks its own method; no other is offered while it stands.
void PaymentStepModel::followTaken() {
    // A method that is still allowed is left alone. Otherwise the first offered method that is
    // allowed takes its place, and if there is none the selection stays as it was.
    if (methodAllowed(effectiveMethod())) return;
    for (const PaymentMethod& m : _offered)
        if (methodAllowed(m)) {
            _selectedCode = m.code;
            break;
        }
    // Split rows cannot name a certificate, because splitMethodList() leaves it out, so a hold
    // ends the split here and its rows go with it.
    if (_splitMode && _ticket && _memo && _memo->certificateHoldOf(_ticket->uuid)) {
        _splitMode = false;
        _rows.clear();
    }
}

bool PaymentStepModel::methodAllowed(const PaymentMethod& method) const {
    if (!_ticket || !_memo) return true;
    // The card is looked at before the certificate. A recorded charge, or a purchase still without
    // a verdict, leaves only terminal methods; a hold alone leaves only the certificate. Without a
    // ticket or a memo nothing is restricted.
    if (_memo->cardChargeOf(_ticket->uuid, _ticket->number) || _memo->cardOnItsWayOf(_ticket->uuid)) return method.usesTerminal;
    if (_memo->certificateHoldOf(_ticket->uuid)) return method.code == kCertificate;
    return true;
}

// Also true while another step has a run of the same ticket in the memo, so this step shows itself
// busy and cannot start a second payment.
bool PaymentStepModel::processing() const { return _processing || (_ticket && _memo && _memo->isRunning(_ticket->uuid)); }

// Picks the one piece of taken money that the notice speaks of and "Mark as settled" acts on. The
// card goes before the certificate: if both stand, the card charge is named first and the hold
// once that is settled. The amount travels with the text, so that what is settled can be checked
// against what was shown.
std::optional<PaymentStepModel::NamedTaken> PaymentStepModel::namedTaken() const {
    if (!_ticket || !_memo) return std::nullopt;
    if (const std::optional<PaymentMemo::CardCharge> card = _memo->cardChargeOf(_ticket->uuid, _ticket->number)) {
        const QString reference = purchaseReference(card->response);
        return NamedTaken{true, card->amount,
                          translate(QStringLiteral("ticketPanel.takenByCard"),
                                    {{QStringLiteral("amount"), moneyText(card->amount)},
                                     {QStringLiteral("reference"), reference.isEmpty() ? QString() : QStringLiteral(" (") + reference + u')'}})};
    }
    if (const std::optional<Kopecks> hold = _memo->certificateHoldOf(_ticket->uuid))
        return NamedTaken{false, *hold,
                          translate(QStringLiteral("ticketPanel.takenByCertificate"), {{QStringLiteral("amount"), moneyText(*hold)}})};
    return std::nullopt;
}

QString PaymentStepModel::takenNotice() const {
    const std::optional<NamedTaken> named = namedTaken();
    return named ? named->text : QString();
}

bool PaymentStepModel::paidOnline() const { return _ticket && _paidOnline && _paidOnline->state().has(*_ticket); }

// An empty result means the payment may go on: nothing was taken, or the current choice uses
// exactly what was taken. Any other case gives the text to show the cashier.
std::optional<QString> PaymentStepModel::takenRefusal() const {
    if (!_ticket || !_memo) return std::nullopt;
    // The card may have been charged: nothing is taken until a person has said whether it was.
    if (const std::optional<PaymentMemo::CardOnItsWay> sent = _memo->cardOnItsWayOf(_ticket->uuid))
        return translate(QStringLiteral("ticketPanel.cardMayBeCharged"), {{QStringLiteral("amount"), moneyText(sent->amount)}});
    if (const std::optional<PaymentMemo::CardCharge> card = _memo->cardChargeOf(_ticket->uuid, _ticket->number)) {
        const bool terminalPays = _splitMode || effectiveMethod().usesTerminal;
        // The comparison is to the kopeck. With 100.00 charged, a terminal part of 100.00 goes on
        // and one of 90.00 gets the notice. In a split only the lines paid on the terminal count.
        if (terminalPays && terminalPart() == card->amount) return std::nullopt;
        return takenNotice();
    }
    if (const std::optional<Kopecks> hold = _memo->certificateHoldOf(_ticket->uuid)) {
        // A hold covers a sale only as a whole, so the certificate must be the single method and
        // the amount to pay must equal the hold.
        if (!_splitMode && effectiveMethod().code == kCertificate && _toPay == *hold) return std::nullopt;
        return takenNotice();
    }
    return std::nullopt;
}

void PaymentStepModel::cashFollowsAmount() {
    // _lastSeen moves only together with the field. A change passed over now, for instance while
    // the cashier is typing, therefore still differs from it at the next recompute().
    if (!cashFieldFollows(_toPay, _lastSeen, _cashFocused)) return;
    _lastSeen = _toPay;
    setCashTextQuietly(twoDecimals(_toPay));
}

// Emits its own signal but does not recompute, because recompute() itself arrives here through
// cashFollowsAmount() and would call itself again.
void PaymentStepModel::setCashTextQuietly(const QString& text) {
    if (_cashText == text) return;
    _cashText = text;
    emit cashTextChanged();
}

// ---- derived values ----

PaymentMethod PaymentStepModel::effectiveMethod() const {
    for (const PaymentMethod& m : _offered)
        if (m.code == _selectedCode) return m;
    return _offered.isEmpty() ? PaymentMethod{} : _offered.first();
}

QVariantList PaymentStepModel::methods() const {
    // The mark follows the effective method and not the raw code, so a method is still shown as
    // selected when the chosen one is no longer offered.
    const QString effective = effectiveMethod().code;
    QVariantList out;
    for (const PaymentMethod& m : _offered)
        out << QVariantMap{{"code", m.code},
                           {"name", m.name},
                           {"form", formName(m.fiscalForm)},
                           {"selected", m.code == effective},
                           {"enabled", methodAllowed(m)}};
    return out;
}

QList<PaymentMethod> PaymentStepModel::splitMethodList() const {
    QList<PaymentMethod> out;
    // A certificate pays a whole ticket and is no part of a split, and methods without a fiscal
    // form are left out as well. If nothing remains the fallbacks are returned, since callers take
    // the first method of this list.
    for (const PaymentMethod& m : _offered)
        if (m.code != kCertificate && m.fiscalForm != FiscalForm::none) out << m;
    return out.isEmpty() ? PaymentMethod::fallbacks() : out;
}

QVariantList PaymentStepModel::splitMethods() const {
    QVariantList out;
    for (const PaymentMethod& m : splitMethodList()) out << QVariantMap{{"code", m.code}, {"name", m.name}};
    return out;
}

// The one percent used for the total, the discount shown and the completion sent, so the three
// cannot drift apart. Without a client the personal discount goes in as zero.
double PaymentStepModel::discountPercent() const {
    return stepDiscount(_client ? _client->personalDiscount : 0.0, _applyClient, _manualOn, _manualPercent, _roleLimit);
}

Kopecks PaymentStepModel::discountAmount() const {
    if (!_ticket) return {};
    return _ticket->saleFigures(discountPercent()).discount;
}

Kopecks PaymentStepModel::cashEntered() const { return kopecksFromField(_cashText); }

Kopecks PaymentStepModel::remaining() const {
    Kopecks rows;
    for (const SplitRowsModel::Row& row : _rows.rows()) rows = rows + kopecksFromField(row.amountText);
    return _toPay - rows;
}

QList<PaymentLine> PaymentStepModel::splitLines() const {
    QList<PaymentLine> out;
    if (!_splitMode) return out;
    const QList<PaymentMethod> methods = splitMethodList();
    for (const SplitRowsModel::Row& row : _rows.rows()) {
        const Kopecks amount = kopecksFromField(row.amountText);
        // A row with no positive amount is not a payment line. Two rows with only one filled
        // therefore count as one line, which canComplete() does not accept.
        if (amount.value <= 0) continue;
        // A code no split method has is shown, and so paid, as the first split method.
        const bool known = std::any_of(methods.begin(), methods.end(), [&](const PaymentMethod& m) { return m.code == row.code; });
        out << PaymentLine{known ? row.code : methods.first().code, amount.amount()};
    }
    return out;
}

Kopecks PaymentStepModel::splitChange() const {
    return kopecksOf(changeOfSplitPayment(splitLines(), splitMethodList(), _toPay.amount()));
}

SplitStatus PaymentStepModel::splitStatusNow() const { return splitStatus(splitChange(), remaining()); }

QString PaymentStepModel::splitStatusAmount() const {
    switch (splitStatusNow()) {
    case SplitStatus::change: return moneyText(splitChange());
    case SplitStatus::remaining: return moneyText(remaining());
    case SplitStatus::excess: return moneyText(Kopecks{} - remaining());
    }
    return {};
}

Kopecks PaymentStepModel::terminalPart() const {
    // The lines carry their amounts as floating-point numbers, so the sum is brought back to whole
    // kopecks. takenRefusal() and run() compare it for equality with the charge on record, where a
    // stray fraction would look like another amount.
    if (_splitMode) return kopecksOf(MoneyInput::roundToKopecks(terminalAmount(splitLines(), _offered)));
    return effectiveMethod().usesTerminal ? _toPay : Kopecks{};
}

bool PaymentStepModel::canComplete() const {
    if (processing() || !_ticket || paidOnline()) return false;
    // A split needs two filled lines that either meet the amount exactly or leave change to hand
    // back. For 100.00, lines of 60.00 and 40.00 pass with nothing remaining; a single line of
    // 100.00 does not.
    if (_splitMode) return splitLines().size() >= 2 && (remaining().value == 0 || splitChange().value > 0);
    // Cash has to reach the amount to pay. The other single methods have no amount field: they
    // take the whole amount, so nothing more is asked of them here.
    if (effectiveMethod().fiscalForm == FiscalForm::cash) return cashEntered() >= _toPay;
    return true;
}

// The printer default applies until the cashier has toggled printing; from then on the choice
// wins, whatever the printers do.
bool PaymentStepModel::printReceipt() const { return _printChoice.value_or(_printerDefault); }

// The rate is part of the condition because recompute() dereferences both the client and the rate
// once this has answered true.
bool PaymentStepModel::bonusSectionShown() const {
    return _client && _client->bonusPoints > 0 && _bonusActive && _currencyPerPoints.has_value();
}

// Unlike bonusSectionShown() this does not ask for a rate: a client's points can be shown even
// when there is no way to turn them into money.
bool PaymentStepModel::clientPointsShown() const { return _client && _client->bonusPoints > 0 && _bonusActive; }

QString PaymentStepModel::clientPercentText() const {
    if (!_client) return {};
    // The percent the step applies: a record outside 0..100 is held to its limit.
    const double p = stepDiscount(_client->personalDiscount, true, false, 0, 0);
    // A whole percent keeps one decimal and others print as they are, so 5 gives "5.0" and 7.5
    // gives "7.5".
    return std::floor(p) == p ? QString::number(p, 'f', 1) : QString::number(p);
}

QVariantList PaymentStepModel::quickPercents() const {
    QVariantList out;
    for (int p : {5, 10, 20, 50})
        if (p <= _roleLimit) out << p;
    return out;
}

QVariantList PaymentStepModel::quickPoints() const {
    // A quarter, a half and all of the points that may be used, with halves rounded up: a limit of
    // 10 gives 3, 5 and 10. The last is the limit itself, so it needs no rounding.
    return {qint64(std::llround(double(_maxPoints) * 0.25)), qint64(std::llround(double(_maxPoints) * 0.5)), _maxPoints};
}

QString PaymentStepModel::cashHint() const { return twoDecimals(_toPay); }
QString PaymentStepModel::currencySymbol() const { return currencyService().symbol(); }
// Exact cash shows a change of zero. A field that reads as zero shows none, even when there is
// nothing to pay.
bool PaymentStepModel::changeShown() const { return cashEntered().value > 0 && cashEntered() >= _toPay; }
QString PaymentStepModel::changeText() const { return moneyText(cashEntered() - _toPay); }
QString PaymentStepModel::subtotalText() const {
    return moneyText(_ticket ? _ticket->saleFigures(discountPercent()).subtotal : Kopecks{});
}
QString PaymentStepModel::discountText() const { return toNegativeCurrency(discountAmount().amount()); }
QString PaymentStepModel::bonusText() const { return toNegativeCurrency(bonusApplied().amount()); }
QString PaymentStepModel::toPayText() const { return moneyText(_toPay); }
QString PaymentStepModel::bonusAmountText() const { return moneyText(_bonusAmount); }

// Gathers the sale as the step stands at this moment. run() calls it once at the start and works
// on that copy, so later changes on the screen do not reach a payment under way.
PaymentCompletion PaymentStepModel::completion(bool cardCharged) const {
    PaymentCompletion out;
    if (_ticket) out.ticketUuid = _ticket->uuid;
    if (_client) {
        out.clientId = _client->id;
        out.clientName = _client->fullName.trimmed();
    }
    out.amount = _toPay;
    out.discountPercent = discountPercent();
    // The cashier's choice counts only with a fiscal shift. A single method must also have a
    // fiscal form; a split needs no such test, since its methods are already chosen by that form.
    out.fiscal = _fiscalChoice && _fiscalShift && (_splitMode || effectiveMethod().fiscalForm != FiscalForm::none);
    out.print = printReceipt();
    // The same conditions as for the amount to pay are asked again, so points left over from a
    // hidden or locked section are not redeemed.
    out.bonusPointsToRedeem = _useBonus && bonusSectionShown() && !bonusLocked() ? _pointsChosen : 0;
    out.cardChargedByTerminal = cardCharged;
    if (_splitMode) out.payments = paymentsWithoutChange(splitLines(), splitMethodList(), splitChange().amount());
    // A split has no single pay type, so its first line gives one. Without payment lines the
    // method in effect does.
    out.payType = out.payments.isEmpty() ? effectiveMethod().code : out.payments.first().payType;
    return out;
}

// ---- input ----

void PaymentStepModel::back() {
    guardEntry("PaymentStep::back", [&] {
        // The payment runs on: its ticket stays on this step until it ends.
        if (processing()) return;
        emit backRequested();
    });
}

void PaymentStepModel::selectMethod(const QString& code) {
    guardEntry("PaymentStep::selectMethod", [&] {
        // A method barred by money already taken is ignored. A code that is not offered is stored
        // all the same, and effectiveMethod() falls back to the first method for it.
        for (const PaymentMethod& m : _offered)
            if (m.code == code && !methodAllowed(m)) return;
        _selectedCode = code;
        recompute();
    });
}

void PaymentStepModel::setCashText(const QString& text) {
    guardEntry("PaymentStep::setCashText", [&] {
        setCashTextQuietly(text);
        recompute();
    });
}

void PaymentStepModel::setCashFocused(bool focused) {
    guardEntry("PaymentStep::setCashFocused", [&] {
        _cashFocused = focused;
        // Whether the cash field follows the amount depends on focus, so leaving the field may be
        // the moment it takes an amount it had passed over.
        recompute();
    });
}

void PaymentStepModel::setSplitMode(bool on) {
    guardEntry("PaymentStep::setSplitMode", [&] {
        // A held certificate pays the ticket whole, so a split cannot be opened beside it.
        if (on && _ticket && _memo && _memo->certificateHoldOf(_ticket->uuid)) return;
        _splitMode = on;
        if (!on) _rows.clear();
        recompute();
        // The rows are added after recompute() so that they start from the current amount. For
        // 100.00 the first row is filled with 100.00, and the second starts empty because nothing
        // is left.
        if (on && _rows.rowCount() == 0) {
            addSplitRow();
            addSplitRow();
        }
    });
}

void PaymentStepModel::addSplitRow() {
    guardEntry("PaymentStep::addSplitRow", [&] {
        const Kopecks left = remaining();
        const QList<PaymentMethod> methods = splitMethodList();
        // The new row gets the first method no other row uses. When all are in use it repeats the
        // first one, so a row can still be added.
        QString code = methods.first().code;
        for (const PaymentMethod& m : methods) {
            const bool used = std::any_of(_rows.rows().begin(), _rows.rows().end(),
                                          [&](const SplitRowsModel::Row& r) { return r.code == m.code; });
            if (!used) {
                code = m.code;
                break;
            }
        }
        // The row is prefilled with what the others leave open, read above before it joins them.
        // If they already cover the amount, its field stays empty rather than showing zero or
        // less.
        _rows.append({code, left.value > 0 ? twoDecimals(left) : QString()});
        recompute();
    });
}

void PaymentStepModel::removeSplitRow(int row) {
    guardEntry("PaymentStep::removeSplitRow", [&] {
        // Two rows are the least a split can have, as canComplete() asks for two lines.
        if (_rows.rowCount() <= 2) return;
        _rows.removeAt(row);
        recompute();
    });
}

void PaymentStepModel::setSplitRowCode(int row, const QString& code) {
    guardEntry("PaymentStep::setSplitRowCode", [&] {
        _rows.setCode(row, code);
        recompute();
    });
}

void PaymentStepModel::setSplitRowText(int row, const QString& text) {
    guardEntry("PaymentStep::setSplitRowText", [&] {
        _rows.setAmountText(row, text);
        recompute();
    });
}

void PaymentStepModel::setApplyClientDiscount(bool on) {
    guardEntry("PaymentStep::setApplyClientDiscount", [&] {
        changeDiscount([&] {
            _applyClient = on;
            recompute();
        });
    });
}

void PaymentStepModel::setManualDiscountOn(bool on) {
    guardEntry("PaymentStep::setManualDiscountOn", [&] {
        changeDiscount([&] {
            _manualOn = on;
            // Switching the manual discount off also clears its percent and text, so switching it
            // on again starts from 0 and not from an old figure.
            if (!on) {
                _manualPercent = 0;
                _percentText = QStringLiteral("0");
                emit percentTextChanged();
            }
            recompute();
        });
    });
}

// Money taken for the ticket holds against a discount or points that take the amount to pay below
// it: the change is taken back, and the notice names the money and the way out.
void PaymentStepModel::changeDiscount(const std::function<void()>& change) {
    // Read before the change, so the limit and the notice describe the money as it stood when the
    // cashier acted. Without a ticket or a memo no limit applies.
    const std::optional<TicketNotifier::MoneyTaken> taken =
        _ticket && _memo ? moneyTakenFor(*_memo, *_ticket) : std::nullopt;
    const Kopecks before = _toPay;
    // The cash text and the amount it last followed are saved as well, because the recompute()
    // inside the change may rewrite both.
    const auto saved = std::make_tuple(_applyClient, _manualOn, _manualPercent, _percentText, _useBonus, _pointsChosen,
                                       _cashText, _lastSeen);
    change();
    // Only a change that lowers the amount and ends below the money taken is refused. With 100.00
    // taken, going from 120.00 to 110.00 stands and going to 90.00 is taken back; an amount
    // already at 80.00 may still rise to 90.00.
    if (!taken || _toPay >= before || _toPay >= taken->amount) return;
    kPaymentStepLog.warning(QStringLiteral("Ticket #%1: a discount below the money taken for it refused").arg(_ticket->number));
    // Only inputs are restored. The amount, the points limit and the bonus value are derived again
    // from them by the recompute() that follows.
    std::tie(_applyClient, _manualOn, _manualPercent, _percentText, _useBonus, _pointsChosen, _cashText, _lastSeen) = saved;
    recompute();
    // The fields show what stands again.
    emit percentTextChanged();
    emit cashTextChanged();
    emit changed();
    ToastNotification::error(taken->notice);
}

// The cash field takes the new amount at once, also while it has focus.
void PaymentStepModel::applyPercent(double percent, const QString& text) {
    _manualPercent = percent;
    if (_percentText != text) {
        _percentText = text;
        emit percentTextChanged();
    }
    recompute();
    // Set after recompute(), which may have passed over the field while it has focus. An amount
    // below zero is shown as 0.00.
    setCashTextQuietly(_toPay.value < 0 ? QStringLiteral("0.00") : twoDecimals(_toPay));
    emit changed();
}

void PaymentStepModel::setPercentText(const QString& text) {
    guardEntry("PaymentStep::setPercentText", [&] {
        const PercentField read = percentFromField(text, _roleLimit);
        // The percent as read is what counts, while the field keeps the typed text unless the
        // reading supplied a rewritten one.
        changeDiscount([&] { applyPercent(read.percent, read.rewritten.value_or(text)); });
    });
}

void PaymentStepModel::quickPercent(int percent) {
    guardEntry("PaymentStep::quickPercent", [&] {
        if (percent > _roleLimit) return;
        changeDiscount([&] { applyPercent(percent, QString::number(percent)); });
    });
}

void PaymentStepModel::togglePrint() {
    guardEntry("PaymentStep::togglePrint", [&] {
        // The first toggle takes the opposite of what is shown, default included, and fixes it: a
        // printer that connects later no longer moves it.
        _printChoice = !printReceipt();
        emit changed();
    });
}

void PaymentStepModel::toggleFiscal() {
    guardEntry("PaymentStep::toggleFiscal", [&] {
        _fiscalChoice = !_fiscalChoice;
        emit changed();
    });
}

void PaymentStepModel::setUseBonus(bool on) {
    guardEntry("PaymentStep::setUseBonus", [&] {
        if (bonusLocked()) return;
        changeDiscount([&] {
            _useBonus = on;
            // The points go with the switch, so switching the bonus on again starts from none.
            if (!on) _pointsChosen = 0;
            recompute();
        });
    });
}

void PaymentStepModel::setPointsChosen(double points) {
    guardEntry("PaymentStep::setPointsChosen", [&] {
        // Infinity and not-a-number are turned away here, because rounding them to an integer has
        // no defined result.
        if (!_useBonus || bonusLocked() || !std::isfinite(points)) return;
        changeDiscount([&] {
            // Rounded to whole points and then held to the limit: with a limit of 400, 512.4
            // becomes 400. The upper bound is raised to at least 0, since clamp requires it not to
            // lie below the lower one.
            _pointsChosen = std::clamp<qint64>(qint64(std::llround(points)), 0, std::max<qint64>(_maxPoints, 0));
            recompute();
        });
    });
}

QString PaymentStepModel::filterMoney(const QString& text) { return MoneyInput::apply(MoneyInput::formatters(), text); }

void PaymentStepModel::dispose() {
    // The model may outlive its place on screen while a payment runs. Clearing the flag does not
    // stop that payment; it only makes run() leave out its later updates of the step.
    guardEntry("PaymentStep::dispose", [&] { _shown = false; });
}

void PaymentStepModel::pay() {
    // Returns at once and leaves the payment running on its own. payment() checks for itself
    // whether one may start, so a second tap is harmless.
    guardEntry("PaymentStep::pay", [&] { startDetached(payment(), QStringLiteral("PaymentStep: payment")); });
}

void PaymentStepModel::closePaidOnline() {
    guardEntry("PaymentStep::closePaidOnline", [&] {
        if (paidOnline() && !processing()) emit closePaidOnlineRequested();
    });
}

void PaymentStepModel::markTakenSettled() {
    guardEntry("PaymentStep::markTakenSettled", [&] { startDetached(settleTaken(), QStringLiteral("PaymentStep: settle")); });
}

QCoro::Task<void> PaymentStepModel::settleTaken() {
    // What the notice names at the tap is what is settled, and nothing else of the ticket.
    const std::optional<NamedTaken> named = namedTaken();
    // _settling covers the time the PIN is being asked, so a second tap does not open another
    // request. A running payment also bars settling, since it may still use this money.
    if (!named || processing() || _settling) co_return;
    // The ticket and the memo are copied before the wait: the current ticket may be another one,
    // or the model gone, by the time the PIN is answered.
    const TicketModel ticket = *_ticket;
    PaymentMemo* memo = _memo;
    const std::weak_ptr<bool> alive = _alive;
    _settling = true;
    QCoro::Task<bool> asking = pinGiven(_pinCheck, _host, translate(QStringLiteral("ticketPanel.settlePinPurpose")));
    const bool confirmed = co_await std::move(asking);
    // Must come before any member is touched, including the _settling flag below.
    if (alive.expired()) co_return;
    _settling = false;
    if (!confirmed) co_return;
    // The memo gets the part and the amount named at the tap. If they no longer match what it
    // holds it refuses, and nothing is settled on a PIN given for another sum.
    if (!memo->settlePartByHand(ticket.uuid, ticket.number,
                                named->card ? PaymentMemo::TakenPart::cardCharge : PaymentMemo::TakenPart::certificateHold, named->amount)) {
        kPaymentStepLog.warning(QStringLiteral("Ticket #%1: the money taken changed while the PIN was asked; nothing settled").arg(ticket.number));
        recompute();
        co_return;
    }
    kPaymentStepLog.warning(QStringLiteral("Ticket #%1: money taken marked as settled by hand: %2").arg(ticket.number, named->text));
    recompute();
    ToastNotification::show(translate(QStringLiteral("ticketPanel.takenSettled")), ToastType::info);
}

// ---- the payment ----

QCoro::Task<void> PaymentStepModel::payment() {
    if (processing() || !canComplete() || !_ticket) co_return;
    // One payment of a ticket at a time, whichever step asks; held to the end of the run.
    PaymentMemo::Run ticketRun = _memo ? _memo->beginRun(_ticket->uuid) : PaymentMemo::Run();
    // An empty run from the memo means another step is already paying this ticket. Without a memo
    // an empty run is normal and does not stop the payment.
    if (_memo && !ticketRun) co_return;
    _processing = true;
    emit changed();
    const std::weak_ptr<bool> alive = _alive;
    // The exception is kept until the run is released and the view told that the payment has
    // ended; thrown straight on, it would leave the step busy.
    std::exception_ptr failure;
    try {
        QCoro::Task<void> running = run();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // Released before the signals go out, so that processing() is already false for whoever reacts
    // to them, and released even when the model is gone.
    ticketRun.reset();
    if (!alive.expired()) {
        _processing = false;
        emit changed();
        emit paymentEnded();
    }
    if (failure) std::rethrow_exception(failure);
    // "Mark as settled" chosen in the certificate dialog: the step's own, once the run is over.
    if (!alive.expired() && std::exchange(_settleAfterRun, false)) {
        QCoro::Task<void> settling = settleTaken();
        co_await std::move(settling);
    }
}

QCoro::Task<void> PaymentStepModel::run() {
    if (!_ticket) co_return;
    // The whole subject of the sale, taken at the tap: the ticket, its client and discount, the
    // points, the split, the amounts and the pay type. The certificate dialog and the card sheet
    // only add their result; whatever the screen shows meanwhile changes none of it.
    const TicketModel ticket = *_ticket;
    const PaymentCompletion subject = completion(false);
    const Kopecks toPay = _toPay;
    const Kopecks terminal = terminalPart();
    // Only a payment made wholly by certificate goes through a hold, as a split has no certificate
    // line.
    const bool byCertificate = !_splitMode && effectiveMethod().code == kCertificate;
    // The discount and points of the tap are stored with any money taken, so the memo knows on
    // what terms the sale was paid.
    const PaymentMemo::Terms terms{subject.discountPercent, _bonusAmount};
    PaymentMemo* memo = _memo;
    TicketNotifier* const tickets = _tickets;
    const OnComplete onComplete = _onComplete;
    const CertificateHold hold = _certificateHold ? _certificateHold : CertificateHold(payWithCertificate);
    const QPointer<QQuickItem> host = _host;
    PosTerminalNotifier* terminals = readOrNone(_container, posTerminalProvider, kPaymentStepLog);
    CardPaymentOpener* cardSheet = readOrNone(_container, cardPaymentProvider, kPaymentStepLog);
    CardSlips* slips = readOrNone(_container, cardSlipsProvider, kPaymentStepLog);
    const std::weak_ptr<bool> alive = _alive;
    // The order of the test matters: _shown may be read only once the model is known to exist. The
    // result guards updates of the screen, not the handling of money.
    const auto here = [alive, this] { return !alive.expired() && _shown; };

    // No money without an open shift the back office holds: the store's one guard, asked first.
    if (TicketNotifier* tickets = _tickets) {
        OpenShiftOpener* openShift = readOrNone(_container, openShiftOpenerProvider, kPaymentStepLog);
        QCoro::Task<std::optional<SaleRefusal>> guarding = tickets->saleRefusal();
        const std::optional<SaleRefusal> refused = co_await std::move(guarding);
        // Nothing has been taken at this point, so a step that went away during the wait simply
        // ends the run. The same holds for the waits that follow, up to the certificate.
        if (alive.expired()) co_return;
        if (refused) {
            kPaymentStepLog.warning(QStringLiteral("Ticket #%1 not paid: %2").arg(ticket.number, refused->key));
            saySaleRefusal(*refused, openShift, host);
            co_return;
        }
    }

    // Nothing is held or charged for a completion the ticket store would refuse: its message instead.
    if (const std::optional<Failure> refused = completionRefusal(subject, ticket)) {
        kPaymentStepLog.warning(QStringLiteral("Ticket #%1 not paid: %2").arg(ticket.number, refused->message()));
        ToastNotification::error(refused->message());
        co_return;
    }

    // Money already taken for the ticket: only the payment that carries it goes ahead.
    if (const std::optional<QString> refusal = takenRefusal()) {
        kPaymentStepLog.warning(QStringLiteral("Ticket #%1: payment refused over money already taken").arg(ticket.number));
        ToastNotification::error(*refusal);
        co_return;
    }

    // Lines owed to the kitchen would never be made: asked before any money is taken.
    if (tickets) {
        QCoro::Task<bool> asking = mayCloseOwingTheKitchen(tickets, ticket, false, host.data());
        const bool go = co_await std::move(asking);
        if (alive.expired() || !go) co_return;
    }

    // The back office's copy before any money: a ticket changed at another till since it was
    // shown here is not paid from the copy shown. The step shows the fresh one; the sale's
    // subject stays what it was. Unread (offline, no answer): the till's own copy goes.
    if (tickets) {
        QCoro::Task<TicketNotifier::BackOfficeCheck> checking = tickets->checkWithBackOffice(ticket);
        const TicketNotifier::BackOfficeCheck checked = co_await std::move(checking);
        if (alive.expired()) co_return;
        if (checked == TicketNotifier::BackOfficeCheck::failed) {
            // A back office that is there but could not say: nothing is taken on a guess.
            kPaymentStepLog.warning(QStringLiteral("Ticket #%1 not paid: the back office could not be asked for it").arg(ticket.number));
            ToastNotification::error(translate(QStringLiteral("ticketPanel.ticketCheckFailed")));
            co_return;
        }
        if (checked == TicketNotifier::BackOfficeCheck::changed) {
            kPaymentStepLog.warning(QStringLiteral("Ticket #%1 not paid: changed at the back office since it was shown").arg(ticket.number));
            ToastNotification::error(translate(QStringLiteral("ticketPanel.ticketChangedElsewhere")));
            co_return;
        }
        if (checked == TicketNotifier::BackOfficeCheck::closed) {
            kPaymentStepLog.warning(QStringLiteral("Ticket #%1 not paid: closed at the back office").arg(ticket.number));
            // What this till took for it before stands as taken too.
            if (memo && moneyTakenParts(*memo, ticket)) memo->closedElsewhere(ticket.uuid, ticket.number);
            ToastNotification::error(closedElsewhereNotice(memo, ticket));
            co_return;
        }
    }

    // A certificate first: the amount is held on it for the ticket, once.
    if (byCertificate && toPay.value > 0 && !(memo && memo->certificateHoldOf(ticket.uuid))) {
        QCoro::Task<CertificateHoldOutcome> holding = hold(host, ticket.uuid, toPay);
        const CertificateHoldOutcome outcome = co_await std::move(holding);
        // Held, or kept as may have been held (no second hold then; "Mark as settled" ends it):
        // taken on the terms of the tap.
        // The cashier's choice for such a hold in the dialog is the step's own way out: Pay goes
        // on with it, "Mark as settled" is settled as from the step.
        if (outcome != CertificateHoldOutcome::held && outcome != CertificateHoldOutcome::notHeld)
            kPaymentStepLog.info(QStringLiteral("A certificate hold for ticket #%1 may have been taken: kept as taken%2")
                                     .arg(ticket.number, outcome == CertificateHoldOutcome::payWithIt ? QStringLiteral(", paid with")
                                                         : outcome == CertificateHoldOutcome::settle  ? QStringLiteral(", to be settled")
                                                                                                      : QString()));
        // Recorded straight after the answer and without asking whether the step still exists.
        // From here on money may be held, and a hold left out of the memo would be taken a second
        // time at the next attempt.
        if (outcome != CertificateHoldOutcome::notHeld && memo) memo->certificateHeld(ticket.uuid, toPay, terms);
        if (outcome != CertificateHoldOutcome::held && outcome != CertificateHoldOutcome::payWithIt) {
            // The step shows a hold kept as taken with its way out.
            if (here()) recompute();
            // Only noted here, because settling is barred while this run lasts; payment() acts on
            // it after the run has ended.
            if (outcome == CertificateHoldOutcome::settle && here()) _settleAfterRun = true;
            co_return;
        }
    }

    const bool connected = terminals && terminals->state().connectedTerminal.has_value();
    const std::optional<PaymentMemo::CardCharge> charged = memo ? memo->cardChargeOf(ticket.uuid, ticket.number) : std::nullopt;
    // A sale with no terminal part, such as one all in cash, takes this way too. A charge already
    // on record does not: it goes on below even if the terminal has since been disconnected.
    if (!charged && (terminal.value <= 0 || !connected)) {
        // No terminal connected: the sale completes without a card charge, with the hold taken.
        PaymentCompletion sale = subject;
        // Read from the memo and not from this run's outcome, so a hold taken in an earlier
        // attempt is reported as well.
        sale.certificateHeld = memo && memo->certificateHoldOf(ticket.uuid).has_value();
        QCoro::Task<bool> completing = completeSale(onComplete, sale, memo, tickets, ticket.uuid, ticket.number);
        co_await std::move(completing);
        co_return;
    }

    // The card: charged once per ticket and amount, whatever happens to the completion.
    PaymentCompletion byCard = subject;
    byCard.cardChargedByTerminal = true;
    if (charged) {
        // The recorded charge must equal the terminal part exactly. If so, the sale completes with
        // that money and the card sheet is not opened; if not, neither a second charge nor a
        // completion follows.
        if (charged->amount != terminal) {
            kPaymentStepLog.warning(QStringLiteral("Ticket #%1 was charged %2 on the card already; not charging %3")
                             .arg(ticket.number, twoDecimals(charged->amount), twoDecimals(terminal)));
            ToastNotification::error(
                translate(QStringLiteral("ticketPanel.cardAlreadyCharged"), {{QStringLiteral("amount"), moneyText(charged->amount)}}));
            co_return;
        }
        QCoro::Task<bool> completing = completeSale(onComplete, byCard, memo, tickets, ticket.uuid, ticket.number);
        co_await std::move(completing);
        co_return;
    }
    if (!cardSheet) co_return;

    // The callback and run() have to see the same flags, and the callback holds its own copies of
    // what it captures. Shared pointers give both one value each and keep them alive as long as
    // either needs them.
    const auto finished = std::make_shared<OneShotSignal>();
    const auto approved = std::make_shared<bool>(false);
    const auto takenElse = std::make_shared<bool>(false);
    const std::function<void(const PosTerminalPurchaseResponse&)> onCharged = [=](const PosTerminalPurchaseResponse& response) {
        // Only the first result that took money counts. A repeated call would otherwise complete
        // the sale twice or record a second charge.
        if (*approved || *takenElse) return;
        if (!response.success) {
            // Charged another amount: no sale, but money taken for this ticket, kept on disk so
            // that it is refunded (or marked settled); no other charge goes beside it.
            *takenElse = true;
            const std::optional<qint64> kopecks = kopecksFromText(response.amount.value_or(QString()));
            kPaymentStepLog.warning(QStringLiteral("Ticket #%1: the card was charged %2 for %3 asked: no sale, kept as money taken")
                                        .arg(ticket.number, response.amount.value_or(QStringLiteral("?")), twoDecimals(terminal)));
            if (memo && kopecks && *kopecks > 0) memo->cardCharged(ticket.uuid, {Kopecks{*kopecks}, response, terms});
            return;
        }
        *approved = true;
        // The card's data stays with the sale for its receipt and its view, a restart too.
        if (slips) slips->keep(ticket.uuid, response);
        // The terminal's last response is stored only if it belongs to this ticket; otherwise the
        // charge is recorded with its amount alone. The memo is written before the completion
        // starts, so a completion that fails leaves the charge to be used again.
        const PosTerminalState& state = terminals->state();
        if (memo)
            memo->cardCharged(ticket.uuid, {terminal, purchaseBelongsTo(state, ticket.number) ? state.lastPurchaseResponse : std::nullopt,
                                              terms});
        // Started on its own so that the callback can return to the card sheet without waiting for
        // the completion. Its end is reported through the finished signal.
        startDetached(completeThenSignal(onComplete, byCard, memo, tickets, ticket.uuid, ticket.number, finished),
                      QStringLiteral("PaymentStep: completion after the card"));
    };
    // On disk before each purchase goes, so that a purchase left without a verdict (or a till
    // stopped under it) is known to have maybe charged the card; a clear "not charged" clears it.
    CardSaleNotes notes;
    notes.onSending = [=](const PosTerminalDevice& device) {
        if (memo) memo->cardSending(ticket.uuid, {terminal, ticket.number, device, terms});
    };
    notes.onNotCharged = [=] {
        if (memo) memo->cardNotCharged(ticket.uuid);
    };
    // The sheet's own answer is not used: what happened to the card is known from the flags set by
    // the callback and from the memo.
    QCoro::Task<std::optional<bool>> sheet = cardSheet->show(host, terminal.amount(), ticket.number, onCharged, notes);
    co_await std::move(sheet);
    // The completion may have ended while the sheet was still open. Its signal would then be past
    // and waiting for it would not end, hence the isDone() test. The wait keeps the run, and with
    // it the busy state, until the sale is completed or has failed.
    if (*approved && !finished->isDone()) co_await qCoro(finished.get(), &OneShotSignal::done);
    // The step shows the money taken, or the purchase that may have charged the card, with its way out.
    if ((*takenElse || (memo && memo->cardOnItsWayOf(ticket.uuid))) && here()) recompute();
}

}  // namespace quenla
