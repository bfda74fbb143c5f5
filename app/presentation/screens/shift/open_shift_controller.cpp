/*
 * Runs the dialog that opens a cash-register shift, from offering a start sum to handling a
 * refused opening. showOpenShift() has the controller bound to its state holders, which the other
 * methods read through; submit() then validates the amounts and starts open() as a detached
 * coroutine. open() asks the shift holder to open the shift and ends in succeed(), in an error
 * toast, or in conflict(), which waits until answerConflict() delivers the choice. The form has
 * two modes, one start sum or one amount per active legal entity, and showStartSum() picks between
 * them from the current session. The dialog can go away during a wait, so the coroutines check a
 * QPointer to the controller before touching members again.
 */
#include "presentation/screens/shift/open_shift_controller.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "domain/access/staff_permissions.h"
#include "core/utils/money_input.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/providers/shift_provider.h"
#include "presentation/screens/shift/close_shift_controller.h"
#include "presentation/widgets/common/sale_refusal_notice.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QCoroSignal>

namespace quenla {

namespace {
const Logger kOpenShiftDialogLog(QStringLiteral("OpenShiftDialog"));

// Text that does not parse counts as 0 here, so this is for adding up sums and not for checking
// them; validate() does the checking before submit() starts an opening.
double parsedOrZero(const QString& text) { return MoneyInput::parse(text).value_or(0); }

// Lets a comment left blank travel as no value instead of as an empty string. Callers trim first,
// so a comment of blanks only also becomes no value.
std::optional<QString> orNone(const QString& text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); }
}  // namespace

// Only the length decides: a 10-character code gives the first badge, while an 8-character code or
// no code at all gives the second. When drfo is set, taxId is not looked at.
QString legalFormBadge(const LegalEntity& entity) {
    const std::optional<QString> code = entity.drfo ? entity.drfo : entity.taxId;
    return code && code->size() == 10 ? QStringLiteral("ФОП") : QStringLiteral("ТОВ");
}

// Splitting keeps the empty parts between double blanks, so joining restores the original spacing:
// "MAIN  STREET" becomes "Main  Street". Only a blank starts a new word, so "NORTH-WEST" becomes
// "North-west".
QString titleCaseWords(const QString& name) {
    QStringList words = name.split(u' ');
    for (QString& word : words)
        if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(u' ');
}

// Case-sensitive search for fragments anywhere in the text. "FISCAL_SHIFT_CONFLICT" contains
// "SHIFT_CONFLICT" and so matches too, which is why open() tests for the fiscal conflict before it
// asks here.
bool saysAlreadyOpen(const QString& error) {
    return error.contains(QStringLiteral("вже")) || error.contains(QStringLiteral("already")) ||
           error.contains(QStringLiteral("SHIFT_ALREADY_OPEN")) || error.contains(QStringLiteral("SHIFT_CONFLICT"));
}

// Goes from the most specific notice to the most general: a failed entity with its name, then the
// table of known markers, then the general opening error, which also serves when there is no error
// text.
ShiftNotice openShiftErrorNotice(const std::optional<QString>& error) {
    if (!error) return {QStringLiteral("shift.errorOpening"), {}};
    const QString& e = *error;
    const QString marker = QStringLiteral("FISCAL_ENTITY_FAILED:");
    // What follows the marker is shown as the name: "FISCAL_ENTITY_FAILED: Shop A" gives "Shop A".
    // With nothing after the marker there is no name to show, and the search goes on in the table.
    if (const qsizetype at = e.indexOf(marker); at >= 0) {
        const QString rest = e.mid(at + marker.size()).trimmed();
        if (!rest.isEmpty()) return {QStringLiteral("shift.fiscal.entityFailed"), {{QStringLiteral("name"), rest}}};
    }
    // The rows are tried from top to bottom and the first marker found wins, so the order matters
    // for a text that holds more than one.
    static const QList<std::pair<QString, QString>> table = {
        {kShiftOutcomeUnknown, QStringLiteral("errors.outcomeUnknown")},
        {QStringLiteral("FISCAL_SHIFT_NOT_OPEN"), QStringLiteral("shift.errors.fiscalNotOpen")},
        {QStringLiteral("FISCAL_SHIFT_UNVERIFIED"), QStringLiteral("shift.errors.fiscalUnverified")},
        {QStringLiteral("SERVER_ERROR_500"), QStringLiteral("shift.errors.serverError")},
        {QStringLiteral("SERVER_UNAVAILABLE"), QStringLiteral("shift.errors.serverUnavailable")},
        {QStringLiteral("NETWORK_ERROR"), QStringLiteral("shift.errors.networkError")},
        {QStringLiteral("REQUEST_TIMEOUT"), QStringLiteral("shift.errors.timeout")},
        {QStringLiteral("UNAUTHORIZED"), QStringLiteral("shift.errors.unauthorized")},
        {QStringLiteral("PERMISSION_DENIED"), QStringLiteral("shift.errors.permissionDenied")},
        {QStringLiteral("VALIDATION_ERROR"), QStringLiteral("shift.errors.validationError")},
    };
    for (const auto& [marker2, key] : table)
        if (e.contains(marker2)) return {key, {}};
    return {QStringLiteral("shift.errorOpening"), {}};
}

OpenShiftController::OpenShiftController(QObject* parent) : ShiftDialogController(parent) {}

OpenShiftController::~OpenShiftController() = default;

// Must run before the form is used, since session() yields nothing without a container. Only a
// pointer is kept, so the container has to outlive the controller's use of it. Amounts from an
// earlier bind are dropped and each entity of the session starts at "0".
void OpenShiftController::bind(state::ProviderContainer& container) {
    _container = &container;
    _amounts.clear();
    if (const auto s = session(); s && s->legalEntities)
        for (const LegalEntity& entity : *s->legalEntities) _amounts.insert(entity.id, QStringLiteral("0"));
    // The session can change while the dialog is open. Entities that are new get "0", and those
    // already in the map keep what the cashier typed.
    _sessionWatch = container.read(currentSessionProvider).listen([this](const auto&, const auto& next) {
        if (next && next->legalEntities)
            for (const LegalEntity& entity : *next->legalEntities)
                if (!_amounts.contains(entity.id)) _amounts.insert(entity.id, QStringLiteral("0"));
        emit changed();
    });
    _currencyWatch = container.read(currencySymbolProvider).listen([this](const auto&, const auto&) { emit changed(); });
    emit changed();
    // Without the right to open shifts the form only shows the refusal, so the sales report is not
    // requested.
    if (mayOpenShifts(session())) startDetached(suggestLastCount(), QStringLiteral("OpenShiftDialog: the last close's count"));
}

QCoro::Task<void> OpenShiftController::suggestLastCount() {
    QPointer<OpenShiftController> self(this);
    state::ProviderContainer& container = *_container;
    const std::optional<SessionContext> s = session();
    if (!s) co_return;
    std::optional<double> counted;
    try {
        const QDateTime now = appClock().now();
        // From the day before the shift closed last as the session knows it, else a month back.
        const QString opened = s->lastClosedShift ? s->lastClosedShift->startTime.value_or(QString()) : QString();
        const QDateTime from = DateTimeUtils::shiftPeriodStart(opened, now);
        QCoro::Task<SalesReport> reading = container.read(shiftClientProvider).getSalesReport(now, from, s->cashRegister.id);
        const SalesReport report = co_await std::move(reading);
        counted = lastCountedCash(report.shifts, s->cashRegister.id);
    } catch (...) {
        kOpenShiftDialogLog.info(QStringLiteral("The last close's count is not known: ") + describeError(std::current_exception()));
    }
    // The dialog may have been destroyed while the report was being read; no member may be used
    // before this check.
    if (!self) co_return;
    // Only while the cashier has typed nothing: a 0 typed over the 0 offered is a count too.
    if (counted && *counted >= 0 && showStartSum() && !_startSumTyped && !_loading) {
        // Two decimals, without grouping: 1250.5 is offered as "1250.50".
        const QString text = QString::number(*counted, 'f', 2);
        kOpenShiftDialogLog.info(QStringLiteral("The start offered is the last close's count: ") + text);
        setStartSum(text);
        // setStartSum() marks the sum as typed by the cashier. This one came from the report, so
        // the mark is taken back.
        _startSumTyped = false;
        emit startSumSuggested(text);
    }
    emit lastCountRead();
}

// Read anew at each call, so the answer can differ before and after a wait. Code that needs one
// consistent view, such as open(), keeps its own copy.
std::optional<SessionContext> OpenShiftController::session() const {
    if (!_container) return std::nullopt;
    return _container->read(currentSessionProvider).state();
}

bool OpenShiftController::allowed() const { return mayOpenShifts(session()); }

// Without a session the register counts as not fiscal.
bool OpenShiftController::fiscal() const {
    const auto s = session();
    return s && s->cashRegister.isFiscal;
}

// Amounts per entity are asked for only when the register is fiscal and has active entities. A
// fiscal register without active entities still shows the single sum, but open() then refuses it
// for want of a cashier key.
bool OpenShiftController::showStartSum() const { return !(fiscal() && !activeLegalEntities(session()).isEmpty()); }

// Empty while the single sum is shown. Entities without a cashier key are listed too, with hasKey
// false, so that their card can say so.
QVariantList OpenShiftController::entities() const {
    QVariantList list;
    if (showStartSum()) return list;
    for (const LegalEntity& entity : activeLegalEntities(session())) {
        list << QVariantMap{{QStringLiteral("id"), entity.id},
                            {QStringLiteral("name"), titleCaseWords(entity.name)},
                            {QStringLiteral("badge"), legalFormBadge(entity)},
                            {QStringLiteral("hasKey"), entity.cashier.has_value()}};
    }
    return list;
}

QString OpenShiftController::currencySymbol() const {
    return _container ? _container->read(currencySymbolProvider).state() : QString();
}

// Setting the same text again changes nothing and emits nothing. The error message is brought up
// to date before changed() goes out, so the form reads the new text and its message together.
void OpenShiftController::setStartSum(const QString& text) {
    if (_startSum == text) return;
    _startSum = text;
    _startSumTyped = true;
    recheck(QStringLiteral("startSum"), text);
    emit changed();
}

// Does nothing for a field without a message, so a first error appears only at submit(), not in
// the middle of typing. An amount that is still invalid may switch to a different message.
void OpenShiftController::recheck(const QString& field, const QString& text) {
    // A message already shown follows the amount: it goes as soon as the amount is valid.
    if (!_fieldErrors.contains(field)) return;
    const QString key = amountRuleKey(text);
    if (key.isEmpty())
        _fieldErrors.remove(field);
    else
        _fieldErrors.insert(field, key);
}

void OpenShiftController::setComment(const QString& text) {
    if (_comment == text) return;
    _comment = text;
    emit changed();
}

void OpenShiftController::setAmount(qint64 entityId, const QString& text) {
    guardEntry("OpenShiftDialog.setAmount", [&] {
        // The contains() test matters for an id not yet in the map: value() would return an empty
        // string for it, and an empty text would pass for unchanged.
        if (_amounts.contains(entityId) && _amounts.value(entityId) == text) return;
        _amounts.insert(entityId, text);
        recheck(QString::number(entityId), text);
        emit changed();
    });
}

void OpenShiftController::setLoading(bool loading) {
    if (_loading == loading) return;
    _loading = loading;
    emit changed();
}

// Builds the whole error map anew, so messages of fields no longer shown disappear. The keys are
// the ones recheck() uses: "startSum", or the id as text, such as "7" for entity 7. An entity
// without a cashier key passes here and is refused in open().
bool OpenShiftController::validate() {
    QVariantMap errors;
    if (showStartSum()) {
        if (const QString key = amountRuleKey(_startSum); !key.isEmpty()) errors.insert(QStringLiteral("startSum"), key);
    } else {
        for (const LegalEntity& entity : activeLegalEntities(session())) {
            if (!entity.cashier) continue;  // no field: the card shows the missing key instead
            if (const QString key = amountRuleKey(amount(entity.id)); !key.isEmpty())
                errors.insert(QString::number(entity.id), key);
        }
    }
    _fieldErrors = errors;
    emit changed();
    return errors.isEmpty();
}

void OpenShiftController::submit() {
    guardEntry("OpenShiftDialog.submit", [&] {
        // A second press during an opening, or after the dialog has answered, is ignored.
        if (_loading || isFinished()) return;
        if (!validate()) return;
        startDetached(open(), QStringLiteral("OpenShiftDialog: opening"));
    });
}

// The sum handed to reuseFiscalShift(), worked out as open() does for a new shift: amounts of
// "100" and "50" for two active entities give 150, while a form with the single field gives that
// field's value.
double OpenShiftController::takeoverSum() const {
    const auto s = session();
    const QList<LegalEntity> active = activeLegalEntities(s);
    if (s && s->cashRegister.isFiscal && !active.isEmpty()) {
        double sum = 0;
        for (const LegalEntity& entity : active) sum += parsedOrZero(amount(entity.id));
        return sum;
    }
    return parsedOrZero(_startSum);
}

// Shared ending of an opening and a takeover. Everything needed from the holders is fetched before
// finish(true), and the lines after it use no member of the controller.
void OpenShiftController::succeed(const QString& toastKey, const QString& icon) {
    _container->read(shiftOpenProvider).set(true);
    state::ProviderContainer& container = *_container;
    // An answer lost while the register list shows a shift open: it may be another till's.
    const bool hereOrElsewhere = container.read(shiftProvider).state().doneHereOrElsewhere;
    finish(true);
    if (hereOrElsewhere)
        ToastNotification::warning(translate(QStringLiteral("shift.openHereOrElsewhere")));
    else
        ToastNotification::success(translate(toastKey), icon);
    container.read(currentTabProvider).set(1);
}

QCoro::Task<void> OpenShiftController::open() {
    // This copy serves all checks and the request, so a session change in between cannot mix two
    // sets of entities.
    const std::optional<SessionContext> s = session();
    // The form shows the refusal; nothing opens a shift past it.
    if (!mayOpenShifts(s)) co_return;
    const bool isFiscal = s && s->cashRegister.isFiscal;
    const QList<LegalEntity> active = activeLegalEntities(s);
    const std::optional<QString> comment = orNone(_comment.trimmed());

    // While it is unknown whether the fiscal data is ready, opening stops here, before any request
    // is made.
    if (fiscalReadiness(s) == FiscalReadiness::unknown) {
        ToastNotification::error(translate(QStringLiteral("shift.fiscal.entitiesUnknown")));
        co_return;
    }
    if (isFiscal) {
        // any_of is false for an empty list, so having no active entity is tested on its own. One
        // entity without a key is enough to refuse the whole opening.
        const bool keyMissing =
            active.isEmpty() || std::any_of(active.begin(), active.end(), [](const LegalEntity& e) { return !e.cashier; });
        if (keyMissing) {
            ToastNotification::error(
                translate(QStringLiteral("shift.fiscal.noCashierKey"), {{QStringLiteral("name"), staffFullName(s)}}));
            co_return;
        }
        for (const LegalEntity& entity : active) {
            // An amount never set reads as "0" through amount() and passes; only a field that was
            // emptied is refused.
            if (amount(entity.id).isEmpty()) {
                ToastNotification::error(
                    translate(QStringLiteral("shift.fiscal.noAmountFor"), {{QStringLiteral("name"), entity.name}}));
                co_return;
            }
        }
    }

    // From here until the answer arrives submit() does nothing, so one form cannot send two
    // openings at once.
    setLoading(true);
    QPointer<OpenShiftController> self(this);
    ShiftNotifier& shifts = _container->read(shiftProvider);
    bool opened = false;
    if (isFiscal) {
        QList<FiscalShiftEntityData> fiscalData;
        QList<qint64> ids;
        double sum = 0;
        // Each entity's amount goes along as typed, next to the total. Entities 7 and 9 with "100"
        // and "50" give the ids 7 and 9 and a sum of 150.
        for (const LegalEntity& entity : active) {
            fiscalData << FiscalShiftEntityData{entity, amount(entity.id)};
            ids << entity.id;
            sum += parsedOrZero(amount(entity.id));
        }
        opened = co_await shifts.openShift(sum, ids, comment, fiscalData);
    } else {
        // The list of ids is never sent empty: the active entities come first, then all entities
        // of the session, and as a last resort the id 1.
        QList<qint64> ids;
        for (const LegalEntity& entity : active) ids << entity.id;
        if (ids.isEmpty() && s && s->legalEntities)
            for (const LegalEntity& entity : *s->legalEntities) ids << entity.id;
        if (ids.isEmpty()) ids << 1;
        opened = co_await shifts.openShift(parsedOrZero(_startSum), ids, comment);
    }
    // If the dialog was cancelled or destroyed during the request, its result is not reported
    // here.
    if (!self || isFinished()) co_return;
    setLoading(false);
    if (opened) {
        succeed(QStringLiteral("shift.openedSuccessfully"), QStringLiteral("play_arrow"));
        emit attemptEnded();
        co_return;
    }
    const std::optional<QString> error = shifts.state().error;
    const QString text = error.value_or(QString());
    // Has to come before the saysAlreadyOpen() tests, which would match this text as well and skip
    // the question to the cashier. The conflict flow emits attemptEnded() itself.
    if (text.contains(QStringLiteral("FISCAL_SHIFT_CONFLICT"))) {
        co_await conflict(takeoverSum(), orNone(_comment.trimmed()));
        co_return;
    }
    // Read again because the session may have learned of an open shift while the request ran; the
    // copy from the start would not show it.
    const std::optional<SessionContext> now = _container->read(currentSessionProvider).state();
    if (saysAlreadyOpen(text) && !(now && now->shift && now->shift->isOpen())) {
        // Refused as open already, yet no open shift could be learned: said, the dialog stays.
        kOpenShiftDialogLog.warning(QStringLiteral("Opening refused as already open, and no open shift is named: ") + text);
        ToastNotification::error(translate(QStringLiteral("shift.errors.openRefusedNoShift")));
        emit attemptEnded();
        co_return;
    }
    // The session does show an open shift, so the dialog answers true as if it had opened one, but
    // with a warning. The session refresh runs detached and the dialog does not wait for it.
    if (saysAlreadyOpen(text)) {
        state::ProviderContainer& container = *_container;
        container.read(shiftOpenProvider).set(true);
        finish(true);
        ToastNotification::warning(translate(QStringLiteral("shift.alreadyOpenNotYours")));
        startDetached(container.read(sessionProvider).refreshSession(), QStringLiteral("OpenShiftDialog: refreshing the session"));
        container.read(currentTabProvider).set(1);
        emit attemptEnded();
        co_return;
    }
    // The dialog stays open with the amounts as typed, so the cashier can try again.
    kOpenShiftDialogLog.warning(QStringLiteral("Opening failed - ") + text);
    ToastNotification::error(openShiftErrorNotice(error).text());
    emit attemptEnded();
}

// Shows the question and sleeps until answerConflict() passes a choice through the OneAnswer
// object. Sum and comment are taken by value, so the coroutine has its own copies across the
// waits. Any choice other than "reuse" or "close" just ends the attempt and leaves the dialog
// open.
QCoro::Task<void> OpenShiftController::conflict(double sum, std::optional<QString> comment) {
    QPointer<OpenShiftController> self(this);
    _conflictOpen = true;
    emit changed();
    auto* answer = new OneAnswer(this);
    _answer = answer;
    const QString choice = (co_await qCoro(answer, &OneAnswer::given)).toString();
    answer->deleteLater();
    if (!self || isFinished()) co_return;
    if (choice == QStringLiteral("reuse")) {
        setLoading(true);
        ShiftNotifier& shifts = _container->read(shiftProvider);
        const bool reused = co_await shifts.reuseFiscalShift(comment, sum);
        if (!self || isFinished()) co_return;
        setLoading(false);
        if (reused) {
            succeed(QStringLiteral("shift.fiscalConflictDialog.reuseSuccess"), QStringLiteral("sync"));
        } else {
            const std::optional<QString> error = shifts.state().error;
            ToastNotification::error(error ? *error : translate(QStringLiteral("shift.errorOpening")));
        }
    } else if (choice == QStringLiteral("close")) {
        // Set before finish(), because the handler that showOpenShift() connects to finished reads
        // closeChosen() to learn whether the close dialog comes next.
        _closeChosen = true;
        finish(false);
    }
    emit attemptEnded();
}

void OpenShiftController::answerConflict(const QString& choice) {
    guardEntry("OpenShiftDialog.answerConflict", [&] {
        // One answer per question: the waiting flow resumes later, from the event loop.
        if (!_conflictOpen) return;
        _conflictOpen = false;
        emit changed();
        emit conflictAnswered(choice);
        if (_answer) _answer->give(choice);
    });
}

// Binds the controller before the dialog is used, waits for the answer, and then shows the close
// dialog if that was chosen. The caller gets the answer of the open dialog in any case: after
// "close" it is false, whatever the close dialog answered.
QCoro::Task<std::optional<bool>> showOpenShift(QQuickItem* host) {
    // Shared with the finished handler, so the choice can still be read after the wait without
    // touching the controller, which may be gone by then.
    auto thenClose = std::make_shared<bool>(false);
    // A named function: a temporary inside the awaited call is destroyed twice by g++ 12.
    const std::function<void(ShiftDialogController&)> prepare = [thenClose](ShiftDialogController& c) {
            auto* controller = qobject_cast<OpenShiftController*>(&c);
            if (!controller) return;
            controller->bind(appContainer());
            QObject::connect(controller, &ShiftDialogController::finished, controller,
                             [thenClose, controller] { *thenClose = controller->closeChosen(); });
    };
    const std::optional<bool> answer = co_await showShiftDialog(host, QStringLiteral("OpenShiftDialog.qml"), prepare);
    // Only an answer of true withdraws the notice; after a cancel, or without an answer, it is
    // left alone.
    if (answer.value_or(false)) withdrawSaleRefusal();
    if (*thenClose) co_await showCloseShift(host, true);
    co_return answer;
}

namespace {
// Fits the dialog to the opener interface, where a dialog that went away without an answer counts
// as false, the same as a cancel.
class OpenShiftWindow final : public OpenShiftOpener {
public:
    QCoro::Task<bool> show(QQuickItem* host) override {
        const std::optional<bool> answer = co_await showOpenShift(host);
        co_return answer.value_or(false);
    }
};
}  // namespace

// The opener holds no state of its own, so each call can simply make a new one.
std::shared_ptr<OpenShiftOpener> makeOpenShiftOpener() { return std::make_shared<OpenShiftWindow>(); }

}  // namespace quenla
