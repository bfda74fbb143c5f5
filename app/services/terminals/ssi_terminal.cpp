/*
 * Runs money operations, reports and connection checks on one SSI terminal as coroutines over an
 * SsiLink. A payment or refund first looks up the merchant id, and a void skips that. All three
 * then go through moneyOperation() to carryOut(), which sends the request, polls GetStatus until
 * the terminal is done and fetches the result by transaction UID; a link lost on the way leads to
 * a recovery that asks again for the result but does not repeat the request. ssiTillVerdict()
 * turns a result answer into the response. The operations share the held merchant id and the
 * interrupted flag, which each money operation clears at its start, so run one money operation at
 * a time. The object may be deleted during any co_await, hence the QPointer checks before members
 * are used again.
 */
#include "services/terminals/ssi_terminal.h"

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "core/utils/outside_text.h"
#include "data/models/card_redaction.h"
#include "data/models/json_fields.h"
#include "services/terminals/ssi_queue.h"
#include "services/terminals/ssi_protocol.h"
#include "services/terminals/terminal_amount.h"
#include "services/terminals/terminal_verdict.h"

#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>

namespace quenla {

namespace {

const Logger kSsiTerminalLog(QStringLiteral("SsiTerminal"));

using std::chrono::milliseconds;
// These limits bound the wait for one answer on the link, not a whole operation. The time the
// customer takes at the terminal falls under kWholeWaitMs in waitUntilDone().
constexpr milliseconds kMoneyLimit{20000};
constexpr milliseconds kStateLimit{10000};
constexpr milliseconds kCheckLimit{15000};
constexpr milliseconds kInterruptLimit{5000};

const QString kCancelled = QStringLiteral("cancelled");
// A marker between waitUntilDone() and its callers. carryOut() compares against it to tell a wait
// that ran out, where the outcome is unknown, from a message that means failure.
const QString kTimeLimit = QStringLiteral("srok");
const QString kNotCarriedOut = QStringLiteral("SSI: операция не проведена");

// The index of a code is the value of its SsiState, so both lists must keep the same order.
// SsiState::unknown has the value 9 and no entry here; a new state also changes the bound 9 in the
// two functions that read this table.
const char* const kCodes[] = {"S00", "S01", "S02", "S03", "S04", "S05", "S06", "S07", "S08"};

// Only the JSON value true counts, so an answer with no "error" key is not an error.
bool isError(const QJsonObject& answer) { return answer.value(QStringLiteral("error")) == QJsonValue(true); }

// A value's text form; a missing or null value is the empty text.
QString textOf(const QJsonValue& value) {
    return (value.isUndefined() || value.isNull()) ? QString() : json::textForm(value);
}

// The value's text form trimmed; empty counts as absent.
std::optional<QString> field(const QJsonObject& p, const char* key) {
    const QString text = textOf(p.value(QLatin1String(key))).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Missing or malformed params become an empty object. Lookups in it then give undefined values,
// and ssiTillVerdict() does not approve such an answer.
QJsonObject ssiParams(const QJsonObject& answer) {
    const QJsonValue params = answer.value(QStringLiteral("params"));
    return params.isObject() ? params.toObject() : QJsonObject();
}

// Empty parts are dropped before joining, so an error with only a description gets no leading
// space.
QString joined(const QStringList& parts) {
    QStringList present;
    for (const QString& part : parts)
        if (!part.isEmpty()) present.append(part);
    return present.join(QLatin1Char(' '));
}

// "errorCode" and "errorDescription" of an error answer: the terminal's words, cut to the bound of
// words from outside.
QString errorText(const QJsonObject& answer) {
    const QString text = joined({textOf(answer.value(QStringLiteral("errorCode"))),
                                 textOf(answer.value(QStringLiteral("errorDescription")))});
    return text.isEmpty() ? QStringLiteral("SSI: ошибка терминала") : boundedText(text);
}

OrderedJson request(const char* method) { return OrderedJson::object({{"method", method}}); }

OrderedJson request(const char* method, const OrderedJson& params) {
    return OrderedJson::object({{"method", method}, {"params", params}});
}

// Stands for "the card may or may not have been charged". It must not be replaced by an ordinary
// failure text, which would tell the till that the operation did not happen.
PosTerminalPurchaseResponse outcomeUnknownResponse() {
    return PosTerminalPurchaseResponse::failure(QString::fromLatin1(PosTerminalPurchaseResponse::kOutcomeUnknown));
}

}  // namespace

// For example " s03 " becomes "S03", found at index 3, which is waitingForPin. A missing status
// gives empty text, matches nothing and comes back as unknown, on which waitUntilDone() keeps
// polling.
SsiState ssiStateFromCode(const QJsonValue& status) {
    const QString code = textOf(status).trimmed().toUpper();
    for (int i = 0; i < 9; ++i)
        if (code == QLatin1String(kCodes[i])) return SsiState(i);
    return SsiState::unknown;
}

QString ssiCode(SsiState state) {
    const int i = int(state);
    return i >= 0 && i < 9 ? QString::fromLatin1(kCodes[i]) : QString();
}

// Success needs four things together: an approving word or code, no error flag, an answer that
// belongs to the asked operation, and params that are not empty. The remaining fields are copied
// whether or not it succeeded, so a refusal still carries its code and terminal details.
// judgedApproval() has the last word on the finished response.
PosTerminalPurchaseResponse ssiTillVerdict(const QJsonObject& answer, const QString& operation,
                                           const QString& transactionUid, std::optional<qint64> kopecks) {
    const QJsonObject p = ssiParams(answer);
    const QJsonValue errorValue = answer.value(QStringLiteral("error"));
    // The flag is accepted as a JSON boolean and as the text "true", so an error sent in either
    // form blocks approval.
    const bool errorFlag = errorValue == QJsonValue(true) || errorValue == QJsonValue(QStringLiteral("true"));
    // Case and hyphens are evened out before the comparison: "approved-online" becomes
    // "APPROVED_ONLINE", which is in the approved list.
    const QString word = textOf(p.value(QStringLiteral("transactionResult")))
                              .trimmed()
                              .toUpper()
                              .replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString kod = textOf(p.value(QStringLiteral("responseCode"))).trimmed();
    const std::optional<QString> name = field(p, "originalTrnName");
    const std::optional<QString> uid = field(p, "transactionUid");
    const std::optional<QString> answeredAmount = ssiCurrencyAmount(p.value(QStringLiteral("transAmount")));
    const AskedOperation asked{operation, kopecks, transactionUid};
    AnsweredOperation answered{name, uid, std::nullopt};
    // An amount that is present but cannot be read leaves kopecks empty, just as an absent one
    // does.
    if (field(p, "transAmount")) answered.kopecks = answeredAmount ? kopecksFromText(*answeredAmount) : std::nullopt;
    const bool belongs = approvalOf(asked, answered) != ApprovalOf::anotherOperation;
    static const QStringList kApproved = {QStringLiteral("APPROVED"), QStringLiteral("APPROVED_ONLINE"),
                                          QStringLiteral("APPROVED_OFFLINE"), QStringLiteral("COMPLETED"),
                                          QStringLiteral("OK")};
    // Two to four zeros approve: "00" and "0000" match, "0" and "00000" do not.
    static const QRegularExpression kZeros(QStringLiteral("^0{2,4}$"));
    // The word outranks the code. "DECLINED" with code "00" is not approved, because the code is
    // consulted only when there is no word at all.
    const bool approved = word.isEmpty() ? kZeros.match(kod).hasMatch() : kApproved.contains(word);

    PosTerminalPurchaseResponse r;
    r.success = approved && !errorFlag && belongs && !p.isEmpty();
    // The message comes from the first cause that applies: the terminal's error words, then its
    // result word and code, as in "DECLINED 05", then the name of the other operation it answered
    // for. If that yields nothing, a general text stands in, so a refusal is not left without a
    // message.
    if (!r.success) {
        QString message;
        if (errorFlag)
            message = joined({textOf(answer.value(QStringLiteral("errorCode"))),
                              textOf(answer.value(QStringLiteral("errorDescription")))});
        else if (belongs)
            message = joined({word, kod});
        else
            message = QStringLiteral("SSI: терминал вернул результат другой операции (") + name.value_or(QString()) +
                      QLatin1Char(')');
        r.errorMessage = message.isEmpty() ? QStringLiteral("SSI: операция не подтверждена") : boundedText(message);
    }
    if (!kod.isEmpty()) r.responseCode = kod;
    r.approvalCode = field(p, "authCode");
    r.rrn = field(p, "rrn");
    r.invoiceNumber = field(p, "invoiceNum");
    if (!word.isEmpty()) r.trnStatus = word;
    r.amount = ssiCurrencyAmount(p.value(QStringLiteral("transAmount")));
    r.discount = ssiCurrencyAmount(p.value(QStringLiteral("discount")));
    // The card number passes through maskCardNumber() before it enters the response, because
    // moneyOperation() writes the whole response to the log.
    r.pan = maskCardNumber(field(p, "pan"));
    // The key is looked up in two spellings; the second is tried only when the first is absent or
    // blank.
    r.cardHolderName = field(p, "cardholderName");
    if (!r.cardHolderName) r.cardHolderName = field(p, "cardHolderName");
    r.cardExpiryDate = field(p, "expiryDate");
    r.posEntryMode = field(p, "posEntryMode");
    r.paymentSystem = field(p, "binName");
    r.bankAcquirer = field(p, "bankName");
    r.terminalId = field(p, "terminalId");
    r.merchantId = field(p, "merchantId");
    r.date = field(p, "date");
    r.time = field(p, "time");
    r.txnType = name;
    return judgedApproval(asked, answered, std::move(r), QString());
}

// With ticket "152" and a clock reading of 5000 ms the result is "quenla-152-5000". The time part
// keeps a second try on the same ticket apart from the first, so a result fetched by UID cannot be
// mistaken for the earlier one. Two calls for one ticket within the same millisecond give the same
// text.
QString ssiTransactionUid(const std::optional<QString>& ticketNumber) {
    const QString middle = ticketNumber && !ticketNumber->isEmpty() ? *ticketNumber : QStringLiteral("bez-cheka");
    return QStringLiteral("quenla-") + middle + QLatin1Char('-') + QString::number(appClock().now().toMSecsSinceEpoch());
}

// The link arrives with a single owner but is held as shared, so that call() and close() can keep
// a copy across their awaits.
SsiTerminal::SsiTerminal(std::unique_ptr<SsiLink> link, QObject* parent)
    : QObject(parent), _link(std::move(link)) {
    // Registered at run time so that the states signal can also be delivered through queued
    // connections.
    qRegisterMetaType<SsiState>();
}

SsiTerminal::~SsiTerminal() = default;

// A request over the link; the link outlives this object while the request runs.
QCoro::Task<QJsonObject> SsiTerminal::call(OrderedJson req, milliseconds timeLimit) {
    std::shared_ptr<SsiLink> link = _link;
    QPointer<SsiTerminal> self(this);
    QCoro::Task<QJsonObject> task = link->call(req, timeLimit);
    QJsonObject answer = co_await std::move(task);
    // The answer may arrive after this object was deleted. Throwing a link error sends the caller
    // down its failure path instead of letting it go on with members that no longer exist.
    if (!self) throw SsiLinkError(QStringLiteral("терминал закрыт"), SsiFailure::cutOff);
    co_return answer;
}

// The first merchant in the terminal's list is used and then held for the life of this object, so
// later operations skip the request. An error answer or an empty list is not held, and the next
// call asks again.
QCoro::Task<std::optional<QString>> SsiTerminal::merchant() {
    if (_merchantId) {
        std::optional<QString> held = _merchantId;
        co_return held;
    }
    QPointer<SsiTerminal> self(this);
    QCoro::Task<QJsonObject> task = call(request("GetMerchantList"), kMoneyLimit);
    const QJsonObject answer = co_await std::move(task);
    if (!self || isError(answer)) co_return std::nullopt;
    const QJsonValue list = ssiParams(answer).value(QStringLiteral("merchantList"));
    if (!list.isArray() || list.toArray().isEmpty()) co_return std::nullopt;
    const QJsonValue first = list.toArray().first();
    std::optional<QString> id;
    // List entries may be objects with a "merchantId" key or bare values; both forms are accepted.
    if (first.isObject()) {
        const QJsonValue value = first.toObject().value(QStringLiteral("merchantId"));
        if (!value.isUndefined() && !value.isNull()) id = json::textForm(value);
    } else {
        id = textOf(first);
    }
    if (id) _merchantId = id;
    co_return id;
}

// The merchant id in `merchantId`, or the failed response (success false) to return.
QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::merchantOrRefusal(std::optional<QString>& merchantId) {
    // merchantId refers to a variable in the caller's coroutine, so the caller must await this
    // task before that variable goes away. A link error becomes an ordinary failure here, not an
    // unknown outcome, because no money request has been sent yet.
    try {
        QCoro::Task<std::optional<QString>> task = merchant();
        merchantId = co_await std::move(task);
    } catch (const SsiLinkError& e) {
        co_return PosTerminalPurchaseResponse::failure(e.toString());
    }
    if (!merchantId)
        co_return PosTerminalPurchaseResponse::failure(
            QStringLiteral("SSI: на терминале не найден торговец (GetMerchantList)"));
    // This success means only that the operation may go on. It is not an approval and must not be
    // passed on to the till.
    PosTerminalPurchaseResponse ok;
    ok.success = true;
    co_return ok;
}

QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::pay(QString transactionUid, double amount,
                                                          std::shared_ptr<PurchaseSend> send) {
    // Cleared before the merchant lookup, not after it, so that an interrupt() arriving during the
    // lookup survives and stops the payment in carryOut().
    _interrupted = false;
    // The text must be whole kopecks in digits, since the same string goes to the terminal and
    // through toLongLong() into the verdict: "1250" is checked as 1250 kopecks. toLongLong() gives
    // 0 for text with a decimal point.
    const QString ssiSum = ssiAmount(amount);
    QPointer<SsiTerminal> self(this);
    std::optional<QString> merchantId;
    QCoro::Task<PosTerminalPurchaseResponse> lookup = merchantOrRefusal(merchantId);
    PosTerminalPurchaseResponse found = co_await std::move(lookup);
    if (!found.success) co_return found;
    if (!self) co_return PosTerminalPurchaseResponse::failure(QStringLiteral("SSI: терминал закрыт"));
    const OrderedJson params = OrderedJson::object({{"transAmount", ssiSum},
                                                    {"transCurrency", "980"},
                                                    {"merchantId", *merchantId},
                                                    {"transactionUid", transactionUid}});
    QCoro::Task<PosTerminalPurchaseResponse> run =
        moneyOperation(QStringLiteral("Purchase"), transactionUid, params, ssiSum.toLongLong(), send);
    PosTerminalPurchaseResponse result = co_await std::move(run);
    co_return result;
}

// Takes the same path as pay(), but without a PurchaseSend, so carryOut() has no sent mark to set.
QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::refund(QString authCode, QString rrn, QString transactionUid,
                                                             double amount) {
    _interrupted = false;
    const QString ssiSum = ssiAmount(amount);
    QPointer<SsiTerminal> self(this);
    std::optional<QString> merchantId;
    QCoro::Task<PosTerminalPurchaseResponse> lookup = merchantOrRefusal(merchantId);
    PosTerminalPurchaseResponse found = co_await std::move(lookup);
    if (!found.success) co_return found;
    if (!self) co_return PosTerminalPurchaseResponse::failure(QStringLiteral("SSI: терминал закрыт"));
    OrderedJson params = OrderedJson::object({{"transAmount", ssiSum}, {"transCurrency", "980"}});
    // Empty references are left out of the request instead of being sent as empty values.
    if (!rrn.isEmpty()) params.insert(QStringLiteral("rrn"), rrn);
    if (!authCode.isEmpty()) params.insert(QStringLiteral("authCode"), authCode);
    params.insert(QStringLiteral("merchantId"), *merchantId);
    params.insert(QStringLiteral("transactionUid"), transactionUid);
    QCoro::Task<PosTerminalPurchaseResponse> run = moneyOperation(QStringLiteral("Refund"), transactionUid, params, ssiSum.toLongLong());
    PosTerminalPurchaseResponse result = co_await std::move(run);
    co_return result;
}

// The operation is named by its invoice number, so no merchant lookup is needed. No amount is
// passed on, which leaves the verdict nothing to compare an answered amount with.
QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::cancel(QString invoiceNum, QString transactionUid) {
    _interrupted = false;
    const OrderedJson params = OrderedJson::object({{"invoiceNum", invoiceNum}, {"transactionUid", transactionUid}});
    QCoro::Task<PosTerminalPurchaseResponse> run = moneyOperation(QStringLiteral("Void"), transactionUid, params, std::nullopt);
    PosTerminalPurchaseResponse result = co_await std::move(run);
    co_return result;
}

// The common way out of carryOut(), so that each of its results, refusals included, is logged
// once. It uses no member after the await and therefore still works when the terminal object has
// been deleted meanwhile.
QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::moneyOperation(QString method, QString transactionUid,
                                                                     OrderedJson params, std::optional<qint64> kopecks,
                                                                     std::shared_ptr<PurchaseSend> send) {
    QCoro::Task<PosTerminalPurchaseResponse> run = carryOut(method, transactionUid, params, kopecks, std::move(send));
    PosTerminalPurchaseResponse result = co_await std::move(run);
    kSsiTerminalLog.info(method + QLatin1Char(' ') + transactionUid + QStringLiteral(": ") + result.toString());
    co_return result;
}

// Decides between three kinds of ending: a plain failure when the operation surely did not start
// or the terminal refused it, the verdict on a fetched result, and an unknown outcome when the
// request may have been carried out but nothing confirms it.
QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::carryOut(QString method, QString transactionUid,
                                                               OrderedJson params, std::optional<qint64> kopecks,
                                                               std::shared_ptr<PurchaseSend> send) {
    // Tested before markSent(), so an operation interrupted during the merchant lookup is not
    // marked as sent.
    if (_interrupted) co_return PosTerminalPurchaseResponse::failure(kCancelled);
    // Handed to the link from here on: it may reach the terminal.
    if (send && !send->markSent())
        co_return PosTerminalPurchaseResponse::failure(QString::fromLatin1(send->whyNotSent()));
    QPointer<SsiTerminal> self(this);
    bool linkLost = false;
    bool wasSent = false;
    try {
        const OrderedJson req = request(method.toUtf8().constData(), params);
        QCoro::Task<QJsonObject> sent = call(req, kMoneyLimit);
        const QJsonObject answer = co_await std::move(sent);
        // An answer proves that the request arrived. From here on even a link error raised before
        // a later GetStatus was sent must lead to recovery, because beforeSending() then speaks of
        // that query and not of the money request.
        wasSent = true;
        if (isError(answer)) co_return PosTerminalPurchaseResponse::failure(errorText(answer));
        QCoro::Task<QString> wait = waitUntilDone();
        const QString outcome = co_await std::move(wait);
        // The terminal was still at work when the wait ran out, so the card may yet be charged;
        // calling this a failure would invite a second payment.
        if (outcome == kTimeLimit) co_return outcomeUnknownResponse();
        if (!outcome.isEmpty()) co_return PosTerminalPurchaseResponse::failure(outcome);
        QCoro::Task<PosTerminalPurchaseResponse> fetch = fetchResult(method, transactionUid, kopecks);
        PosTerminalPurchaseResponse result = co_await std::move(fetch);
        co_return result;
    } catch (const SsiLinkError& e) {
        // The terminal never saw the request: nothing to recover.
        if (!wasSent && e.beforeSending()) co_return PosTerminalPurchaseResponse::failure(e.toString());
        kSsiTerminalLog.warning(method + QStringLiteral(" ") + transactionUid + QStringLiteral(": link lost (") + e.text() +
                     QStringLiteral("), recovering"));
        linkLost = true;
    }
    // Recovery needs the object. Once it is gone, the only honest answer is an unknown outcome.
    if (!linkLost || !self) co_return outcomeUnknownResponse();
    QCoro::Task<PosTerminalPurchaseResponse> recovery = byUidAfterLoss(method, transactionUid, kopecks);
    PosTerminalPurchaseResponse result = co_await std::move(recovery);
    co_return result;
}

// Polls GetStatus until the terminal is done, needs a Z report, or time runs out. The deadline is
// set after the first pause of 500 ms, and each later query starts 300 ms after the previous
// answer was handled. Link errors are not caught here; the caller decides what they mean.
QCoro::Task<QString> SsiTerminal::waitUntilDone() {
    QPointer<SsiTerminal> self(this);
    co_await waitOnClock(kFirstQueryMs);
    const QDateTime deadline = appClock().now().addMSecs(kWholeWaitMs);
    for (;;) {
        if (!self) throw SsiLinkError(QStringLiteral("терминал закрыт"), SsiFailure::cutOff);
        QCoro::Task<QJsonObject> query = call(request("GetStatus"), kStateLimit);
        const QJsonObject answer = co_await std::move(query);
        const SsiState state = ssiStateFromCode(answer.value(QStringLiteral("status")));
        // A slot connected to this signal may delete the terminal, which is why the pointer is
        // checked again right after it.
        if (!_closed) emit states(state);
        if (!self) throw SsiLinkError(QStringLiteral("терминал закрыт"), SsiFailure::cutOff);
        // Done does not mean approved: a declined card also leads back to idle. Only the result
        // fetched afterwards tells which it was.
        if (state == SsiState::idle || state == SsiState::waitingForSecondStep) co_return QString();
        if (state == SsiState::zReportNeeded) co_return kZReportNeeded;
        // Tested after the state, so a terminal found idle just past the deadline still counts as
        // done.
        if (appClock().now() >= deadline) co_return kTimeLimit;
        co_await waitOnClock(kBetweenQueriesMs);
    }
}

// Asks for the result by UID first and returns at once if that shows a charge. Otherwise it also
// asks for the terminal's last result and uses the UID in it to tell whether that result is about
// this operation.
QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::fetchResult(QString method, QString transactionUid,
                                                                  std::optional<qint64> kopecks) {
    QPointer<SsiTerminal> self(this);
    const OrderedJson byUid =
        request("GetResultByUid", OrderedJson::object({{"transactionUid", transactionUid}}));
    QCoro::Task<QJsonObject> first = call(byUid, kMoneyLimit);
    const QJsonObject answer = co_await std::move(first);
    // An error with code E05 is not judged as a result; the last result is judged in its place.
    const bool unknownStatus =
        isError(answer) && textOf(answer.value(QStringLiteral("errorCode"))) == QLatin1String("E05");
    std::optional<PosTerminalPurchaseResponse> byUidUnknown;
    if (!unknownStatus) {
        PosTerminalPurchaseResponse verdict = ssiTillVerdict(answer, method, transactionUid, kopecks);
        // An approval for another amount is returned as it stands, because the card was charged
        // and the till has to learn of it.
        if (verdict.success || approvedOtherAmount(verdict)) co_return verdict;
        // An approval naming nothing of this operation: only the last result, if it is this one's, tells more.
        if (verdict.errorMessage == QLatin1String(PosTerminalPurchaseResponse::kOutcomeUnknown)) byUidUnknown = verdict;
    }
    QCoro::Task<QJsonObject> second = call(request("GetLastResult"), kMoneyLimit);
    const QJsonObject last = co_await std::move(second);
    if (!self) co_return outcomeUnknownResponse();
    const QJsonValue lastParams = last.value(QStringLiteral("params"));
    // Stays empty when the last result names no UID. An empty optional differs from any text, so
    // such a result counts as another operation's in the comparisons below.
    std::optional<QString> lastUid;
    if (lastParams.isObject()) {
        const QJsonValue value = lastParams.toObject().value(QStringLiteral("transactionUid"));
        if (!value.isUndefined() && !value.isNull()) lastUid = json::textForm(value);
    }
    PosTerminalPurchaseResponse verdict = ssiTillVerdict(last, method, transactionUid, kopecks);
    // Must come before the next test. An approval by UID that could not be tied to this operation
    // would otherwise be reported as not carried out, although money may have been taken.
    if (byUidUnknown && lastUid != transactionUid) co_return *byUidUnknown;
    // For example, the UID query shows a refusal for "A" while the last result carries "B": "A"
    // left no result of its own, so it is reported as cancelled if interrupt() was called, else as
    // not carried out.
    if (!unknownStatus && lastUid != transactionUid)
        co_return PosTerminalPurchaseResponse::failure(_interrupted ? kCancelled : kNotCarriedOut);
    // The card charged (for the amount asked or another) is never turned into "cancelled".
    if (verdict.success || approvedOtherAmount(verdict) || !_interrupted) co_return verdict;
    co_return PosTerminalPurchaseResponse::failure(kCancelled);
}

// Sends only status and result queries, never the money request again, since a repeat could charge
// the card twice. Each of the three attempts begins with a pause of 2000 ms, and when all are used
// up the outcome stays unknown.
QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::byUidAfterLoss(QString method, QString transactionUid,
                                                                     std::optional<qint64> kopecks) {
    QPointer<SsiTerminal> self(this);
    for (int attempt = 1; attempt <= kRecoveryAttempts; ++attempt) {
        co_await waitOnClock(kBeforeRecoveryMs);
        if (!self) break;
        try {
            QCoro::Task<QString> wait = waitUntilDone();
            const QString outcome = co_await std::move(wait);
            if (!self) break;
            // A wait that ran out and a demand for a Z report both use up an attempt; neither says
            // what became of the operation.
            if (!outcome.isEmpty()) continue;
            QCoro::Task<PosTerminalPurchaseResponse> fetch = fetchResult(method, transactionUid, kopecks);
            PosTerminalPurchaseResponse result = co_await std::move(fetch);
            // A fetched verdict is final even when it is a refusal. Only a link error or an
            // unfinished wait leads to another attempt.
            co_return result;
        } catch (const SsiLinkError& e) {
            kSsiTerminalLog.warning(method + QStringLiteral(" ") + transactionUid + QStringLiteral(": recovery attempt ") +
                         QString::number(attempt) + QStringLiteral(" failed (") + e.text() + QLatin1Char(')'));
        }
    }
    co_return outcomeUnknownResponse();
}

// Follows the pattern of a money operation: merchant, request, wait, then the result through
// GetLastReport. There is no recovery here, so a link lost at any step ends in a failed report,
// and the caller has to ask again.
QCoro::Task<SsiReport> SsiTerminal::report(bool z) {
    QPointer<SsiTerminal> self(this);
    try {
        QCoro::Task<std::optional<QString>> lookup = merchant();
        const std::optional<QString> merchantId = co_await std::move(lookup);
        if (!merchantId) co_return SsiReport::failure(QStringLiteral("SSI: на терминале нет торговца"));
        if (!self) co_return SsiReport::failure(QStringLiteral("SSI: терминал закрыт"));
        const OrderedJson req = request(z ? "ZReport" : "XReport", OrderedJson::object({{"merchantId", *merchantId}}));
        QCoro::Task<QJsonObject> sent = call(req, kMoneyLimit);
        const QJsonObject answer = co_await std::move(sent);
        if (isError(answer)) co_return SsiReport::failure(errorText(answer));
        QCoro::Task<QString> wait = waitUntilDone();
        const QString outcome = co_await std::move(wait);
        if (!outcome.isEmpty()) co_return SsiReport::failure(outcome);
        QCoro::Task<QJsonObject> fetch = call(request("GetLastReport"), kMoneyLimit);
        const QJsonObject report = co_await std::move(fetch);
        if (isError(report)) co_return SsiReport::failure(errorText(report));
        const QJsonObject p = ssiParams(report);
        // Reads a count as text, so "12" gives 12; a missing or unreadable value gives 0 and does
        // not fail the report.
        const auto count = [&p](const char* key) {
            bool ok = false;
            const int n = textOf(p.value(QLatin1String(key))).toInt(&ok);
            return ok ? n : 0;
        };
        const auto sum = [&p](const char* key) {
            return ssiCurrencyAmount(p.value(QLatin1String(key))).value_or(QStringLiteral("0.00"));
        };
        SsiReport totals;
        totals.ok = true;
        totals.totalSaleCount = count("totalSaleCount");
        totals.totalSaleAmount = sum("totalSaleAmount");
        totals.totalRefundCount = count("totalRefundCount");
        totals.totalRefundAmount = sum("totalRefundAmount");
        totals.totalVoidCount = count("totalVoidCount");
        totals.totalVoidAmount = sum("totalVoidAmount");
        totals.isBatchEmpty = p.value(QStringLiteral("isBatchEmpty")) == QJsonValue(true);
        co_return totals;
    } catch (const SsiLinkError& e) {
        co_return SsiReport::failure(e.toString());
    }
}

// Link failures are returned and not thrown, with their kind kept so that the caller can tell them
// apart. An error answer is reported as SsiFailure::other: the link worked, but the terminal
// refused.
QCoro::Task<SsiCheck> SsiTerminal::check() {
    try {
        QCoro::Task<QJsonObject> sent = call(request("PingDevice"), kCheckLimit);
        const QJsonObject answer = co_await std::move(sent);
        if (!isError(answer)) co_return SsiCheck{true, std::nullopt, std::nullopt};
        const QString text = (textOf(answer.value(QStringLiteral("errorCode"))) + QLatin1Char(' ') +
                              textOf(answer.value(QStringLiteral("errorDescription"))))
                                 .trimmed();
        co_return SsiCheck{false, SsiFailure::other, text};
    } catch (const SsiLinkError& e) {
        co_return SsiCheck{false, e.kind(), e.text()};
    }
}

QCoro::Task<bool> SsiTerminal::ping() {
    QCoro::Task<SsiCheck> checking = check();
    const SsiCheck result = co_await std::move(checking);
    co_return result.ok;
}

// Only asks the terminal to stop. A running operation goes on polling and fetching its result, and
// if the card was charged it still reports that; the flag merely turns a result without a charge
// into "cancelled". True means the terminal accepted the request, not that the payment was
// stopped.
QCoro::Task<bool> SsiTerminal::interrupt() {
    // Set before the request goes out, so it holds even when the request fails, and an operation
    // that has not yet reached carryOut() is refused there.
    _interrupted = true;
    try {
        QCoro::Task<QJsonObject> sent = call(request("Interrupt"), kInterruptLimit);
        const QJsonObject answer = co_await std::move(sent);
        co_return !isError(answer);
    } catch (const SsiLinkError&) {
        co_return false;
    }
}

QCoro::Task<void> SsiTerminal::close() {
    // Set before the link closes, so that operations still winding down emit no more states.
    // Nothing sets it back.
    _closed = true;
    // A copy of its own keeps the link alive until closing ends, even if this object is deleted in
    // the meantime.
    std::shared_ptr<SsiLink> link = _link;
    QCoro::Task<void> closing = link->close();
    co_await std::move(closing);
}

}  // namespace quenla
