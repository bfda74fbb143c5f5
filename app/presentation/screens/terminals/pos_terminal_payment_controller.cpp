/*
 * Drives one card payment at a time through the coroutine run(), whose awaited purchase response
 * decides whether the card counts as charged. Signals from the service arrive while it waits and
 * change just the caption, the shown step and the log. bind() has to come first, because start()
 * and retry() do nothing without a holder. _inProgress, _cancelling and the shared PurchaseSend
 * keep run(), cancel() and the signal handlers in agreement about how far the payment has got. The
 * controller may be destroyed during a wait, so run() works from local copies and can still report
 * a charge afterwards.
 */
#include "presentation/screens/terminals/pos_terminal_payment_controller.h"

#include "core/di/service_locator.h"
#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "data/models/card_redaction.h"
#include "data/models/json_fields.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/providers/ticket_panel_openers.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/currency/currency_service.h"
#include "services/terminals/ssi_queue.h"
#include "services/terminals/terminal_amount.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMetaEnum>

namespace quenla {

namespace {
const Logger kPosTerminalPaymentLog(QStringLiteral("PosTerminalPaymentModal"));
constexpr int kPaymentLogCopiedMs = 1000;

QString paymentLogRule() { return QString(39, QChar(0x2550)); }

QString plainAmount(double amount) { return QString::number(amount, 'g', 15); }

// Turns any JSON value into text for the log and for code comparisons. A missing key is undefined
// in Qt and gives an empty text, as null does; the number 0 gives "0", so a code sent as a number
// compares like one sent as a string. Arrays and objects go through cardSafeText.
QString jsonText(const QJsonValue& value) {
    if (value.isString()) return json::text(value, {});
    if (value.isUndefined() || value.isNull()) return {};
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', 15);
    return cardSafeText(value);
}
}  // namespace

// The prefix "PaymentStep." is 12 characters long, and stepName() cuts exactly that many off, so
// the two must change together.
QString toString(PaymentStep::Step step) {
    return QStringLiteral("PaymentStep.") + QString::fromLatin1(QMetaEnum::fromType<PaymentStep::Step>().valueToKey(step));
}

// Cancelling takes precedence over the terminal's state. No state yet counts as early, as do the
// waits for card, PIN and second step; once the terminal is talkingToBank, for example, the key
// becomes cancelTooLate. Without a cancel, waitingForPin falls to the empty default, because the
// PIN has its own step and text in statusText().
QString ssiCaptionKey(bool cancelling, std::optional<SsiState> state) {
    if (cancelling) {
        const bool early = !state || *state == SsiState::waitingForCard || *state == SsiState::waitingForPin ||
                           *state == SsiState::waitingForSecondStep;
        return early ? QStringLiteral("posTerminal.cancelling") : QStringLiteral("posTerminal.cancelTooLate");
    }
    if (!state) return {};
    switch (*state) {
    case SsiState::waitingForCard: return QStringLiteral("posTerminal.ssiCard");
    case SsiState::talkingToBank: return QStringLiteral("posTerminal.ssiBank");
    case SsiState::printing: return QStringLiteral("posTerminal.ssiPrint");
    case SsiState::removeCard: return QStringLiteral("posTerminal.ssiRemoveCard");
    case SsiState::busy: return QStringLiteral("posTerminal.ssiBusy");
    default: return {};
    }
}

PosTerminalPaymentController::PosTerminalPaymentController(QObject* parent) : ShiftDialogController(parent) {}

// Disconnecting here, ahead of what ~QObject would do itself, means no handler can run once the
// members it uses are destroyed.
PosTerminalPaymentController::~PosTerminalPaymentController() { disconnectAll(); }

// Disconnecting a handle that was never connected does nothing, so this may be called at any time
// and more than once. It also makes each handle test false, which is what lets run() subscribe to
// the SSI states again.
void PosTerminalPaymentController::disconnectAll() {
    QObject::disconnect(_messages);
    QObject::disconnect(_lateResults);
    QObject::disconnect(_debugLines);
    QObject::disconnect(_ssiStates);
}

// Old subscriptions go first, or a second bind would handle each message twice. The step is not
// reset, so binding again does not let start() charge a second time. The holder is kept as a plain
// pointer and must outlive the controller and any run still waiting; the service is held by a
// QPointer, which turns null when it is destroyed.
void PosTerminalPaymentController::bind(PosTerminalNotifier& holder, PosTerminalService& service, double amount,
                                        std::optional<QString> ticketNumber,
                                        std::function<void(const PosTerminalPurchaseResponse&)> onCharged, CardSaleNotes notes) {
    disconnectAll();
    _holder = &holder;
    _service = &service;
    _amount = amount;
    _ticketNumber = std::move(ticketNumber);
    _onCharged = std::move(onCharged);
    _notes = std::move(notes);
    _messages = connect(&service, &PosTerminalService::messages, this,
                        [this](const PosTerminalMessage& m) { guardEntry("PosTerminalPaymentModal.message", [&] { onMessage(m); }); });
    _lateResults = connect(&service, &PosTerminalService::lateResult, this,
                           [this](const QString& id, const PosTerminalUnresolvedSale& sale, const PosTerminalPurchaseResponse& r) {
                               guardEntry("PosTerminalPaymentModal.lateResult", [&] { onLateResult(id, sale, r); });
                           });
    _debugLines = connect(&service, &PosTerminalService::debugLogs, this, [this](const QString& line) {
        guardEntry("PosTerminalPaymentModal.debugLine", [&] { addLog(QStringLiteral("🔧 ") + line); });
    });
    emit changed();
}

QString PosTerminalPaymentController::statusText() const {
    switch (_step) {
    case PaymentStep::initial:
    // Both steps share one text: the SSI caption when there is one, else the plain waiting line.
    // Terminals that report no states therefore still show something.
    case PaymentStep::waitingForCard: {
        const QString caption = ssiCaptionKey(_cancelling, _ssiState);
        return translate(caption.isEmpty() ? QStringLiteral("posTerminal.waitingForCard") : caption);
    }
    case PaymentStep::enterPin: return translate(QStringLiteral("posTerminal.enterPin"));
    case PaymentStep::success: return translate(QStringLiteral("posTerminal.paymentSuccess"));
    case PaymentStep::error: return translate(QStringLiteral("posTerminal.paymentFailed"));
    case PaymentStep::outcomeUnknown: return translate(QStringLiteral("posTerminal.outcomeUnknownTitle"));
    case PaymentStep::otherAmount: return translate(QStringLiteral("posTerminal.approvedOtherAmountTitle"));
    }
    return {};
}

QString PosTerminalPaymentController::amountText() const { return toCurrency(_amount); }

// One signal announces every property except the logs. Callers set _errorText and the flags before
// this call, so that a binding re-evaluated by the signal does not read the old values beside the
// new step.
void PosTerminalPaymentController::setStep(PaymentStep::Step step) {
    _step = step;
    emit changed();
}

// Lines that come after the sheet has closed are dropped. The log has its own signal, so a burst
// of debug lines does not re-evaluate the other properties.
void PosTerminalPaymentController::addLog(const QString& text) {
    if (!shown()) return;
    const QString time = appClock().now().toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    _logs.append(u'[' + time + QStringLiteral("] ") + text);
    emit logsChanged();
}

void PosTerminalPaymentController::start() {
    // Only the first run: a second call after an approval must never charge the card again.
    guardEntry("PosTerminalPaymentModal.start", [&] {
        if (_step != PaymentStep::initial || !_holder) return;
        // A QCoro task runs from the call up to its first suspension, so with a terminal connected
        // the step has already left initial when start() returns, and a second call is ignored.
        startDetached(run(), QStringLiteral("card payment"));
    });
}

// Runs again only from the error step. After outcomeUnknown the card may have been charged, and
// after otherAmount it was, so another run from those steps could take the money twice.
void PosTerminalPaymentController::retry() {
    guardEntry("PosTerminalPaymentModal.retry", [&] {
        if (_step != PaymentStep::error || _inProgress || !shown() || !_holder) return;
        addLog(QStringLiteral("🔄 Retrying payment..."));
        startDetached(run(), QStringLiteral("card payment"));
    });
}

// Checks the terminal, resets the state of the last run, waits for the purchase and then sorts the
// response. The order of the branches matters: a cancel without a charge, an approval, an approval
// for another amount, an unknown outcome, and what remains is a plain failure. Each branch that
// keeps the sheet open clears _inProgress before it changes the step.
QCoro::Task<void> PosTerminalPaymentController::run() {
    if (_inProgress || !shown()) co_return;
    // The coroutine frame can outlive the controller. After each wait self is tested before any
    // member is touched, shown() included.
    QPointer<PosTerminalPaymentController> self(this);
    addLog(QStringLiteral("🚀 Starting payment for ") + plainAmount(_amount));
    // This comes before _inProgress is set, so there is nothing to undo; the error step lets the
    // cashier connect a terminal and retry.
    if (!_holder->state().connectedTerminal || !_service) {
        addLog(QStringLiteral("❌ No terminal connected"));
        _errorText = translate(QStringLiteral("posTerminal.noTerminalConnected"));
        setStep(PaymentStep::error);
        co_return;
    }
    // A copy, because the holder's state may change to another terminal, or to none, during the
    // waits below.
    const PosTerminalDevice terminal = *_holder->state().connectedTerminal;
    addLog(paymentLogRule());
    addLog(QStringLiteral("📡 Terminal: ") + terminal.name);
    addLog(QStringLiteral("   IP: ") + terminal.host.value_or(QString()) + u':' +
           (terminal.port ? QString::number(*terminal.port) : QString()));
    addLog(QStringLiteral("   Provider: ") + wireName(terminal.provider).toUpper());
    addLog(QStringLiteral("   Amount: ") + plainAmount(_amount));
    addLog(paymentLogRule());

    // Set before the first suspension, so a second run() started meanwhile returns at its first
    // line.
    _inProgress = true;
    _errorText.reset();
    _ssiState.reset();
    _cancelling = false;
    _terminalId = terminal.id;
    // Each run gets its own PurchaseSend, so a cancel or a sent mark left by an earlier attempt
    // does not carry over to this one.
    _send = std::make_shared<PurchaseSend>();
    setStep(PaymentStep::waitingForCard);

    // The connection survives a failed run, so a retry must not add a second one, or each state
    // would be handled twice. When ssiStates gives null the payment goes on without captions.
    if (terminal.provider == PosTerminalProvider::ssi && !_ssiStates) {
        if (SsiTerminal* states = _service->ssiStates(terminal))
            _ssiStates = connect(states, &SsiTerminal::states, this, [this](SsiState s) {
                guardEntry("PosTerminalPaymentModal.ssiState", [&] { onSsiState(s); });
            });
    }

    // What the rest of the run needs once this sheet may be gone.
    PosTerminalNotifier* holder = _holder;
    const double amount = _amount;
    const std::optional<QString> ticketNumber = _ticketNumber;
    const std::function<void(const PosTerminalPurchaseResponse&)> onCharged = _onCharged;
    const std::shared_ptr<PurchaseSend> send = _send;
    const CardSaleNotes notes = _notes;
    if (notes.onSending)
        send->setOnSending([onSending = notes.onSending, terminal] {
            // The hook captures copies and not the controller, so it can still run when the sheet
            // is gone. An exception from the note is logged and turned into false, which reports
            // that the sale could not be noted, instead of escaping into the sending code.
            try {
                onSending(terminal);
                return true;
            } catch (...) {
                kPosTerminalPaymentLog.error(QStringLiteral("The purchase is not sent: it could not be noted first: ") +
                                             describeError(std::current_exception()));
                return false;
            }
        });

    // The terminal id is asked for the log alone: it is not passed to the purchase, and a missing
    // one does not stop the payment. This wait is also a time when Cancel can still end the
    // payment, since no purchase has gone yet.
    if (terminal.provider == PosTerminalProvider::abank) {
        addLog(QStringLiteral("🏦 A-Bank Protocol: PUR method"));
        addLog(QStringLiteral("📡 Sending TID command (with NEWLINE terminator)..."));
        QCoro::Task<std::optional<QString>> asking = _service->getAbankTerminalId(terminal);
        const std::optional<QString> tid = co_await std::move(asking);
        // Cancelled meanwhile: the sheet has closed and nothing goes to the terminal.
        if (!self || !shown() || send->cancelled()) {
            if (self) _inProgress = false;
            co_return;
        }
        if (!tid) {
            for (const char* line : {"⚠️ TID timeout (10s) - terminal not responding", "", "⚠️ POSSIBLE ISSUES:",
                                     "   1. Terminal not in ECR mode", "   2. ECR app not running on terminal",
                                     "   3. Wrong port (check terminal settings)", "", "💳 Trying PUR command anyway..."})
                addLog(QString::fromUtf8(line));
        } else {
            addLog(QStringLiteral("✅ Terminal ID: ") + *tid);
        }
        addLog(QStringLiteral("   Format: {\"method\":\"PUR\",...}"));
    } else {
        addLog(QStringLiteral("🏦 PrivatBank Protocol: Purchase method"));
        addLog(QStringLiteral("💳 Sending purchase command..."));
        // Two fixed decimals here, unlike plainAmount: 150.5 is logged as "150.50".
        addLog(QStringLiteral("   Format: {\"method\":\"Purchase\",\"step\":0,\"params\":{\"amount\":\"") +
               QString::number(amount, 'f', 2) + QStringLiteral("\"}}"));
    }

    // The same PurchaseSend is held by cancel() through _send, so both sides see whether the
    // purchase has gone out.
    QCoro::Task<PosTerminalPurchaseResponse> paying = holder->purchase(amount, ticketNumber, send);
    const PosTerminalPurchaseResponse response = co_await std::move(paying);
    // A purchase that went and was answered with a clear "not charged"; one left without a
    // verdict stays as it was noted, on its way.
    if (send->sent() && !response.success && !approvedOtherAmount(response) && !outcomeUnknown(response) && notes.onNotCharged)
        guardEntry("PosTerminalPaymentModal.onNotCharged", [&] { notes.onNotCharged(); });
    // With no sheet left there is no step or text to update, but a charged card must still be
    // reported. onCharged and the response live in the coroutine frame, so the call works even
    // when the controller is destroyed.
    if (!self || !shown()) {
        if (self) _inProgress = false;
        if ((response.success || approvedOtherAmount(response)) && onCharged)
            guardEntry("PosTerminalPaymentModal.onCharged", [&] { onCharged(response); });
        co_return;
    }
    addLog(QStringLiteral("📨 Response received!"));
    addLog(paymentLogRule());
    addLog(QStringLiteral("📩 PAYMENT RESPONSE:"));
    addLog(QStringLiteral("   success: ") + (response.success ? QStringLiteral("true") : QStringLiteral("false")));
    addLog(QStringLiteral("   responseCode: ") + logText(response.responseCode));
    addLog(QStringLiteral("   approvalCode: ") + logText(response.approvalCode));
    addLog(QStringLiteral("   rrn: ") + logText(response.rrn));
    addLog(QStringLiteral("   errorMessage: ") + logText(response.errorMessage));
    addLog(paymentLogRule());

    // A cancel counts only when the card was clearly not charged. If the approval, the other
    // amount or the doubt came first, the run falls through to the branch for that outcome, and
    // the cashier is not told that the payment was cancelled.
    if (_cancelling && !response.success && !outcomeUnknown(response) && !approvedOtherAmount(response)) {
        addLog(QStringLiteral("🚫 Cancelled on terminal"));
        _inProgress = false;
        emit changed();
        finish(false);
        co_return;
    }
    if (response.success) {
        // An approval wins over a cancel: the card was charged. The sale is recorded at once (the
        // money taken, then the completion) while the sheet says so; a failing callback still
        // lets the sheet close.
        addLog(QStringLiteral("✅ PAYMENT SUCCESSFUL! Completing ticket..."));
        _inProgress = false;
        setStep(PaymentStep::success);
        addLog(QStringLiteral("🎉 Calling onCharged callback..."));
        if (onCharged) guardEntry("PosTerminalPaymentModal.onCharged", [&] { onCharged(response); });
        QCoro::Task<void> pause = waitOnClock(kSuccessPauseMs);
        co_await std::move(pause);
        // The sheet may have closed or been destroyed during the pause, so both conditions are
        // tested again before it answers true.
        if (self && shown()) finish(true);
        co_return;
    }
    if (approvedOtherAmount(response)) {
        // The card was charged, but not what this sale asked: no sale. The charge is kept as
        // money taken (by `onCharged`), so no retry charges the card beside it.
        addLog(QStringLiteral("⚠️ APPROVED FOR ANOTHER AMOUNT: ") + response.amount.value_or(QString()) + QStringLiteral(", asked ") +
               plainAmount(amount));
        // The terminal's amount is parsed to kopecks and divided by 100 for display, so 15050
        // shows as 150.50. An amount that cannot be parsed shows as zero and does not stop the
        // branch, since the charge still has to reach onCharged.
        _errorText = translate(QStringLiteral("posTerminal.approvedOtherAmount"),
                               {{QStringLiteral("charged"), toCurrency(kopecksFromText(response.amount.value_or(QString())).value_or(0) / 100.0)},
                                {QStringLiteral("asked"), toCurrency(amount)}});
        _inProgress = false;
        // cancel() returns at once while _cancelling is set, so without this reset a sheet that
        // stays open after an interrupt could not be closed by its own button.
        _cancelling = false;
        setStep(PaymentStep::otherAmount);
        if (onCharged) guardEntry("PosTerminalPaymentModal.onCharged", [&] { onCharged(response); });
        co_return;
    }
    // Neither callback runs here: the card is reported neither as charged nor as not charged. The
    // step also keeps retry() shut.
    if (outcomeUnknown(response)) {
        addLog(QStringLiteral("⚠️ OUTCOME UNKNOWN: no verdict from terminal"));
        _errorText = translate(QStringLiteral("posTerminal.outcomeUnknownNotice"));
        _inProgress = false;
        _cancelling = false;
        setStep(PaymentStep::outcomeUnknown);
        co_return;
    }
    addLog(QStringLiteral("❌ PAYMENT FAILED: ") + response.errorMessage.value_or(QString()));
    // Recomputed at every plain failure, this is what allows onLateResult() to replace the error
    // text later. A refusal for any other reason leaves it false, and late answers are then
    // ignored.
    _waitingForEarlier = earlierSaleUnresolved(response);
    if (_waitingForEarlier) {
        // The earlier sale may have been settled since the refusal, or may have no ticket number;
        // in both cases the text shows a dash.
        const std::optional<PosTerminalUnresolvedSale> earlier = _service ? _service->unresolvedSale(terminal) : std::nullopt;
        _errorText = translate(QStringLiteral("posTerminal.earlierSaleUnresolved"),
                               {{QStringLiteral("ticket"), earlier ? earlier->ticketNumber.value_or(QStringLiteral("—"))
                                                                   : QStringLiteral("—")}});
    } else if (response.errorMessage == QLatin1String(PosTerminalPurchaseResponse::kNotNotedBeforeSend)) {
        _errorText = translate(QStringLiteral("posTerminal.notNotedBeforeSend"));
    } else if (response.errorMessage == QLatin1String(kInvalidAmount)) {
        _errorText = translate(QStringLiteral("posTerminal.invalidAmount"));
    } else {
        // Any other message is shown as it came; an absent or empty one is replaced by the general
        // failure text, so the error is not left blank.
        _errorText = response.errorMessage && !response.errorMessage->isEmpty()
                         ? *response.errorMessage
                         : translate(QStringLiteral("posTerminal.paymentFailed"));
    }
    _inProgress = false;
    _cancelling = false;
    setStep(PaymentStep::error);
}

// What happens depends on how far the payment has got. A purchase not yet sent is withdrawn and
// the sheet closes; one already sent can only be interrupted, and the sheet stays until run() has
// the verdict; with nothing running the sheet just closes. A second press during an interrupt is
// ignored.
void PosTerminalPaymentController::cancel() {
    guardEntry("PosTerminalPaymentModal.cancel", [&] {
        if (_cancelling || !shown()) return;
        if (_inProgress && _send && _send->cancelUnsent()) {
            // Nothing has gone to the terminal: nothing can be charged, the sheet ends now.
            addLog(QStringLiteral("🚫 Cancelled before the purchase went to the terminal"));
            // run() is still suspended at this point. When it resumes it finds the sheet closed
            // and returns without changing the step.
            _inProgress = false;
            disconnectAll();
            finish(false);
            return;
        }
        if (_inProgress) {
            addLog(QStringLiteral("🚫 Interrupt → terminal, waiting for the outcome"));
            // Set before the interrupt is started, so that a verdict arriving right after it is
            // already read as the answer to a cancel. The interrupt's own result is not awaited
            // here: the purchase response tells how it ended.
            _cancelling = true;
            emit changed();
            if (_holder) startDetached(_holder->cancelOperation(), QStringLiteral("interrupt of a card payment"));
            return;
        }
        addLog(QStringLiteral("🚫 Cancelling payment"));
        disconnectAll();
        finish(false);
    });
}

// Moves between the card and PIN steps as the terminal reports. After waitingForPin the step is
// enterPin; a following talkingToBank returns it to waitingForCard, where statusText() picks the
// bank caption. States that come outside a run are dropped. The step is assigned directly, so
// changed is emitted once for both fields.
void PosTerminalPaymentController::onSsiState(SsiState state) {
    if (!_inProgress || !shown()) return;
    _ssiState = state;
    if (state == SsiState::waitingForPin)
        _step = PaymentStep::enterPin;
    else if (_step == PaymentStep::enterPin)
        _step = PaymentStep::waitingForCard;
    emit changed();
}

void PosTerminalPaymentController::onMessage(const PosTerminalMessage& message) {
    // Only the terminal this sheet charges, and only while its run is under way: a late answer
    // after an error or an unknown outcome belongs to no payment of this sheet.
    if (!_holder || !_inProgress || !shown()) return;
    const std::optional<PosTerminalDevice>& connected = _holder->state().connectedTerminal;
    if (!connected || message.deviceId != connected->id) return;
    addLog(QStringLiteral("📨 ") + message.method + QStringLiteral(": ") + cardSafeText(message.data));
    const QJsonObject params = message.data.value(QStringLiteral("params")).toObject();
    if (message.method == QStringLiteral("Purchase")) {
        const QJsonValue error = message.data.value(QStringLiteral("error"));
        // The flag may come as a boolean or as the string "true". Qt returns false or an empty
        // text for the wrong type, so both forms can be tested without checking the type first.
        const bool failed = error.toBool() || error.toString() == QStringLiteral("true");
        addLog(QStringLiteral("💳 PrivatBank: step=") + jsonText(message.data.value(QStringLiteral("step"))) +
               QStringLiteral(", code=") + jsonText(params.value(QStringLiteral("responseCode"))) +
               QStringLiteral(", approval=") + jsonText(params.value(QStringLiteral("approvalCode"))) +
               QStringLiteral(", rrn=") + jsonText(params.value(QStringLiteral("rrn"))) +
               QStringLiteral(", error=") + (failed ? QStringLiteral("true") : QStringLiteral("false")));
        bool approved = false;
        if (!failed) {
            // A message that cannot be parsed counts as not approved. That costs no more than the
            // early display of success, since run() still waits for the real response.
            try {
                approved = PosTerminalPurchaseResponse::fromJson(message.data).success;
            } catch (const std::exception&) {
                approved = false;
            }
        }
        if (approved) {
            addLog(QStringLiteral("✅ PrivatBank payment confirmed!"));
            showInterimSuccess();
        }
    } else if (message.method == QStringLiteral("ServiceMessage")) {
        const QString type = jsonText(params.value(QStringLiteral("msgType")));
        addLog(QStringLiteral("📬 ServiceMessage: ") + type);
        const QString code = jsonText(params.value(QStringLiteral("responseCode")));
        // The code may be a string or a number: jsonText gives "0" for the number 0, which
        // matches. A missing code gives an empty text and matches nothing.
        if ((type == QStringLiteral("transactionResult") || type == QStringLiteral("purchaseResult")) &&
            (code == QStringLiteral("0000") || code == QStringLiteral("00") || code == QStringLiteral("0"))) {
            addLog(QStringLiteral("✅ Transaction result: SUCCESS"));
            showInterimSuccess();
        }
    }
}

// Compares with _terminalId, the terminal of the last run, and not with the one connected now, so
// the answer is matched to the terminal that refused the sale. Only the text changes: the step
// stays error, which keeps retry() available.
void PosTerminalPaymentController::onLateResult(const QString& deviceId, const PosTerminalUnresolvedSale& sale,
                                                const PosTerminalPurchaseResponse& response) {
    // The earlier sale this sheet was refused for is settled: the cashier learns how, and may retry.
    if (!_waitingForEarlier || _inProgress || !shown() || _step != PaymentStep::error || deviceId != _terminalId) return;
    // Cleared first, so a second late answer does not overwrite this text.
    _waitingForEarlier = false;
    // Charged for another amount, the card was charged all the same: that sale is settled by hand.
    const bool charged = response.success || approvedOtherAmount(response);
    addLog(QStringLiteral("📨 Late answer for ticket ") + sale.ticketNumber.value_or(QStringLiteral("-")) +
           (charged ? QStringLiteral(": charged, rrn ") + response.rrn.value_or(QString()) : QStringLiteral(": not approved")));
    _errorText = translate(charged ? QStringLiteral("posTerminal.earlierSaleApproved")
                                            : QStringLiteral("posTerminal.earlierSaleNotApproved"),
                           {{QStringLiteral("ticket"), sale.ticketNumber.value_or(QStringLiteral("—"))},
                            {QStringLiteral("rrn"), response.rrn.value_or(QStringLiteral("—"))}});
    emit changed();
}

// Leaves _inProgress set, so after an early success Cancel still takes the interrupt path and no
// retry can start. A second confirming message finds the step already changed and does nothing.
void PosTerminalPaymentController::showInterimSuccess() {
    // Shown only; the awaited result alone completes the sale or turns it to an error.
    if (_step == PaymentStep::waitingForCard || _step == PaymentStep::enterPin) setStep(PaymentStep::success);
}

void PosTerminalPaymentController::toggleDebugLogs() {
    _showDebugLogs = !_showDebugLogs;
    emit changed();
}

void PosTerminalPaymentController::copyLogs() {
    guardEntry("PosTerminalPaymentModal.copyLogs", [&] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(_logs.join(u'\n'));
        ToastNotification::show(translate(QStringLiteral("common.logsCopied")), ToastType::success, {}, kPaymentLogCopiedMs);
    });
}

// The first mark found wins, so a line holding both ❌ and 📨 gets 1. Lines with other marks, such
// as 🚫 or ⚠️, get 0.
int PosTerminalPaymentController::lineTone(const QString& line) {
    if (line.contains(QStringLiteral("❌"))) return 1;
    if (line.contains(QStringLiteral("✅"))) return 2;
    if (line.contains(QStringLiteral("📨"))) return 3;
    return 0;
}

void PosTerminalPaymentController::clearLogs() {
    _logs.clear();
    emit logsChanged();
}

QCoro::Task<std::optional<bool>> showPosTerminalPaymentModal(QQuickItem* host, double amount,
                                                             std::optional<QString> ticketNumber,
                                                             std::function<void(const PosTerminalPurchaseResponse&)> onCharged,
                                                             CardSaleNotes notes) {
    // A named function: a lambda inside the awaited call is destroyed twice by g++ 12.
    const std::function<void(ShiftDialogController&)> prepare = [amount, ticketNumber, onCharged, notes](ShiftDialogController& c) {
        // A controller of another type is left unbound. Everything bind() needs is captured by
        // value, so the function does not depend on the caller's variables while the sheet opens.
        if (auto* controller = qobject_cast<PosTerminalPaymentController*>(&c))
            controller->bind(appContainer().read(posTerminalProvider), serviceLocator().get<PosTerminalService>(), amount,
                             ticketNumber, onCharged, notes);
    };
    const QString file = QStringLiteral("PosTerminalPaymentModal.qml");
    QCoro::Task<std::optional<bool>> showing = showShiftDialog(host, file, prepare);
    const std::optional<bool> answer = co_await std::move(showing);
    co_return answer;
}

namespace {

// Lets code that knows just the CardPaymentOpener interface open this sheet. It has no state of
// its own, and since the class is local to this namespace, makeCardPaymentOpener() is how others
// obtain one.
class CardPaymentSheet final : public CardPaymentOpener {
public:
    QCoro::Task<std::optional<bool>> show(QQuickItem* host, double amount, std::optional<QString> ticketNumber,
                                          std::function<void(const PosTerminalPurchaseResponse&)> onCharged,
                                          CardSaleNotes notes) override {
        return showPosTerminalPaymentModal(host, amount, std::move(ticketNumber), std::move(onCharged), std::move(notes));
    }
};

}  // namespace

std::shared_ptr<CardPaymentOpener> makeCardPaymentOpener() { return std::make_shared<CardPaymentSheet>(); }

}  // namespace quenla
