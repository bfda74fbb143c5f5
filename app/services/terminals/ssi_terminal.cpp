#include "services/terminals/ssi_terminal.h"

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "data/models/card_redaction.h"
#include "data/models/json_fields.h"
#include "services/terminals/ssi_ochered.h"
#include "services/terminals/ssi_protokol.h"

#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>

namespace quenla {

namespace {

const Logger kLog(QStringLiteral("SsiTerminal"));

using std::chrono::milliseconds;
constexpr milliseconds kSrokDenezhnyj{20000};
constexpr milliseconds kSrokSostoyaniya{10000};
constexpr milliseconds kSrokProverki{15000};
constexpr milliseconds kSrokPreryvaniya{5000};

const QString kCancelled = QStringLiteral("cancelled");
const QString kSrok = QStringLiteral("srok");
const QString kNeProvedena = QStringLiteral("SSI: операция не проведена");

const char* const kKody[] = {"S00", "S01", "S02", "S03", "S04", "S05", "S06", "S07", "S08"};

bool isError(const QJsonObject& answer) { return answer.value(QStringLiteral("error")) == QJsonValue(true); }

// A value's text form; a missing or null value is the empty text.
QString tekstOf(const QJsonValue& value) {
    return (value.isUndefined() || value.isNull()) ? QString() : json::textForm(value);
}

// The value's text form trimmed; empty counts as absent.
std::optional<QString> pole(const QJsonObject& p, const char* key) {
    const QString text = tekstOf(p.value(QLatin1String(key))).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QJsonObject paramsOf(const QJsonObject& answer) {
    const QJsonValue params = answer.value(QStringLiteral("params"));
    return params.isObject() ? params.toObject() : QJsonObject();
}

QString joined(const QStringList& parts) {
    QStringList present;
    for (const QString& part : parts)
        if (!part.isEmpty()) present.append(part);
    return present.join(QLatin1Char(' '));
}

// "errorCode" and "errorDescription" of an error answer.
QString opisanie(const QJsonObject& answer) {
    const QString text = joined({tekstOf(answer.value(QStringLiteral("errorCode"))),
                                 tekstOf(answer.value(QStringLiteral("errorDescription")))});
    return text.isEmpty() ? QStringLiteral("SSI: ошибка терминала") : text;
}

OrderedJson request(const char* method) { return OrderedJson::object({{"method", method}}); }

OrderedJson request(const char* method, const OrderedJson& params) {
    return OrderedJson::object({{"method", method}, {"params", params}});
}

PosTerminalPurchaseResponse outcomeUnknownResponse() {
    return PosTerminalPurchaseResponse::failure(QString::fromLatin1(PosTerminalPurchaseResponse::kOutcomeUnknown));
}

}  // namespace

SsiSostoyanie ssiSostoyanieIzKoda(const QJsonValue& status) {
    const QString code = tekstOf(status).trimmed().toUpper();
    for (int i = 0; i < 9; ++i)
        if (code == QLatin1String(kKody[i])) return SsiSostoyanie(i);
    return SsiSostoyanie::neizvestno;
}

QString ssiKod(SsiSostoyanie state) {
    const int i = int(state);
    return i >= 0 && i < 9 ? QString::fromLatin1(kKody[i]) : QString();
}

PosTerminalPurchaseResponse ssiOtvetKassy(const QJsonObject& answer, const QString& operation,
                                          const QString& transactionUid) {
    const QJsonObject p = paramsOf(answer);
    const QJsonValue errorValue = answer.value(QStringLiteral("error"));
    const bool errorFlag = errorValue == QJsonValue(true) || errorValue == QJsonValue(QStringLiteral("true"));
    const QString slovo = tekstOf(p.value(QStringLiteral("transactionResult")))
                              .trimmed()
                              .toUpper()
                              .replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString kod = tekstOf(p.value(QStringLiteral("responseCode"))).trimmed();
    const std::optional<QString> imya = pole(p, "originalTrnName");
    const std::optional<QString> uid = pole(p, "transactionUid");
    const bool belongs = (!imya || imya->compare(operation, Qt::CaseInsensitive) == 0) &&
                         (!uid || *uid == transactionUid);
    static const QStringList kOdobreno = {QStringLiteral("APPROVED"), QStringLiteral("APPROVED_ONLINE"),
                                          QStringLiteral("APPROVED_OFFLINE"), QStringLiteral("COMPLETED"),
                                          QStringLiteral("OK")};
    static const QRegularExpression kNuli(QStringLiteral("^0{2,4}$"));
    const bool approved = slovo.isEmpty() ? kNuli.match(kod).hasMatch() : kOdobreno.contains(slovo);

    PosTerminalPurchaseResponse r;
    r.success = approved && !errorFlag && belongs && !p.isEmpty();
    if (!r.success) {
        QString message;
        if (errorFlag)
            message = joined({tekstOf(answer.value(QStringLiteral("errorCode"))),
                              tekstOf(answer.value(QStringLiteral("errorDescription")))});
        else if (belongs)
            message = joined({slovo, kod});
        else
            message = QStringLiteral("SSI: терминал вернул результат другой операции (") + imya.value_or(QString()) +
                      QLatin1Char(')');
        r.errorMessage = message.isEmpty() ? QStringLiteral("SSI: операция не подтверждена") : message;
    }
    if (!kod.isEmpty()) r.responseCode = kod;
    r.approvalCode = pole(p, "authCode");
    r.rrn = pole(p, "rrn");
    r.invoiceNumber = pole(p, "invoiceNum");
    if (!slovo.isEmpty()) r.trnStatus = slovo;
    r.amount = ssiGrivny(p.value(QStringLiteral("transAmount")));
    r.discount = ssiGrivny(p.value(QStringLiteral("discount")));
    r.pan = maskCardNumber(pole(p, "pan"));
    r.cardHolderName = pole(p, "cardholderName");
    if (!r.cardHolderName) r.cardHolderName = pole(p, "cardHolderName");
    r.cardExpiryDate = pole(p, "expiryDate");
    r.posEntryMode = pole(p, "posEntryMode");
    r.paymentSystem = pole(p, "binName");
    r.bankAcquirer = pole(p, "bankName");
    r.terminalId = pole(p, "terminalId");
    r.merchantId = pole(p, "merchantId");
    r.date = pole(p, "date");
    r.time = pole(p, "time");
    r.txnType = imya;
    return r;
}

QString ssiUidTranzakcii(const std::optional<QString>& ticketNumber) {
    const QString middle = ticketNumber && !ticketNumber->isEmpty() ? *ticketNumber : QStringLiteral("bez-cheka");
    return QStringLiteral("quenla-") + middle + QLatin1Char('-') + QString::number(appClock().now().toMSecsSinceEpoch());
}

SsiTerminal::SsiTerminal(std::unique_ptr<SsiSvyaz> link, QObject* parent)
    : QObject(parent), _link(std::move(link)) {
    qRegisterMetaType<SsiSostoyanie>();
}

SsiTerminal::~SsiTerminal() = default;

// A request over the link; the link outlives this object while the request runs.
QCoro::Task<QJsonObject> SsiTerminal::zapros(OrderedJson req, milliseconds srok) {
    std::shared_ptr<SsiSvyaz> link = _link;
    QPointer<SsiTerminal> self(this);
    QCoro::Task<QJsonObject> task = link->zapros(req, srok);
    QJsonObject answer = co_await std::move(task);
    if (!self) throw SsiNetSvyazi(QStringLiteral("терминал закрыт"), SsiSboj::oborvano);
    co_return answer;
}

QCoro::Task<std::optional<QString>> SsiTerminal::merchant() {
    if (_merchantId) {
        std::optional<QString> held = _merchantId;
        co_return held;
    }
    QPointer<SsiTerminal> self(this);
    QCoro::Task<QJsonObject> task = zapros(request("GetMerchantList"), kSrokDenezhnyj);
    const QJsonObject answer = co_await std::move(task);
    if (!self || isError(answer)) co_return std::nullopt;
    const QJsonValue list = paramsOf(answer).value(QStringLiteral("merchantList"));
    if (!list.isArray() || list.toArray().isEmpty()) co_return std::nullopt;
    const QJsonValue first = list.toArray().first();
    std::optional<QString> id;
    if (first.isObject()) {
        const QJsonValue value = first.toObject().value(QStringLiteral("merchantId"));
        if (!value.isUndefined() && !value.isNull()) id = json::textForm(value);
    } else {
        id = tekstOf(first);
    }
    if (id) _merchantId = id;
    co_return id;
}

// The merchant id in `merchantId`, or the failed response (success false) to return.
QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::merchantIliOtkaz(std::optional<QString>& merchantId) {
    try {
        QCoro::Task<std::optional<QString>> task = merchant();
        merchantId = co_await std::move(task);
    } catch (const SsiNetSvyazi& e) {
        co_return PosTerminalPurchaseResponse::failure(e.toString());
    }
    if (!merchantId)
        co_return PosTerminalPurchaseResponse::failure(
            QStringLiteral("SSI: на терминале не найден торговец (GetMerchantList)"));
    PosTerminalPurchaseResponse ok;
    ok.success = true;
    co_return ok;
}

QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::oplata(QString transactionUid, double amount) {
    _prervano = false;
    const QString summa = ssiSumma(amount);
    QPointer<SsiTerminal> self(this);
    std::optional<QString> merchantId;
    QCoro::Task<PosTerminalPurchaseResponse> lookup = merchantIliOtkaz(merchantId);
    PosTerminalPurchaseResponse found = co_await std::move(lookup);
    if (!found.success) co_return found;
    if (!self) co_return PosTerminalPurchaseResponse::failure(QStringLiteral("SSI: терминал закрыт"));
    const OrderedJson params = OrderedJson::object({{"transAmount", summa},
                                                    {"transCurrency", "980"},
                                                    {"merchantId", *merchantId},
                                                    {"transactionUid", transactionUid}});
    QCoro::Task<PosTerminalPurchaseResponse> run = denezhnaya(QStringLiteral("Purchase"), transactionUid, params);
    PosTerminalPurchaseResponse result = co_await std::move(run);
    co_return result;
}

QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::vozvrat(QString authCode, QString rrn, QString transactionUid,
                                                              double amount) {
    _prervano = false;
    const QString summa = ssiSumma(amount);
    QPointer<SsiTerminal> self(this);
    std::optional<QString> merchantId;
    QCoro::Task<PosTerminalPurchaseResponse> lookup = merchantIliOtkaz(merchantId);
    PosTerminalPurchaseResponse found = co_await std::move(lookup);
    if (!found.success) co_return found;
    if (!self) co_return PosTerminalPurchaseResponse::failure(QStringLiteral("SSI: терминал закрыт"));
    OrderedJson params = OrderedJson::object({{"transAmount", summa}, {"transCurrency", "980"}});
    if (!rrn.isEmpty()) params.insert(QStringLiteral("rrn"), rrn);
    if (!authCode.isEmpty()) params.insert(QStringLiteral("authCode"), authCode);
    params.insert(QStringLiteral("merchantId"), *merchantId);
    params.insert(QStringLiteral("transactionUid"), transactionUid);
    QCoro::Task<PosTerminalPurchaseResponse> run = denezhnaya(QStringLiteral("Refund"), transactionUid, params);
    PosTerminalPurchaseResponse result = co_await std::move(run);
    co_return result;
}

QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::otmena(QString invoiceNum, QString transactionUid) {
    _prervano = false;
    const OrderedJson params = OrderedJson::object({{"invoiceNum", invoiceNum}, {"transactionUid", transactionUid}});
    QCoro::Task<PosTerminalPurchaseResponse> run = denezhnaya(QStringLiteral("Void"), transactionUid, params);
    PosTerminalPurchaseResponse result = co_await std::move(run);
    co_return result;
}

QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::denezhnaya(QString method, QString transactionUid,
                                                                 OrderedJson params) {
    QCoro::Task<PosTerminalPurchaseResponse> run = provesti(method, transactionUid, params);
    PosTerminalPurchaseResponse result = co_await std::move(run);
    kLog.info(method + QLatin1Char(' ') + transactionUid + QStringLiteral(": ") + result.toString());
    co_return result;
}

QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::provesti(QString method, QString transactionUid,
                                                               OrderedJson params) {
    if (_prervano) co_return PosTerminalPurchaseResponse::failure(kCancelled);
    QPointer<SsiTerminal> self(this);
    bool obryv = false;
    bool otpravleno = false;
    try {
        const OrderedJson req = request(method.toUtf8().constData(), params);
        QCoro::Task<QJsonObject> sent = zapros(req, kSrokDenezhnyj);
        const QJsonObject answer = co_await std::move(sent);
        otpravleno = true;
        if (isError(answer)) co_return PosTerminalPurchaseResponse::failure(opisanie(answer));
        QCoro::Task<QString> wait = dozhdatsya();
        const QString outcome = co_await std::move(wait);
        if (outcome == kSrok) co_return outcomeUnknownResponse();
        if (!outcome.isEmpty()) co_return PosTerminalPurchaseResponse::failure(outcome);
        QCoro::Task<PosTerminalPurchaseResponse> fetch = rezultat(method, transactionUid);
        PosTerminalPurchaseResponse result = co_await std::move(fetch);
        co_return result;
    } catch (const SsiNetSvyazi& e) {
        // The terminal never saw the request: nothing to recover.
        if (!otpravleno && e.doOtpravki()) co_return PosTerminalPurchaseResponse::failure(e.toString());
        kLog.warning(method + QStringLiteral(" ") + transactionUid + QStringLiteral(": link lost (") + e.tekst() +
                     QStringLiteral("), recovering"));
        obryv = true;
    }
    if (!obryv || !self) co_return outcomeUnknownResponse();
    QCoro::Task<PosTerminalPurchaseResponse> recovery = poUidPosleObryva(method, transactionUid);
    PosTerminalPurchaseResponse result = co_await std::move(recovery);
    co_return result;
}

QCoro::Task<QString> SsiTerminal::dozhdatsya() {
    QPointer<SsiTerminal> self(this);
    co_await podozhdatNaChasah(kPervyjZaprosMs);
    const QDateTime deadline = appClock().now().addMSecs(kVsegoMs);
    for (;;) {
        if (!self) throw SsiNetSvyazi(QStringLiteral("терминал закрыт"), SsiSboj::oborvano);
        QCoro::Task<QJsonObject> query = zapros(request("GetStatus"), kSrokSostoyaniya);
        const QJsonObject answer = co_await std::move(query);
        const SsiSostoyanie state = ssiSostoyanieIzKoda(answer.value(QStringLiteral("status")));
        if (!_zakryt) emit sostoyaniya(state);
        if (!self) throw SsiNetSvyazi(QStringLiteral("терминал закрыт"), SsiSboj::oborvano);
        if (state == SsiSostoyanie::ozhidanie || state == SsiSostoyanie::zhdyotVtorojShag) co_return QString();
        if (state == SsiSostoyanie::nuzhenZOtchet) co_return kZOtchetNuzhen;
        if (appClock().now() >= deadline) co_return kSrok;
        co_await podozhdatNaChasah(kMezhduZaprosamiMs);
    }
}

QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::rezultat(QString method, QString transactionUid) {
    QPointer<SsiTerminal> self(this);
    const OrderedJson byUid =
        request("GetResultByUid", OrderedJson::object({{"transactionUid", transactionUid}}));
    QCoro::Task<QJsonObject> first = zapros(byUid, kSrokDenezhnyj);
    const QJsonObject answer = co_await std::move(first);
    const bool neizvesten =
        isError(answer) && tekstOf(answer.value(QStringLiteral("errorCode"))) == QLatin1String("E05");
    if (!neizvesten) {
        PosTerminalPurchaseResponse verdict = ssiOtvetKassy(answer, method, transactionUid);
        if (verdict.success) co_return verdict;
    }
    QCoro::Task<QJsonObject> second = zapros(request("GetLastResult"), kSrokDenezhnyj);
    const QJsonObject last = co_await std::move(second);
    if (!self) co_return outcomeUnknownResponse();
    const QJsonValue lastParams = last.value(QStringLiteral("params"));
    std::optional<QString> lastUid;
    if (lastParams.isObject()) {
        const QJsonValue value = lastParams.toObject().value(QStringLiteral("transactionUid"));
        if (!value.isUndefined() && !value.isNull()) lastUid = json::textForm(value);
    }
    PosTerminalPurchaseResponse verdict = ssiOtvetKassy(last, method, transactionUid);
    if (!neizvesten && lastUid != transactionUid)
        co_return PosTerminalPurchaseResponse::failure(_prervano ? kCancelled : kNeProvedena);
    if (verdict.success || !_prervano) co_return verdict;
    co_return PosTerminalPurchaseResponse::failure(kCancelled);
}

QCoro::Task<PosTerminalPurchaseResponse> SsiTerminal::poUidPosleObryva(QString method, QString transactionUid) {
    QPointer<SsiTerminal> self(this);
    for (int attempt = 1; attempt <= kPopytokVosstanovleniya; ++attempt) {
        co_await podozhdatNaChasah(kPeredVosstanovleniemMs);
        if (!self) break;
        try {
            QCoro::Task<QString> wait = dozhdatsya();
            const QString outcome = co_await std::move(wait);
            if (!self) break;
            if (!outcome.isEmpty()) continue;
            QCoro::Task<PosTerminalPurchaseResponse> fetch = rezultat(method, transactionUid);
            PosTerminalPurchaseResponse result = co_await std::move(fetch);
            co_return result;
        } catch (const SsiNetSvyazi& e) {
            kLog.warning(method + QStringLiteral(" ") + transactionUid + QStringLiteral(": recovery attempt ") +
                         QString::number(attempt) + QStringLiteral(" failed (") + e.tekst() + QLatin1Char(')'));
        }
    }
    co_return outcomeUnknownResponse();
}

QCoro::Task<SsiOtchet> SsiTerminal::otchet(bool z) {
    QPointer<SsiTerminal> self(this);
    try {
        QCoro::Task<std::optional<QString>> lookup = merchant();
        const std::optional<QString> merchantId = co_await std::move(lookup);
        if (!merchantId) co_return SsiOtchet::neudacha(QStringLiteral("SSI: на терминале нет торговца"));
        if (!self) co_return SsiOtchet::neudacha(QStringLiteral("SSI: терминал закрыт"));
        const OrderedJson req = request(z ? "ZReport" : "XReport", OrderedJson::object({{"merchantId", *merchantId}}));
        QCoro::Task<QJsonObject> sent = zapros(req, kSrokDenezhnyj);
        const QJsonObject answer = co_await std::move(sent);
        if (isError(answer)) co_return SsiOtchet::neudacha(opisanie(answer));
        QCoro::Task<QString> wait = dozhdatsya();
        const QString outcome = co_await std::move(wait);
        if (!outcome.isEmpty()) co_return SsiOtchet::neudacha(outcome);
        QCoro::Task<QJsonObject> fetch = zapros(request("GetLastReport"), kSrokDenezhnyj);
        const QJsonObject report = co_await std::move(fetch);
        if (isError(report)) co_return SsiOtchet::neudacha(opisanie(report));
        const QJsonObject p = paramsOf(report);
        const auto count = [&p](const char* key) {
            bool ok = false;
            const int n = tekstOf(p.value(QLatin1String(key))).toInt(&ok);
            return ok ? n : 0;
        };
        const auto sum = [&p](const char* key) {
            return ssiGrivny(p.value(QLatin1String(key))).value_or(QStringLiteral("0.00"));
        };
        SsiOtchet otchet;
        otchet.ok = true;
        otchet.totalSaleCount = count("totalSaleCount");
        otchet.totalSaleAmount = sum("totalSaleAmount");
        otchet.totalRefundCount = count("totalRefundCount");
        otchet.totalRefundAmount = sum("totalRefundAmount");
        otchet.totalVoidCount = count("totalVoidCount");
        otchet.totalVoidAmount = sum("totalVoidAmount");
        otchet.isBatchEmpty = p.value(QStringLiteral("isBatchEmpty")) == QJsonValue(true);
        co_return otchet;
    } catch (const SsiNetSvyazi& e) {
        co_return SsiOtchet::neudacha(e.toString());
    }
}

QCoro::Task<SsiProverka> SsiTerminal::proverit() {
    try {
        QCoro::Task<QJsonObject> sent = zapros(request("PingDevice"), kSrokProverki);
        const QJsonObject answer = co_await std::move(sent);
        if (!isError(answer)) co_return SsiProverka{true, std::nullopt, std::nullopt};
        const QString text = (tekstOf(answer.value(QStringLiteral("errorCode"))) + QLatin1Char(' ') +
                              tekstOf(answer.value(QStringLiteral("errorDescription"))))
                                 .trimmed();
        co_return SsiProverka{false, SsiSboj::drugoe, text};
    } catch (const SsiNetSvyazi& e) {
        co_return SsiProverka{false, e.vid(), e.tekst()};
    }
}

QCoro::Task<bool> SsiTerminal::ping() {
    QCoro::Task<SsiProverka> check = proverit();
    const SsiProverka result = co_await std::move(check);
    co_return result.ok;
}

QCoro::Task<bool> SsiTerminal::prervat() {
    _prervano = true;
    try {
        QCoro::Task<QJsonObject> sent = zapros(request("Interrupt"), kSrokPreryvaniya);
        const QJsonObject answer = co_await std::move(sent);
        co_return !isError(answer);
    } catch (const SsiNetSvyazi&) {
        co_return false;
    }
}

QCoro::Task<void> SsiTerminal::zakryt() {
    _zakryt = true;
    std::shared_ptr<SsiSvyaz> link = _link;
    QCoro::Task<void> closing = link->zakryt();
    co_await std::move(closing);
}

}  // namespace quenla
