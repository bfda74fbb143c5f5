/*
 * Runs the cash operations dialog: an income, an expense or a collection is entered, checked and
 * sent through TransactionNotifier. bind has to come first, as it supplies the container behind
 * the lists, the session and the currency. submit then leads to createTransaction, which validates
 * the form, asks for a PIN where needed and looks for similar operations with an unsettled
 * outcome. If there are some, the payload waits in _like until answerSame or answerNew; otherwise
 * send goes out at once. _busy blocks a second submission meanwhile, and changed refreshes the
 * view after each step.
 */
#include "presentation/screens/transactions/transactions_modal_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/money_input.h"
#include "core/utils/stable_hash.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/transaction_provider.h"
#include "presentation/widgets/auth/pin_confirmation_dialog.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/currency/currency_service.h"

#include <QPointer>
#include <QQuickItem>
#include <QUuid>

#include <cmath>

namespace quenla {

namespace {

class TransactionsModalWindow final : public TransactionsModalOpener {
public:
    // Returns at once; the dialog goes on as a detached task.
    void show(QQuickItem* host) override { startDetached(TransactionsModal::show(host), QStringLiteral("Cash operations")); }
};

// An absent id is written as "null", so the fields joined in transactionInput keep their places
// and an absent source can't be mistaken for an absent target.
QString idText(const std::optional<qint64>& id) { return id ? QString::number(*id) : QStringLiteral("null"); }

// What follows `marker` in `text`, trimmed and cut at the first blank, comma or ")".
QString extractAfter(const QString& text, const QString& marker) {
    // For "NOT_ENOUGH_CASH: 150.5, drawer" and the marker "NOT_ENOUGH_CASH:", the rest is "150.5,
    // drawer" and the result "150.5". A missing marker, or nothing after it, gives an empty
    // string.
    const qsizetype at = text.indexOf(marker);
    if (at < 0) return {};
    const QString rest = text.mid(at + marker.size()).trimmed();
    qsizetype end = 0;
    while (end < rest.size() && !rest[end].isSpace() && rest[end] != u',' && rest[end] != u')') ++end;
    return rest.left(end);
}

// The drawer isn't among the loaded accounts; this stand-alone entry lets it be picked like one.
// Its id serves only inside the dialog: buildPayload sends no id for it.
CashAccount drawerAccount() {
    CashAccount account;
    account.id = CashAccount::kDrawerId;
    account.name = translate(QStringLiteral("transactions.cashInRegister"));
    return account;
}

}  // namespace

// The controller is bound while the dialog is being prepared, before it is used. The cast skips a
// controller of any other type.
QCoro::Task<void> TransactionsModal::show(QQuickItem* host) {
    const std::function<void(ShiftDialogController&)> prepare = [host](ShiftDialogController& c) {
        if (auto* controller = qobject_cast<TransactionsModalController*>(&c)) controller->bind(appContainer(), host);
    };
    co_await showShiftDialog(host, QStringLiteral("TransactionsModal.qml"), prepare);
}

std::shared_ptr<TransactionsModalOpener> makeTransactionsModalOpener() {
    return std::make_shared<TransactionsModalWindow>();
}

// The text form of an operation, used both for the idempotency key and for the signature that
// finds similar operations, so a change of format alters both. An amount of " 100 " in category 5
// to account 7 gives the type's wire string followed by "|100|5|null|7". The amount is compared as
// text: "100" and "100.00" count as different input.
QString transactionInput(TransactionType type, const QString& amountText, std::optional<qint64> category,
                         std::optional<qint64> fromId, std::optional<qint64> toId) {
    return QStringList{wireString(type), amountText.trimmed(), idText(category), idText(fromId), idText(toId)}.join(u'|');
}

// Sending the same input again from the same dialog gives the same key, while another opening has
// another dialogId and so another key. The comment and the organization aren't part of it;
// changing only those keeps the key.
QString transactionIdempotencyKey(const QString& dialogId, TransactionType type, const QString& amountText,
                                  std::optional<qint64> category, std::optional<qint64> fromId,
                                  std::optional<qint64> toId) {
    return dialogId + u'-' + QString::number(stableHash(transactionInput(type, amountText, category, fromId, toId)), 16);
}

// Maps the notifier's error text to a message for the cashier. The unknown outcome is tested
// first, as there the operation may have been recorded; whatever matches none of the tests ends in
// the general message.
QString transactionErrorMessage(const std::optional<QString>& error) {
    if (!error || error->isEmpty()) return translate(QStringLiteral("transactions.error"));
    if (error->startsWith(TransactionNotifier::kOutcomeUnknown)) return translate(QStringLiteral("transactions.outcomeUnknown"));
    if (error->contains(QStringLiteral("SHIFT_NOT_OPEN"))) return translate(QStringLiteral("transactions.shiftNotOpen"));
    if (error->contains(QStringLiteral("NOT_ENOUGH_CASH:"))) {
        const QString piece = extractAfter(*error, QStringLiteral("NOT_ENOUGH_CASH:"));
        if (!piece.isEmpty()) {
            bool ok = false;
            const double value = piece.toDouble(&ok);
            const QString amount = ok && std::isfinite(value) ? toCurrency(value) : piece;
            return translate(QStringLiteral("transactions.notEnoughCash"), {{QStringLiteral("amount"), amount}});
        }
    }
    return translate(QStringLiteral("transactions.error"));
}

QString legalEntityLabel(const LegalEntity& entity) {
    // Only the length counts: a code of exactly 10 characters gives the first prefix; any other
    // length, or no code, gives the second.
    const bool individual = entity.drfo && entity.drfo->size() == 10;
    return (individual ? QStringLiteral("ФОП ") : QStringLiteral("ТОВ ")) + entity.name;
}

// An unknown role counts as not allowed, which makes createTransaction ask for a PIN.
bool mayTakeCashOut(const std::optional<StaffRole>& role) { return role && (role->manageTicket || role->isOwner); }

// The id is made once per dialog, so repeated submissions from it share the key's prefix. The PIN
// check reads _host when it is called, because bind sets the host only later.
TransactionsModalController::TransactionsModalController(QObject* parent)
    : ShiftDialogController(parent), _dialogId(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    _pinCheck = [this](QString purpose) { return confirmWithPin(_host.data(), std::move(purpose)); };
}

TransactionsModalController::~TransactionsModalController() = default;

// The container is stored before the first signal, since the getters give placeholders without it.
// The listeners are in place before loading starts, so the view sees the loading state from its
// beginning.
void TransactionsModalController::bind(state::ProviderContainer& container, QQuickItem* host) {
    _container = &container;
    _host = host;
    auto changedAlways = [this](const auto&, const auto&) { emit changed(); };
    TransactionNotifier& holder = container.read(transactionProvider);
    _stateWatch = holder.listen(changedAlways);
    _sessionWatch = container.read(currentSessionProvider).listen(changedAlways);
    _currencyWatch = container.read(currencySymbolProvider).listen(changedAlways);
    emit changed();
    startDetached(holder.loadData(), QStringLiteral("Cash operations: loading the lists"));
}

std::optional<SessionContext> TransactionsModalController::session() const {
    return _container ? _container->read(currentSessionProvider).state() : std::nullopt;
}

// Points into the notifier's own state and is null before bind. Fetch it anew for each use and
// don't keep it across a co_await.
const TransactionState* TransactionsModalController::state() const {
    return _container ? &_container->read(transactionProvider).state() : nullptr;
}

// An unbound dialog counts as loading. An error takes over the view only when there are no
// accounts to show: the same field also carries a failed submission, which should leave the filled
// form in place.
TransactionsModalController::View TransactionsModalController::view() const {
    const TransactionState* s = state();
    if (!s || s->isLoading) return View::Loading;
    if (s->error && s->accounts.isEmpty()) return View::LoadError;
    return View::Form;
}

QString TransactionsModalController::loadError() const {
    const TransactionState* s = state();
    return s && s->error ? *s->error : QString();
}

void TransactionsModalController::setAmount(const QString& text) {
    if (_amount == text) return;
    _amount = text;
    emit changed();
}

void TransactionsModalController::setComment(const QString& text) {
    if (_comment == text) return;
    _comment = text;
    emit changed();
}

QString TransactionsModalController::currencySymbol() const {
    return _container ? _container->read(currencySymbolProvider).state() : QString();
}

// Holds only the categories of the current type. Positions in this list, not in the notifier's,
// are what categoryIndex returns and chooseCategory takes.
QVariantList TransactionsModalController::categoryItems() const {
    QVariantList items;
    const TransactionState* s = state();
    if (!s) return items;
    const QString wire = wireString(_type);
    for (const AccountCategory& category : s->categories)
        if (category.type == wire) items.append(QVariantMap{{QStringLiteral("id"), category.id}, {QStringLiteral("name"), category.title}});
    return items;
}

// Found by id each time, because a reload can move the category; -1 when nothing is chosen or it
// is no longer listed.
int TransactionsModalController::categoryIndex() const {
    if (!_category) return -1;
    const QVariantList items = categoryItems();
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].toMap().value(QStringLiteral("id")).toLongLong() == _category->id) return int(i);
    return -1;
}

QList<CashAccount> TransactionsModalController::accountList() const {
    QList<CashAccount> list;
    // The drawer pays an expense or receives an income; a collection always leaves it.
    if (_type != TransactionType::incasations) list.append(drawerAccount());
    if (const TransactionState* s = state()) list.append(s->accounts);
    return list;
}

QVariantList TransactionsModalController::accountItems() const {
    QVariantList items;
    for (const CashAccount& account : accountList())
        items.append(QVariantMap{{QStringLiteral("id"), account.id}, {QStringLiteral("name"), account.name}});
    return items;
}

int TransactionsModalController::accountIndex() const {
    // An expense is about the account it leaves, the other types about the one they reach.
    // chooseAccount writes by the same split, and the two must stay in step.
    const std::optional<CashAccount>& chosen = _type == TransactionType::costs ? _from : _to;
    if (!chosen) return -1;
    const QList<CashAccount> list = accountList();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == chosen->id) return int(i);
    return -1;
}

QString TransactionsModalController::registerName() const {
    const std::optional<SessionContext> s = session();
    if (!s || s->cashRegister.name.isEmpty()) return translate(QStringLiteral("transactions.cashInRegister"));
    return s->cashRegister.name;
}

// Tells whether the operation touches the cash drawer, on which fiscalization depends. An account
// not chosen yet counts as the drawer, so the fiscal switch shows from the start and goes away
// once another account is picked.
bool TransactionsModalController::drawer() const {
    switch (_type) {
    case TransactionType::incasations: return true;
    case TransactionType::costs: return !_from || _from->id == CashAccount::kDrawerId;
    case TransactionType::income: return !_to || _to->id == CashAccount::kDrawerId;
    }
    return true;
}

bool TransactionsModalController::showFiscalization() const {
    const std::optional<SessionContext> s = session();
    return s && s->cashRegister.isFiscal && drawer();
}

bool TransactionsModalController::showOrganization() const {
    const std::optional<SessionContext> s = session();
    // The organization is asked for only when the switch is both visible and on and the session
    // has legal entities to offer.
    return showFiscalization() && _fiscalSwitch && s->legalEntities && !s->legalEntities->isEmpty();
}

QVariantList TransactionsModalController::organizationItems() const {
    QVariantList items;
    const std::optional<SessionContext> s = session();
    if (!s || !s->legalEntities) return items;
    for (const LegalEntity& entity : *s->legalEntities)
        items.append(QVariantMap{{QStringLiteral("id"), entity.id}, {QStringLiteral("name"), legalEntityLabel(entity)}});
    return items;
}

int TransactionsModalController::organizationIndex() const {
    if (!_legalEntity) return -1;
    const QVariantList items = organizationItems();
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].toMap().value(QStringLiteral("id")).toLongLong() == *_legalEntity) return int(i);
    return -1;
}

// _busy covers what the notifier can't know about, such as the wait for the PIN; isSubmitting
// covers a request already with it.
bool TransactionsModalController::submitting() const {
    const TransactionState* s = state();
    return _busy || (s && s->isSubmitting);
}

void TransactionsModalController::selectType(int type) {
    guardEntry("TransactionsModalController::selectType", [&] {
        // The upper bound relies on income being the last enumerator.
        if (type < 0 || type > int(TransactionType::income)) return;
        _type = TransactionType(type);
        // Category and accounts depend on the type, so the old choices are dropped. The amount,
        // the comment and the fiscal choices stay.
        _category.reset();
        _from.reset();
        _to.reset();
        emit changed();
    });
}

void TransactionsModalController::chooseCategory(int index) {
    guardEntry("TransactionsModalController::chooseCategory", [&] {
        const QVariantList items = categoryItems();
        if (index < 0 || index >= items.size()) return;
        const qint64 id = items[index].toMap().value(QStringLiteral("id")).toLongLong();
        // state() can't be null here: without it the item list would be empty and the index check
        // would have returned.
        for (const AccountCategory& category : state()->categories)
            if (category.id == id && category.type == wireString(_type)) _category = category;
        emit changed();
    });
}

void TransactionsModalController::chooseAccount(int index) {
    guardEntry("TransactionsModalController::chooseAccount", [&] {
        // The index refers to this combined list. For an expense or an income, 0 is the drawer and
        // 1 the first loaded account; for a collection, 0 is already the first loaded account.
        const QList<CashAccount> list = accountList();
        if (index < 0 || index >= list.size()) return;
        (_type == TransactionType::costs ? _from : _to) = list[index];
        emit changed();
    });
}

void TransactionsModalController::setFiscalization(bool on) {
    guardEntry("TransactionsModalController::setFiscalization", [&] {
        _fiscalSwitch = on;
        // Switching off forgets the organization, so it has to be chosen again after switching
        // back on.
        if (!on) _legalEntity.reset();
        emit changed();
    });
}

void TransactionsModalController::chooseOrganization(int index) {
    guardEntry("TransactionsModalController::chooseOrganization", [&] {
        const QVariantList items = organizationItems();
        if (index < 0 || index >= items.size()) return;
        _legalEntity = items[index].toMap().value(QStringLiteral("id")).toLongLong();
        emit changed();
    });
}

void TransactionsModalController::retry() {
    guardEntry("TransactionsModalController::retry", [&] {
        // The outcome isn't awaited here; it arrives through the listener set in bind.
        if (_container)
            startDetached(_container->read(transactionProvider).loadData(), QStringLiteral("Cash operations: loading the lists"));
    });
}

void TransactionsModalController::cancel() {
    guardEntry("TransactionsModalController::cancel", [&] { finish(false); });
}

// Gives either a translation key for the first thing missing or the finished payload, and changes
// nothing in the form. The checks stop at the first failure, so the cashier gets one message at a
// time.
std::variant<QString, TransactionCreatePayload> TransactionsModalController::buildPayload() const {
    const QString amountText = _amount.trimmed();
    if (amountText.isEmpty()) return QStringLiteral("transactions.enterAmount");
    // Finite, above 0 and exact to the cent, or refused.
    const std::optional<double> parsed = MoneyInput::parse(amountText);
    const std::optional<money::Kopecks> cents = parsed ? money::Kopecks::fromAmount(*parsed) : std::nullopt;
    if (!cents || cents->value <= 0 || *parsed <= 0) return QStringLiteral("transactions.invalidAmount");
    // A collection goes without a category; the other two types need one.
    if (_type != TransactionType::incasations && !_category) return QStringLiteral("transactions.selectCategory");
    std::optional<qint64> fromId;
    std::optional<qint64> toId;
    switch (_type) {
    case TransactionType::income:
        if (!_to) return QStringLiteral("transactions.selectToAccount");
        // The drawer is sent as no id at all: an income to the drawer leaves both ids empty, while
        // one to account 7 sets only toId to 7.
        if (_to->id != CashAccount::kDrawerId) toId = _to->id;
        break;
    case TransactionType::costs:
        if (!_from) return QStringLiteral("transactions.selectFromAccount");
        if (_from->id != CashAccount::kDrawerId) fromId = _from->id;
        break;
    case TransactionType::incasations:
        if (!_to) return QStringLiteral("transactions.selectToAccount");
        // No drawer test is needed, because accountList doesn't offer the drawer for a collection.
        toId = _to->id;
        break;
    }
    const std::optional<SessionContext> s = session();
    // Worked out again, not taken from the switch alone: the switch stays on when the cashier
    // moves from the drawer to another account, and such an operation isn't fiscal.
    const bool fiscal = _fiscalSwitch && s && s->cashRegister.isFiscal && drawer();
    if (fiscal && !_legalEntity) return QStringLiteral("transactions.selectOrganization");
    TransactionCreatePayload payload;
    payload.type = _type;
    // The amount goes out as the trimmed text that was typed; the parsed number served only for
    // the check.
    payload.summ = amountText;
    if (_category) payload.category = _category->id;
    payload.fromAccount = fromId;
    payload.toAccount = toId;
    payload.comment = _comment.trimmed();
    payload.fiscalisation = fiscal;
    if (fiscal) payload.legalEntityId = _legalEntity;
    payload.idempotencyKey =
        transactionIdempotencyKey(_dialogId, _type, amountText, payload.category, fromId, toId);
    return payload;
}

// Does nothing while a submission is running, after the dialog has finished or before bind, so a
// double tap sends one operation.
void TransactionsModalController::submit() {
    guardEntry("TransactionsModalController::submit", [&] {
        if (submitting() || isFinished() || !_container) return;
        startDetached(createTransaction(), QStringLiteral("Cash operation"));
    });
}

// The payload is built before any waiting, so edits made while the PIN dialog is open don't reach
// this operation. Each way out emits submissionEnded, except when the controller itself has gone
// during a wait.
QCoro::Task<void> TransactionsModalController::createTransaction() {
    QPointer<TransactionsModalController> self(this);
    const std::variant<QString, TransactionCreatePayload> built = buildPayload();
    if (const QString* key = std::get_if<QString>(&built)) {
        ToastNotification::warning(translate(*key));
        emit submissionEnded();
        co_return;
    }
    TransactionCreatePayload payload = std::get<TransactionCreatePayload>(built);
    // Raised before the first wait, so that submit refuses a second run while the PIN is being
    // asked for.
    _busy = true;
    emit changed();
    // Taking cash out needs the manage right; anyone else brings a PIN first.
    const std::optional<SessionContext> s = session();
    // Income never asks for a PIN. Without a session the role is unknown, and the PIN is asked
    // for.
    if (payload.type != TransactionType::income && !mayTakeCashOut(s ? std::optional(s->user.role) : std::nullopt)) {
        const bool confirmed = co_await _pinCheck(translate(QStringLiteral("pinPidtverdzhennya.dlyaVydachiGotivky")));
        // The controller may have been destroyed while the PIN dialog was open; no member may be
        // touched before this test.
        if (!self) co_return;
        // The dialog can also have finished during the wait, and then even a confirmed PIN sends
        // nothing.
        if (!confirmed || isFinished()) {
            _busy = false;
            emit changed();
            emit submissionEnded();
            co_return;
        }
    }
    // The same input in this shift, from any opening of the dialog: when one like it may have been
    // recorded, the cashier says whether this is that one or another; nothing is joined unasked.
    const QString signature =
        QStringLiteral("%1/%2|").arg(s ? s->cashRegister.id : 0).arg(s && s->shift ? s->shift->id : 0) +
        transactionInput(payload.type, payload.summ, payload.category, payload.fromAccount, payload.toAccount);
    // The signature above starts with the register and the shift: register 3 in shift 41 gives
    // "3/41|" before the input, with 0 for whichever is missing. Unlike the idempotency key it has
    // no dialog id, which is how it matches across openings.
    TransactionNotifier& holder = _container->read(transactionProvider);
    QList<UnsettledOperation> like = holder.unsettledLike(signature);
    if (!like.isEmpty()) {
        // Each by its own kind, amount and time (one kept before they were noted: this input's).
        QStringList named;
        // Keeps the values of the first operation for the question, which names them only when
        // there is just one.
        QHash<QString, QString> first;
        for (const UnsettledOperation& operation : like) {
            const TransactionType type = operation.type.value_or(payload.type);
            const QString amount = operation.amount.isEmpty() ? payload.summ : operation.amount;
            const QHash<QString, QString> shown{
                {QStringLiteral("kind"), translate(type == TransactionType::income  ? QStringLiteral("transactions.income")
                                                   : type == TransactionType::costs ? QStringLiteral("transactions.expense")
                                                                                    : QStringLiteral("transactions.collection"))},
                {QStringLiteral("amount"), toCurrency(MoneyInput::parse(amount).value_or(0))},
                {QStringLiteral("time"), operation.since ? DateTimeUtils::shownDayTime(operation.since->toLocalTime()) : QStringLiteral("-")}};
            if (named.isEmpty()) first = shown;
            named << translate(QStringLiteral("transactions.likeOne"), shown);
        }
        // One match is described in the question itself; several get a general question, and the
        // named lines tell them apart.
        const QString question = like.size() == 1 ? translate(QStringLiteral("transactions.likeUnsettled"), first)
                                                  : translate(QStringLiteral("transactions.likeUnsettledSeveral"));
        // The question and the lines are ready by now, as this moves the list and the payload
        // away. What is stored is what will be sent, whatever the form says when the answer comes.
        _like = Like{question, std::move(like), std::move(named), std::move(payload), signature};
        // Has to be lowered here: both answers return early while submitting() is true. The
        // attempt ends for now, and answerSame or answerNew picks it up.
        _busy = false;
        emit changed();
        emit submissionEnded();
        co_return;
    }
    // The empty last argument says that no earlier operation is being repeated.
    co_await send(std::move(payload), signature, {});
}

// One row for each operation, in the order of _like->operations, so a row's position is the index
// answerSame takes. Empty when no question is open.
QVariantList TransactionsModalController::likeOperations() const {
    QVariantList rows;
    if (!_like) return rows;
    for (const QString& text : _like->named) rows.append(QVariantMap{{QStringLiteral("text"), text}});
    return rows;
}

void TransactionsModalController::answerSame(int index) {
    guardEntry("TransactionsModalController::answerSame", [&] {
        if (!_like || index < 0 || index >= _like->operations.size() || submitting() || !_container) return;
        // Taking the question out before sending closes it in the view and leaves nothing for a
        // second tap to answer.
        Like like = *std::exchange(_like, std::nullopt);
        // That one: under its key, which the back office answers as the first.
        _busy = true;
        emit changed();
        startDetached(send(std::move(like.payload), like.signature, like.operations.at(index).key), QStringLiteral("Cash operation"));
    });
}

// Sends the stored payload with its signature but no earlier key. As in answerSame, the question
// is cleared first, so only one of the two answers can take effect.
void TransactionsModalController::answerNew() {
    guardEntry("TransactionsModalController::answerNew", [&] {
        if (!_like || submitting() || !_container) return;
        Like like = *std::exchange(_like, std::nullopt);
        // Another one: never under the key of one of those (the repository sees to it).
        _busy = true;
        emit changed();
        startDetached(send(std::move(like.payload), like.signature, {}), QStringLiteral("Cash operation"));
    });
}

// The last step of all three paths. Its callers raise _busy and this lowers it. The parameters are
// taken by value, because the task is detached and outlives the local Like it was started from.
QCoro::Task<void> TransactionsModalController::send(TransactionCreatePayload payload, QString signature, QString sameAs) {
    QPointer<TransactionsModalController> self(this);
    TransactionNotifier& holder = _container->read(transactionProvider);
    const bool created = co_await holder.createTransaction(std::move(payload), std::move(signature), std::move(sameAs));
    // Past this point members are used again, so a controller destroyed during the request ends
    // the task here, without a toast or signal.
    if (!self) co_return;
    _busy = false;
    emit changed();
    // If the dialog was closed during the request, the outcome is neither announced nor used to
    // finish it a second time. After a failure it stays open with its input, ready for another
    // attempt.
    if (!isFinished()) {
        if (created) {
            ToastNotification::success(translate(QStringLiteral("transactions.success")));
            finish(true);
        } else {
            ToastNotification::error(transactionErrorMessage(holder.state().error));
        }
    }
    emit submissionEnded();
}

}  // namespace quenla
