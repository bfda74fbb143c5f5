// The money operations, reports and tests over the bank terminal link.
#include "core/utils/logger.h"
#include "core/utils/outside_text.h"
#include "core/utils/strict_utf8.h"
#include "data/models/card_redaction.h"
#include "data/models/json_fields.h"
#include "services/terminals/bank_terminals.h"
#include "services/terminals/one_shot_signal.h"
#include "services/terminals/ssi_queue.h"
#include "services/terminals/terminal_amount.h"
#include "services/terminals/terminal_verdict.h"

#include <QCoroSignal>

#include <algorithm>
#include <exception>

namespace quenla {

// The callers here take a null string as connected and anything else as the error text.
QCoro::Task<QString> openConnection(QPointer<QTcpSocket> socket, QString host, int port, int ms);

namespace {

const Logger kBankOperationsLog(QStringLiteral("PosTerminalService"));

const QString kOutcomeUnknown = QString::fromLatin1(PosTerminalPurchaseResponse::kOutcomeUnknown);

// A missing field and a JSON null both read as none, while an empty text stays a value. Callers
// that treat the two alike add value_or(QString()).
std::optional<QString> textField(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return json::textForm(value);
}

QJsonObject paramsOf(const QJsonObject& data) { return data.value(QStringLiteral("params")).toObject(); }

// Takes the JSON true and the exact text "true". A number or another spelling such as "TRUE" does
// not count as an error.
bool errorFlagOf(const QJsonObject& data) {
    const QJsonValue value = data.value(QStringLiteral("error"));
    return (value.isBool() && value.toBool()) || (value.isString() && value.toString() == QLatin1String("true"));
}

// The terminal's own words for an error, cut to the bound of words from outside.
QString errorTextOf(const QJsonObject& data) {
    // "meserror" is looked at only when "errorDescription" is missing or null. With neither, the
    // result is empty and the caller puts its own words in.
    if (auto text = textField(data, "errorDescription")) return boundedText(*text);
    return boundedText(textField(data, "meserror").value_or(QString()));
}

QString abankCodeText(const QString& code) {
    static const std::map<QString, QString> texts{
        {QStringLiteral("E00"), QStringLiteral("General error")},
        {QStringLiteral("E01"), QStringLiteral("Cancelled by user")},
        {QStringLiteral("E02"), QStringLiteral("EMV decline")},
        {QStringLiteral("E03"), QStringLiteral("Settlement required")},
        {QStringLiteral("E04"), QStringLiteral("No host connection")},
        {QStringLiteral("BUSY"), QStringLiteral("Terminal busy")},
    };
    const auto found = texts.find(code);
    // A code outside the table is shown as it came: "E77" gives "Error code: E77".
    return found != texts.end() ? found->second : QStringLiteral("Error code: ") + code;
}

// A purchase as the one verdict compares it. Every bank dialect answers the amount as it was
// asked: currency units with up to two decimals; an empty one is none.
AskedOperation askedPurchase(const QString& requested) {
    return AskedOperation{QStringLiteral("Purchase"), kopecksFromText(requested), std::nullopt};
}
// A blank amount leaves kopecks at its initial value, so the verdict can tell "no amount stated"
// from an amount that was stated and differs.
AnsweredOperation answeredPurchase(const std::optional<QString>& amount) {
    AnsweredOperation answered;
    if (amount && !amount->trimmed().isEmpty()) answered.kopecks = kopecksFromText(*amount);
    return answered;
}
// The same comparison as the verdict's, as a plain yes or no. purchaseAnswer needs it before it
// confirms an approval to the terminal.
bool ofTheAmountAsked(const std::optional<QString>& answered, const QString& requested) {
    return approvalOf(askedPurchase(requested), answeredPurchase(answered)) == ApprovalOf::theOperationAsked;
}

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

OrderedJson pingMessage() {
    return OrderedJson::object({{QStringLiteral("method"), "PingDevice"}, {QStringLiteral("step"), 0}});
}

// For the log only. It strips the zero bytes and line ends from the tail, so a command ending in
// "}\n" is logged up to the brace. Bytes that are not valid UTF-8 are reported by their count,
// terminators included.
QString withoutTerminator(const QByteArray& command) {
    QByteArray text = command;
    while (!text.isEmpty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r')) text.chop(1);
    if (const auto decoded = strictUtf8(text)) return *decoded;
    return QStringLiteral("Unable to decode: %1 bytes").arg(command.size());
}

// Drops the connection at once but leaves the deletion to the event loop, because a socket must
// not be deleted while one of its own signals is still being delivered.
struct SocketDeleter {
    void operator()(QTcpSocket* socket) const {
        socket->abort();
        socket->deleteLater();
    }
};

}  // namespace

// The counter is raised first and padded with zeros to 36 characters: 42 becomes 34 zeros followed
// by "42". Purchases and TID requests draw from the same counter, so a purchase does not share its
// reference with a TID request.
QString BankTerminals::generateAbankReference() {
    ++_abankReferenceCounter;
    return QString::number(_abankReferenceCounter).rightJustified(36, QLatin1Char('0'));
}

// Builds the sale message in the dialect of the device's provider. Only the abank branch sets
// *reference; for the others it stays as the caller passed it, as their messages carry none. The
// amount text goes out unchanged, and the same text is later compared with the answer.
QByteArray BankTerminals::createPurchaseCommand(const PosTerminalDevice& device, const PosTerminalPurchaseRequest& request,
                                                QString* reference) {
    switch (device.provider) {
    case PosTerminalProvider::abank: {
        *reference = generateAbankReference();
        // The terminal id that getAbankTerminalId stored earlier. When there is none the sale is
        // sent without "tid". Indexing _links adds an entry for a device that had none.
        const std::optional<QString> tid = _links[device.id].abankTid;
        kBankOperationsLog.info(QStringLiteral("Reference: ") + *reference);
        kBankOperationsLog.info(QStringLiteral("TID: ") + (tid && !tid->isEmpty() ? *tid : QStringLiteral("not set")));
        OrderedJson params = OrderedJson::object({{QStringLiteral("transactionamount"), request.amount},
                                                  {QStringLiteral("currencycode"), "UAH"}});
        if (tid && !tid->isEmpty()) params.insert(QStringLiteral("tid"), *tid);
        return createCommand(OrderedJson::object({{QStringLiteral("method"), "PUR"},
                                                  {QStringLiteral("step"), 0},
                                                  {QStringLiteral("reference"), *reference},
                                                  {QStringLiteral("params"), params}}),
                             Terminator::newline);
    }
    case PosTerminalProvider::pumb:
        return createCommand(OrderedJson::object(
            {{QStringLiteral("method"), "Purchase"},
             {QStringLiteral("step"), 0},
             {QStringLiteral("params"),
              OrderedJson::object({{QStringLiteral("amount"), request.amount}, {QStringLiteral("merchantId"), "0"}})}}));
    // Both use the general message below. Each provider is named instead of using a default label,
    // so that a compiler warning for unhandled values can point here when a provider is added.
    case PosTerminalProvider::privatbank:
    case PosTerminalProvider::ssi:
        break;
    }
    return createCommand(OrderedJson::object({{QStringLiteral("method"), "Purchase"},
                                              {QStringLiteral("step"), 0},
                                              {QStringLiteral("params"), OrderedJson::object({
                                                                             {QStringLiteral("amount"), request.amount},
                                                                             {QStringLiteral("discount"), ""},
                                                                             {QStringLiteral("merchantId"), "0"},
                                                                             {QStringLiteral("facepay"), "false"},
                                                                         })}}));
}

// Judges one message for a sale and gives one of three outcomes. An empty Decision means the
// message settles nothing and waiting goes on. Done with a result is final. Done without a result
// means that no later message may settle the sale either, and purchase then runs to its time
// limit. It is used both during a sale and for late answers, so both follow the same rules.
BankTerminals::Decision BankTerminals::purchaseAnswer(const QString& id, const PosTerminalMessage& message,
                                                     const QString& reference, const QString& amount) {
    const QJsonObject& data = message.data;
    debugLog(QStringLiteral("📨 Received: ") + message.method);
    debugLog(QStringLiteral("📋 Data: ") + cardSafeText(data));
    const QJsonObject params = paramsOf(data);
    const bool errorFlag = errorFlagOf(data);
    const QString errorText = errorTextOf(data);

    // An approval is this sale's only when it charged the amount asked for (the one verdict).
    const auto ourAmount = [&](const PosTerminalPurchaseResponse& r, const std::optional<QString>& answered) -> Decision {
        return {true, judgedApproval(askedPurchase(amount), answeredPurchase(answered), r, kOutcomeUnknown)};
    };
    // The verdict on a final answer; an answer it cannot read leaves the outcome unknown.
    const auto verdict = [&]() -> Decision {
        try {
            const PosTerminalPurchaseResponse r = PosTerminalPurchaseResponse::fromJson(data);
            return ourAmount(r, r.amount);
        } catch (const std::exception& e) {
            kBankOperationsLog.error(QStringLiteral("❌ Purchase failed - ") + QString::fromUtf8(e.what()));
            return {true, PosTerminalPurchaseResponse::failure(kOutcomeUnknown)};
        }
    };

    if (message.method == QLatin1String("PUR")) {
        const QString code = textField(params, "responsecode").value_or(QString());
        const QString answerReference = textField(data, "reference").value_or(QString());
        debugLog(QStringLiteral("💳 A-Bank PUR: code=%1, error=%2").arg(code, yesNo(errorFlag)));
        // An answer that names another reference may be the end of an earlier sale, so it is
        // passed over and waiting goes on. An answer without a reference is judged as this sale's.
        if (!answerReference.isEmpty() && answerReference != reference) {
            debugLog(QStringLiteral("PUR answer for reference ") + answerReference + QStringLiteral(" is not this purchase's"));
            return {};
        }
        if (code == QLatin1String("00") && !errorFlag) {
            // Filled by hand because these answers use their own field names, such as
            // "transactionamount" and "approvalcode". The card number is masked here, before it
            // gets into the result.
            PosTerminalPurchaseResponse r;
            r.success = true;
            r.responseCode = code;
            r.approvalCode = textField(params, "approvalcode");
            r.rrn = textField(params, "rrn");
            r.invoiceNumber = textField(params, "invoicenumber");
            r.amount = textField(params, "transactionamount");
            r.pan = maskCardNumber(textField(params, "pan"));
            r.cardHolderName = textField(params, "cardholdername");
            r.bankAcquirer = textField(params, "namebank");
            r.terminalId = textField(params, "terminalId");
            r.merchantId = textField(params, "merchantid");
            r.date = textField(params, "date");
            r.time = textField(params, "time");
            // No confirmation for another amount: the verdict says what it is.
            if (!ofTheAmountAsked(r.amount, amount)) return ourAmount(r, r.amount);
            // The terminal is told "OK" under the reference it answered with, so without one there
            // is nothing to confirm. This has to come after the amount check above: once
            // confirmed, a charge of another amount would stand.
            if (!answerReference.isEmpty()) {
                kBankOperationsLog.info(QStringLiteral("📤 Sending A-Bank confirmation for reference: ") + answerReference);
                const QDateTime now = appClock().now().toLocalTime();
                const QByteArray confirmation = createCommand(
                    OrderedJson::object({{QStringLiteral("method"), "PUR"},
                                         {QStringLiteral("step"), 0},
                                         {QStringLiteral("reference"), answerReference},
                                         {QStringLiteral("params"),
                                          OrderedJson::object({{QStringLiteral("status"), "OK"},
                                                               {QStringLiteral("time"), now.toString(QStringLiteral("HH:mm:ss"))},
                                                               {QStringLiteral("date"), now.toString(QStringLiteral("dd/MM/yyyy"))}})}}),
                    Terminator::newline);
                const QString error = writeToSocket(socketOf(id), confirmation);
                if (!error.isNull()) {
                    // Without the confirmation the terminal may reverse the charge: the outcome
                    // is left to the time limit.
                    kBankOperationsLog.error(QStringLiteral("❌ Purchase failed - confirmation not sent: ") + error);
                    return {true, std::nullopt};
                }
            }
            return {true, r};
        }
        // Any other code, or the error flag alone, is a final refusal. That includes "00" together
        // with the error flag. The terminal's own words win over the table: "E04" without a
        // description reads "No host connection".
        if (!code.isEmpty() || errorFlag)
            return {true, PosTerminalPurchaseResponse::failure(errorText.isEmpty() ? abankCodeText(code) : errorText)};
        // Neither a code nor an error, so this is an intermediate message and the sale goes on
        // waiting.
        return {};
    }

    if (message.method == QLatin1String("Purchase")) {
        QString code = textField(params, "responseCode").value_or(QString());
        // "code" stands in only when "responseCode" is missing or null. An empty "responseCode" is
        // kept as empty.
        if (!params.contains(QStringLiteral("responseCode")) || params.value(QStringLiteral("responseCode")).isNull())
            code = textField(params, "code").value_or(QString());
        const QString approval = textField(params, "approvalCode").value_or(QString());
        const QString rrn = textField(params, "rrn").value_or(QString());
        const QString status = textField(params, "trnStatus").value_or(QString());
        const bool receipt = params.contains(QStringLiteral("receipt"));
        // Any one of these fields marks an answer that carries a result. The receipt counts by its
        // presence, whatever it holds.
        const bool hasData = !code.isEmpty() || !approval.isEmpty() || !rrn.isEmpty() || !status.isEmpty() || receipt;
        const QJsonValue step = data.value(QStringLiteral("step"));
        debugLog(QStringLiteral("💳 PrivatBank Purchase: step=%1, code=%2, status=%3")
                     .arg(textField(data, "step").value_or(QString()), code, status));
        debugLog(QStringLiteral("   approval=%1, rrn=%2, receipt=%3, error=%4")
                     .arg(approval, rrn, receipt ? QStringLiteral("YES") : QStringLiteral("NO"), yesNo(errorFlag)));
        // A message with step 0, empty params and no error is passed over, while the same message
        // with the number 1 as its step is final even without data. A step sent as text does not
        // count here. Whether a final answer means approved is decided in verdict, not by this
        // test.
        if (hasData || errorFlag || (step.isDouble() && step.toDouble() == 1)) {
            debugLog(QStringLiteral("✅ Final PrivatBank response - completing payment"));
            return verdict();
        }
        return {};
    }

    if (message.method == QLatin1String("ServiceMessage")) {
        const QString msgType = textField(params, "msgType").value_or(QString());
        debugLog(QStringLiteral("📬 ServiceMessage: ") + msgType);
        // These end the sale as failed without looking at an amount. The error flag counts with
        // any msgType, so it has to be tested before the result kinds below.
        if (msgType == QLatin1String("deviceBusy") || msgType == QLatin1String("error") || errorFlag) {
            debugLog(QStringLiteral("❌ ServiceMessage error: ") + msgType);
            return {true, PosTerminalPurchaseResponse::failure(errorText.isEmpty() ? QStringLiteral("Terminal busy or error")
                                                                                   : errorText)};
        }
        // A result can also arrive inside a service message; it is then read by the same parser as
        // a Purchase answer.
        if (msgType == QLatin1String("transactionResult") || msgType == QLatin1String("purchaseResult") ||
            msgType == QLatin1String("paymentResult")) {
            debugLog(QStringLiteral("✅ ServiceMessage transaction result detected"));
            return verdict();
        }
        if (msgType == QLatin1String("waiting_for_card") || msgType == QLatin1String("waiting_for_pin"))
            debugLog(QStringLiteral("💳 Status: ") + msgType);
        return {};
    }
    // Other methods, such as answers to a ping or a TID request on the same connection, say
    // nothing about the sale.
    return {};
}

// Runs one sale: checks the link, starts listening, sends the command and waits for a final answer
// or the time limit. The parameters are taken by value because the coroutine goes on after the
// caller's expression has ended. A refusal before sending and an unknown outcome come back as
// failures with different texts, and the caller has to tell them apart, since after an unknown
// outcome the card may have been charged.
QCoro::Task<PosTerminalPurchaseResponse> BankTerminals::purchase(PosTerminalDevice device,
                                                                 PosTerminalPurchaseRequest request,
                                                                 std::shared_ptr<PurchaseSend> send) {
    const QString id = device.id;
    QTcpSocket* socket = socketOf(id);
    QStringList known;
    for (const auto& [key, s] : _links)
        if (s.socket || s.kept) known << key;
    debugLog(QStringLiteral("🔌 Socket: ") + (socket ? QStringLiteral("connected") : QStringLiteral("MISSING")) +
             QStringLiteral(", known=[") + known.join(QStringLiteral(", ")) + QLatin1Char(']'));
    if (!socket) {
        debugLog(QStringLiteral("❌ Terminal not connected! Device ID: ") + id);
        co_return PosTerminalPurchaseResponse::failure(QStringLiteral("Terminal not connected"));
    }

    // Answers of these kinds name no sale: while an earlier sale's verdict is owed, the late
    // answer could be taken for this one.
    const bool withoutReference = device.provider != PosTerminalProvider::abank;
    if (withoutReference) {
        // The refusal lasts until matchLateAnswer settles the earlier sale or forgetUnresolvedSale
        // drops it. An abank sale skips this check because its answers can carry a reference.
        if (const auto earlier = _unresolved.find(id); earlier != _unresolved.end()) {
            kBankOperationsLog.warning(QStringLiteral("Purchase refused: %1 still owes the verdict of ticket %2")
                             .arg(id, earlier->second.ticketNumber.value_or(QStringLiteral("-"))));
            debugLog(QStringLiteral("⏳ Waiting for the late answer of the previous sale"));
            co_return PosTerminalPurchaseResponse::failure(
                QString::fromLatin1(PosTerminalPurchaseResponse::kEarlierSaleUnresolved));
        }
    }

    QString reference;
    const QByteArray command = createPurchaseCommand(device, request, &reference);
    debugLog(QStringLiteral("📤 SENDING COMMAND: ") + withoutTerminator(command));

    // Shared between the coroutine, the listener and the clock wait, so it lives on the heap. The
    // listener keeps only a weak pointer: a strong one would make the connection hold the very
    // object whose end is meant to break it.
    struct Waiting {
        OneShotSignal done;
        std::optional<PosTerminalPurchaseResponse> result;
        QMetaObject::Connection listener;
    };
    auto wait = std::make_shared<Waiting>();
    std::weak_ptr<Waiting> weak = wait;
    const QString amount = request.amount;
    // Connected before the command is written, so that an answer cannot arrive while nobody
    // listens. With done as the context, the connection also ends when Waiting is destroyed.
    wait->listener = QObject::connect(this, &BankTerminals::messageReceived, &wait->done,
                                      [this, weak, id, reference, amount](const PosTerminalMessage& message) {
                                          // Held here: the purchase may end inside complete().
                                          const std::shared_ptr<Waiting> w = weak.lock();
                                          // The signal carries the messages of all terminals, so
                                          // those of other devices are dropped here. A signal
                                          // already completed, by an answer or by the time limit,
                                          // takes no more answers.
                                          if (!w || message.deviceId != id || w->done.isDone()) return;
                                          const Decision decision = purchaseAnswer(id, message, reference, amount);
                                          if (!decision.done) return;
                                          // Disconnected before the result is stored, so a second
                                          // final message cannot replace the first.
                                          QObject::disconnect(w->listener);
                                          // Stopped without a result, as after a confirmation that
                                          // could not be sent. done is left open on purpose: the
                                          // wait below runs out and the sale ends as unknown.
                                          if (!decision.result) return;
                                          w->result = decision.result;
                                          w->done.complete();
                                      });

    // The last point at which the sale can still be called off. Nothing suspends between markSent
    // and the write, so no other event can come in between. Without a PurchaseSend the command is
    // sent unconditionally.
    if (send && !send->markSent()) {
        QObject::disconnect(wait->listener);
        debugLog(QStringLiteral("🚫 The purchase was not sent (%1)").arg(QLatin1String(send->whyNotSent())));
        co_return PosTerminalPurchaseResponse::failure(QString::fromLatin1(send->whyNotSent()));
    }
    const QString error = writeToSocket(socket, command);
    // A null string means written. Here the sale ends as failed at once, without a wait and
    // without an unresolved entry.
    if (!error.isNull()) {
        QObject::disconnect(wait->listener);
        kBankOperationsLog.error(QStringLiteral("❌ Purchase failed - ") + error);
        co_return PosTerminalPurchaseResponse::failure(error);
    }
    debugLog(QStringLiteral("📤 Command sent, waiting for response..."));

    // The object may be destroyed while the coroutine is suspended. After the wait its members may
    // be touched only when self is still set; wait and the copied values stay usable either way.
    QPointer<BankTerminals> self(this);
    // Points at done but shares ownership of the whole Waiting, so the signal cannot vanish under
    // the clock wait.
    std::shared_ptr<OneShotSignal> wake(wait, &wait->done);
    QCoro::Task<void> waiting = waitOnClock(kPurchaseLimitMs, wake);
    co_await std::move(waiting);
    QObject::disconnect(wait->listener);
    if (!wait->result) {
        kBankOperationsLog.warning(QStringLiteral("No final answer from %1 within %2 s - outcome unknown").arg(id).arg(kPurchaseLimitMs / 1000));
        // Remembered only for terminals whose answers name no sale. This is what makes the next
        // purchase on the device be refused and lets a late answer still be matched.
        if (self && withoutReference) {
            // keepUnresolvedSale does not replace an existing entry, so any older one has to go
            // first for this sale to be the one recorded.
            _unresolved.erase(id);
            keepUnresolvedSale(id, PosTerminalUnresolvedSale{request.amount, request.ticketNumber});
        }
        co_return PosTerminalPurchaseResponse::failure(kOutcomeUnknown);
    }
    PosTerminalPurchaseResponse result = *wait->result;
    if (self) debugLog(QStringLiteral("Purchase result: ") + result.toString());
    co_return result;
}

// Gives a copy, so the caller's value stays valid when a late answer removes the entry.
std::optional<PosTerminalUnresolvedSale> BankTerminals::unresolvedSale(const QString& id) const {
    const auto found = _unresolved.find(id);
    if (found == _unresolved.end()) return std::nullopt;
    return found->second;
}

// An entry already there for the device wins and the new sale is not stored. The listener for late
// answers is connected once, with the first kept sale, and then serves all devices;
// matchLateAnswer ignores those without an entry.
void BankTerminals::keepUnresolvedSale(const QString& id, PosTerminalUnresolvedSale sale) {
    _unresolved.try_emplace(id, std::move(sale));
    if (!_lateMatch)
        _lateMatch = QObject::connect(this, &BankTerminals::messageReceived, this, [this](const PosTerminalMessage& m) { matchLateAnswer(m); });
}

// Lifts the refusal of new purchases on the device. No lateResult is emitted, and an answer that
// comes after this is no longer matched to the sale.
void BankTerminals::forgetUnresolvedSale(const QString& id) {
    if (_unresolved.erase(id) > 0) kBankOperationsLog.warning(QStringLiteral("The sale without a verdict on %1 is left to be settled by hand").arg(id));
}

void BankTerminals::matchLateAnswer(const PosTerminalMessage& message) {
    const auto found = _unresolved.find(message.deviceId);
    if (found == _unresolved.end()) return;
    // A copy, because the entry is erased before the sale is passed on with the signal.
    const PosTerminalUnresolvedSale sale = found->second;
    // The same rules as during the sale: only a final answer settles it.
    const Decision decision = purchaseAnswer(message.deviceId, message, QString(), sale.amount);
    if (!decision.done || !decision.result) return;
    // Erased before the signal, so a slot of lateResult that starts a new purchase on this
    // terminal is not refused because of the sale just settled.
    _unresolved.erase(message.deviceId);
    const PosTerminalPurchaseResponse& r = *decision.result;
    kBankOperationsLog.warning(QStringLiteral("Late answer from %1 for ticket %2: %3")
                     .arg(message.deviceId, sale.ticketNumber.value_or(QStringLiteral("-")),
                          r.success ? QStringLiteral("approved, RRN ") + r.rrn.value_or(QString())
                                    : QStringLiteral("not approved - ") + r.errorMessage.value_or(QString())));
    emit lateResult(message.deviceId, sale, r);
}

// Asks the terminal for its TID and remembers it for later purchases. None means no socket, a
// failed write, no answer in time or an answer without a TID. The caller gets the full text, while
// the link keeps only its first part.
QCoro::Task<std::optional<QString>> BankTerminals::getAbankTerminalId(PosTerminalDevice device) {
    const QString id = device.id;
    QTcpSocket* socket = socketOf(id);
    if (!socket) {
        kBankOperationsLog.warning(QStringLiteral("🏦 No socket for A-Bank TID request: ") + id);
        co_return std::nullopt;
    }
    const QString reference = generateAbankReference();
    kBankOperationsLog.info(QStringLiteral("🏦 Requesting A-Bank TID from ") + id + QStringLiteral(", reference ") + reference);

    struct Waiting {
        OneShotSignal done;  // also completed by the time limit
        std::optional<QJsonObject> answer;
    };
    auto wait = std::make_shared<Waiting>();
    std::weak_ptr<Waiting> weak = wait;
    const QMetaObject::Connection listener =
        QObject::connect(this, &BankTerminals::messageReceived, &wait->done, [weak, id](const PosTerminalMessage& message) {
            const std::shared_ptr<Waiting> w = weak.lock();
            // The first TID answer of this device is kept and later ones are ignored.
            if (!w || message.deviceId != id || message.method != QLatin1String("TID") || w->answer) return;
            w->answer = message.data;
            w->done.complete();
        });
    const QString error = writeToSocket(
        socket, createCommand(OrderedJson::object({{QStringLiteral("method"), "TID"},
                                                   {QStringLiteral("step"), 0},
                                                   {QStringLiteral("reference"), reference}}),
                              Terminator::newline));
    if (!error.isNull()) {
        QObject::disconnect(listener);
        kBankOperationsLog.error(QStringLiteral("🏦 TID command failed: ") + error);
        co_return std::nullopt;
    }
    QPointer<BankTerminals> self(this);
    std::shared_ptr<OneShotSignal> wake(wait, &wait->done);
    QCoro::Task<void> waiting = waitOnClock(kTidLimitMs, wake);
    co_await std::move(waiting);
    QObject::disconnect(listener);
    // done completes on the time limit too, so it is the stored answer that tells the two apart.
    if (!wait->answer) {
        kBankOperationsLog.warning(QStringLiteral("🏦 No A-Bank TID answer from ") + id + QStringLiteral(" within 10 s"));
        co_return std::nullopt;
    }
    const std::optional<QString> tid = textField(paramsOf(*wait->answer), "tid");
    kBankOperationsLog.info(QStringLiteral("🏦 A-Bank TID response: ") + tid.value_or(QStringLiteral("null")));
    if (self && tid && !tid->isEmpty()) {
        // The answer may list several ids separated by semicolons: from "111;222" the part "111"
        // is kept, and createPurchaseCommand sends that one.
        const QString terminalId = tid->section(QLatin1Char(';'), 0, 0);
        _links[id].abankTid = terminalId;
        kBankOperationsLog.info(QStringLiteral("🏦 Using TID: ") + terminalId);
    }
    co_return tid;
}

// True means that the command was written to the socket, not that the terminal has produced the
// report. The method name goes into the message unchanged.
bool BankTerminals::sendReportCommand(const PosTerminalDevice& device, const QString& method) {
    kBankOperationsLog.info(QStringLiteral("Report (") + method + QStringLiteral(") requested for ") + device.id);
    QTcpSocket* socket = socketOf(device.id);
    if (!socket) {
        kBankOperationsLog.error(QStringLiteral("Report: no socket for ") + device.id);
        return false;
    }
    const QString error = writeToSocket(
        socket, createCommand(OrderedJson::object({{QStringLiteral("method"), method},
                                                   {QStringLiteral("step"), 0},
                                                   {QStringLiteral("params"), OrderedJson::object({{"merchantId", "0"}})}})));
    if (!error.isNull()) {
        kBankOperationsLog.error(QStringLiteral("Failed to send report command - ") + error);
        return false;
    }
    kBankOperationsLog.info(QStringLiteral("Report command sent (") + method + QLatin1Char(')'));
    return true;
}

// Only sends the request. A purchase that is running is not ended here; it goes on waiting until
// the terminal answers or its time limit passes.
void BankTerminals::interrupt(const PosTerminalDevice& device) {
    kBankOperationsLog.info(QStringLiteral("Interrupt requested for ") + device.id);
    QTcpSocket* socket = socketOf(device.id);
    if (!socket) {
        kBankOperationsLog.warning(QStringLiteral("Interrupt: no socket for ") + device.id);
        return;
    }
    const QString error = writeToSocket(
        socket, createCommand(OrderedJson::object({{QStringLiteral("method"), "ServiceMessage"},
                                                   {QStringLiteral("step"), 0},
                                                   {QStringLiteral("params"), OrderedJson::object({{"msgType", "interrupt"}})}})));
    if (!error.isNull()) kBankOperationsLog.warning(QStringLiteral("Interrupt failed - ") + error);
    else kBankOperationsLog.info(QStringLiteral("Interrupt sent to ") + device.id);
}

QCoro::Task<bool> BankTerminals::ping(PosTerminalDevice device) {
    const QString id = device.id;
    // Guarded, because the socket can be deleted while the ping waits for its answer.
    QPointer<QTcpSocket> socket = socketOf(id);
    if (!socket) {
        kBankOperationsLog.warning(QStringLiteral("Ping failed - no active socket connection for ") + id);
        co_return false;
    }
    // Answered, as a connect's check is: a ping written and never answered is no terminal there.
    QCoro::Task<bool> asking = verifyConnectionWithPing(id, socket);
    const bool answered = co_await std::move(asking);
    kBankOperationsLog.info((answered ? QStringLiteral("Ping answered by ") : QStringLiteral("Ping not answered by ")) + id);
    co_return answered;
}

// Opens a connection and closes it again without sending anything, so true says that something
// listens on the port, not that it is a bank terminal. testConnection checks for that.
QCoro::Task<bool> BankTerminals::testPortOnly(QString host, int port) {
    kBankOperationsLog.info(QStringLiteral("Testing if port %1 is open on %2...").arg(port).arg(host));
    // Closed on every way out through SocketDeleter; this socket is separate from the device
    // links.
    std::unique_ptr<QTcpSocket, SocketDeleter> socket(new QTcpSocket);
    QCoro::Task<QString> opening = openConnection(socket.get(), host, port, kPortTestTimeoutMs);
    const QString error = co_await std::move(opening);
    if (!error.isNull()) {
        kBankOperationsLog.warning(QStringLiteral("❌ Port %1 is CLOSED on %2 - %3").arg(port).arg(host, error));
        co_return false;
    }
    kBankOperationsLog.info(QStringLiteral("✅ Port %1 is OPEN on %2").arg(port).arg(host));
    co_return true;
}

// Connects on a socket of its own, sends a ping and reads until something looks like a terminal's
// answer. Two limits apply: one for each wait and one for the whole test, and the second is
// counted from before the connection is opened.
QCoro::Task<bool> BankTerminals::testConnection(QString host, int port) {
    const QString address = host + QLatin1Char(':') + QString::number(port);
    kBankOperationsLog.info(QStringLiteral("Target: ") + address);
    // The whole test: a peer that keeps sending without an answer is cut off here.
    const QDateTime deadline = appClock().now().addMSecs(kConnectionTestLimitMs);
    std::unique_ptr<QTcpSocket, SocketDeleter> socket(new QTcpSocket);
    QPointer<QTcpSocket> guard(socket.get());
    QCoro::Task<QString> opening = openConnection(guard, host, port, kTestTimeoutMs);
    const QString error = co_await std::move(opening);
    if (!error.isNull()) {
        kBankOperationsLog.error(QStringLiteral("Error: ") + error);
        kBankOperationsLog.error(QStringLiteral("Port %1 may be closed or blocked").arg(port));
        co_return false;
    }
    const QByteArray command = createCommand(pingMessage());
    kBankOperationsLog.info(QStringLiteral("Command: ") + withoutTerminator(command));
    const QString writeError = writeToSocket(socket.get(), command);
    if (!writeError.isNull()) {
        kBankOperationsLog.error(QStringLiteral("Error: ") + writeError);
        kBankOperationsLog.error(QStringLiteral("Port %1 may be closed or blocked").arg(port));
        co_return false;
    }

    bool valid = false;
    // Stays -1 until data has come, so the final warning can tell a silent peer from one that sent
    // something unrecognised.
    qsizetype lastChunk = -1;
    for (;;) {
        // A one-shot signal completes once, so each round needs a new one. Both handlers are
        // connected before the socket's state is looked at, so data or a close arriving from then
        // on wakes the wait.
        auto event = std::make_shared<OneShotSignal>();
        OneShotSignal* target = event.get();
        QObject::connect(socket.get(), &QTcpSocket::readyRead, target, [target] { target->complete(); });
        QObject::connect(socket.get(), &QTcpSocket::disconnected, target, [target] { target->complete(); });
        const qint64 left = appClock().now().msecsTo(deadline);
        if (left <= 0) {
            kBankOperationsLog.warning(QStringLiteral("No terminal answer from %1 within %2 s").arg(address).arg(kConnectionTestLimitMs / 1000));
            break;
        }
        // Waits only when there is nothing to read and the peer is still connected. Data already
        // buffered, or a close that has already happened, would not signal again, and the wait
        // would use up its whole time.
        if (socket->bytesAvailable() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
            // With 800 ms left of the whole test, this wait lasts at most 800 ms even when the
            // limit for a single wait is longer.
            QCoro::Task<void> waiting = waitOnClock(int(std::min<qint64>(kTestTimeoutMs, left)), event);
            co_await std::move(waiting);
        }
        if (!guard) co_return false;
        // Ends both connections of this round before its signal goes away and the next round
        // connects anew.
        socket->disconnect(target);
        const QByteArray chunk = socket->readAll();
        // Nothing to read means that the peer closed the connection or that the wait ran out; the
        // socket's state tells which. Either one ends the test.
        if (chunk.isEmpty()) {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                kBankOperationsLog.warning(QStringLiteral("Connection closed by ") + address + QStringLiteral(" without an answer"));
            } else {
                kBankOperationsLog.warning(QStringLiteral("No answer from ") + address + QStringLiteral(" within 5 s"));
                if (lastChunk >= 0) kBankOperationsLog.warning(QStringLiteral("Last data received: %1 bytes").arg(lastChunk));
            }
            break;
        }
        // Only the size: what a terminal sends is not logged.
        kBankOperationsLog.info(QStringLiteral("📨 RESPONSE: %1 bytes").arg(chunk.size()));
        lastChunk = chunk.size();
        // Any one marker in the chunk is enough, even a lone "{", so this recognises JSON-like
        // traffic and does not check for a proper ping answer. A chunk without a marker starts
        // another round until the deadline.
        for (const char* marker : {"PingDevice", "method", "responseCode", "step", "{"}) {
            if (chunk.contains(marker)) valid = true;
        }
        if (valid) break;
    }
    if (valid) kBankOperationsLog.info(QStringLiteral("✅ VALID POS TERMINAL at ") + address);
    else kBankOperationsLog.warning(QStringLiteral("❌ No POS terminal answer at ") + address);
    co_return valid;
}

}  // namespace quenla
