/*
 * Routes card terminal operations by provider: SSI devices go to an `SsiTerminal` kept in
 * `_ssiTerminals` under the device id, bank devices to the shared `_bank`. The coroutines take
 * their arguments by value, so these stay valid across a suspension, and `connect` and `purchase`
 * check a `QPointer` before they touch the service again after an SSI wait. Connection events,
 * messages, late results and debug lines leave as signals queued to the event loop, so no receiver
 * runs inside the code that raised them. `_ssiOnline` records the outcome of SSI `connect` and
 * `disconnect` calls, separately from the terminals themselves.
 */
#include "services/terminals/pos_terminal_service.h"

#include "core/utils/logger.h"
#include "services/terminals/ssi_link_tcp.h"
#include "services/terminals/terminal_amount.h"

#include <QPointer>


namespace quenla {

namespace {

const Logger kPosTerminalServiceLog(QStringLiteral("PosTerminalService"));

bool isSsi(const PosTerminalDevice& device) { return device.provider == PosTerminalProvider::ssi; }

// For log text only: a missing port is shown as nothing after the colon, not as the default port
// that `ssiFor` would use.
QString address(const PosTerminalDevice& device) {
    return device.host.value_or(QString()) + QLatin1Char(':') +
           (device.port ? QString::number(*device.port) : QString());
}

}  // namespace

// `_bank` is a child object, so Qt's parent ownership deletes it. Its four signals are passed on
// here: `publish` and `debugLog` queue by themselves, the other two are queued in their lambdas.
PosTerminalService::PosTerminalService(QObject* parent) : QObject(parent), _bank(new BankTerminals(this)) {
    qRegisterMetaType<PosTerminalConnectionStatus>();
    qRegisterMetaType<PosTerminalMessage>();
    QObject::connect(_bank, &BankTerminals::messageReceived, this, [this](const PosTerminalMessage& message) {
        // The lambda holds its own copy of the message, because the reference from the signal is
        // gone by the time the queued call runs. With `this` as context, a call still pending when
        // the service is destroyed is dropped.
        QMetaObject::invokeMethod(this, [this, message] { emit messages(message); }, Qt::QueuedConnection);
    });
    QObject::connect(_bank, &BankTerminals::connectionChanged, this,
                     [this](const QString& id, bool connected, const std::optional<QString>& reason) {
                         publish({id, connected, reason});
                     });
    QObject::connect(_bank, &BankTerminals::debugLine, this, [this](const QString& line) { debugLog(line); });
    QObject::connect(_bank, &BankTerminals::lateResult, this,
                     [this](const QString& id, const PosTerminalUnresolvedSale& sale, const PosTerminalPurchaseResponse& r) {
                         QMetaObject::invokeMethod(this, [this, id, sale, r] { emit lateResult(id, sale, r); },
                                                   Qt::QueuedConnection);
                     });
}

PosTerminalService::~PosTerminalService() = default;

// Writes to the log at once but emits later, so the log keeps the true moment of the line while
// listeners get it on a later turn of the event loop.
void PosTerminalService::debugLog(const QString& line) {
    kPosTerminalServiceLog.debug(line);
    QMetaObject::invokeMethod(this, [this, line] { emit debugLogs(line); }, Qt::QueuedConnection);
}

void PosTerminalService::publish(PosTerminalConnectionStatus status) {
    QMetaObject::invokeMethod(this, [this, status] { emit connectionStatus(status); }, Qt::QueuedConnection);
}

// Host and port are read only when the terminal is made. A device that comes back with the same id
// and another address still gets the existing terminal, until `disconnect` drops it.
SsiTerminal& PosTerminalService::ssiFor(const PosTerminalDevice& device) {
    auto found = _ssiTerminals.find(device.id);
    if (found != _ssiTerminals.end()) return *found->second;
    // A port out of range reaches the link as 0, which it refuses without connecting.
    const qint64 wanted = device.port.value_or(kSsiDefaultPort);
    // The range is checked in 64 bits before narrowing to int, so a huge number cannot wrap into a
    // valid port. No port gives 3000, 65535 passes unchanged and 70000 becomes 0.
    const int port = wanted >= 1 && wanted <= 65535 ? int(wanted) : 0;
    // Through the network seam, as discovery's links are.
    auto terminal = std::make_unique<SsiTerminal>(network().ssiLink(device.host.value_or(QString()), port));
    // Taken before the pointer is moved into the map. The object itself stays where it is on the
    // heap, so the reference remains good afterwards.
    SsiTerminal& made = *terminal;
    _ssiTerminals.emplace(device.id, std::move(terminal));
    return made;
}

QString PosTerminalService::ssiUid(const std::optional<QString>& ticketNumber) { return ssiTransactionUid(ticketNumber); }

// For SSI a connection means one successful `check`, whose outcome is stored and published;
// `isReconnect` matters only to the bank branch.
QCoro::Task<bool> PosTerminalService::connect(PosTerminalDevice device, bool isReconnect) {
    if (!isSsi(device)) {
        QCoro::Task<bool> run = _bank->connect(device, isReconnect);
        const bool ok = co_await std::move(run);
        co_return ok;
    }
    QPointer<PosTerminalService> self(this);
    QCoro::Task<SsiCheck> check = ssiFor(device).check();
    const SsiCheck result = co_await std::move(check);
    // The service may have been destroyed during the check. The caller still gets the result, but
    // the set and the signals can no longer be touched.
    if (!self) co_return result.ok;
    if (result.ok) {
        _ssiOnline.insert(device.id);
        publish({device.id, true, std::nullopt});
    } else {
        _ssiOnline.remove(device.id);
        // Keeps what follows the last dot of the kind's name, so `SsiSboj.portZakryt` is shown as
        // "SSI: portZakryt — " and the text. Without a kind that place stays empty.
        const QString kind = result.kind ? toString(*result.kind).section(QLatin1Char('.'), -1) : QString();
        publish({device.id, false,
                     QStringLiteral("SSI: ") + kind + QStringLiteral(" — ") + result.text.value_or(QString())});
    }
    co_return result.ok;
}

QCoro::Task<void> PosTerminalService::disconnect(PosTerminalDevice device) {
    kPosTerminalServiceLog.info(QStringLiteral("Disconnecting from ") + device.id + QStringLiteral(" (user-initiated)"));
    _ssiOnline.remove(device.id);
    // Looked up whatever the provider is, so a terminal made while this id belonged to an SSI
    // device is dropped even if the device has changed kind since.
    auto found = _ssiTerminals.find(device.id);
    if (found != _ssiTerminals.end()) {
        // Moved out of the map before the wait: the iterator is not used across the suspension, an
        // operation started meanwhile makes a new terminal, and this local keeps the old one alive
        // until its `close` has finished.
        std::unique_ptr<SsiTerminal> terminal = std::move(found->second);
        _ssiTerminals.erase(found);
        QCoro::Task<void> closing = terminal->close();
        co_await std::move(closing);
    }
    if (!isSsi(device)) {
        _bank->forgetUnresolvedSale(device.id);
        _bank->disconnect(device);
    }
    co_return;
}

// For SSI this is the outcome of the last `connect`, not a live probe: a failed purchase or `ping`
// does not change it.
bool PosTerminalService::isConnected(const PosTerminalDevice& device) const {
    return isSsi(device) ? _ssiOnline.contains(device.id) : _bank->isConnected(device.id);
}

std::optional<PosTerminalUnresolvedSale> PosTerminalService::unresolvedSale(const PosTerminalDevice& device) const {
    return isSsi(device) ? std::nullopt : _bank->unresolvedSale(device.id);
}

void PosTerminalService::keepUnresolvedSale(const PosTerminalDevice& device, PosTerminalUnresolvedSale sale) {
    // Returns silently for SSI and abank, so a caller may pass a sale of whatever provider.
    if (isSsi(device) || device.provider == PosTerminalProvider::abank) return;
    _bank->keepUnresolvedSale(device.id, std::move(sale));
}

void PosTerminalService::forgetUnresolvedSale(const PosTerminalDevice& device) {
    if (!isSsi(device)) _bank->forgetUnresolvedSale(device.id);
}

bool PosTerminalService::isAutoReconnectActive(const PosTerminalDevice& device) const {
    return !isSsi(device) && _bank->isAutoReconnectActive(device.id);
}

// The order is log, amount check, then provider branch, so a refused amount is traced too and
// neither kind of terminal is contacted for it. `send` is handed on untouched; marking it is left
// to the code that writes the purchase.
QCoro::Task<PosTerminalPurchaseResponse> PosTerminalService::purchase(PosTerminalDevice device,
                                                                      PosTerminalPurchaseRequest request,
                                                                      std::shared_ptr<PurchaseSend> send) {
    debugLog(QStringLiteral("💳 Purchase: amount=%1, provider=%2, terminal=%3 (%4), deviceId=%5")
                 .arg(request.amount, wireName(device.provider), device.name, address(device), device.id));
    // No terminal is asked for an amount it cannot charge exactly.
    const std::optional<qint64> kopecks = terminalKopecks(request.amount);
    if (!kopecks) {
        // Cut to 32 characters so that a wrong, very long text cannot flood the log.
        debugLog(QStringLiteral("❌ Invalid amount: ") + request.amount.left(32));
        co_return PosTerminalPurchaseResponse::failure(QString::fromLatin1(kInvalidAmount));
    }
    if (!isSsi(device)) {
        QCoro::Task<PosTerminalPurchaseResponse> bank = _bank->purchase(device, request, send);
        PosTerminalPurchaseResponse result = co_await std::move(bank);
        co_return result;
    }
    QPointer<PosTerminalService> self(this);
    // The terminal is given the value rebuilt from whole kopecks, not the text of the request:
    // 15050 kopecks go out as 150.5.
    QCoro::Task<PosTerminalPurchaseResponse> run = ssiFor(device).pay(ssiUid(request.ticketNumber), double(*kopecks) / 100.0, send);
    PosTerminalPurchaseResponse result = co_await std::move(run);
    // Only the log line depends on the service still being there; the result goes back to the
    // caller either way. The line shows the error message if there is one, else the transaction
    // status, else nothing.
    if (self)
        debugLog(QStringLiteral("💳 SSI: success=%1, %2")
                     .arg(result.success ? QStringLiteral("true") : QStringLiteral("false"),
                          result.errorMessage.value_or(result.trnStatus.value_or(QString()))));
    co_return result;
}

// The provider is checked before the amount, so a bank device gets the unsupported message
// whatever the amount. The charge is rebuilt from whole kopecks as in `purchase`, and the uid is
// made without a ticket number.
QCoro::Task<PosTerminalPurchaseResponse> PosTerminalService::refund(PosTerminalDevice device, QString authCode,
                                                                    QString rrn, double amount) {
    if (!isSsi(device))
        co_return PosTerminalPurchaseResponse::failure(QStringLiteral("Refund is supported for SSI terminals only"));
    const std::optional<qint64> kopecks = terminalKopecks(amount);
    if (!kopecks) co_return PosTerminalPurchaseResponse::failure(QString::fromLatin1(kInvalidAmount));
    QCoro::Task<PosTerminalPurchaseResponse> run =
        ssiFor(device).refund(authCode, rrn, ssiUid(std::nullopt), double(*kopecks) / 100.0);
    PosTerminalPurchaseResponse result = co_await std::move(run);
    co_return result;
}

QCoro::Task<PosTerminalPurchaseResponse> PosTerminalService::voidPayment(PosTerminalDevice device,
                                                                         QString invoiceNumber) {
    if (!isSsi(device))
        co_return PosTerminalPurchaseResponse::failure(QStringLiteral("Void is supported for SSI terminals only"));
    // No amount is passed: the invoice number alone names the payment to cancel, with a uid made
    // without a ticket number.
    QCoro::Task<PosTerminalPurchaseResponse> run = ssiFor(device).cancel(invoiceNumber, ssiUid(std::nullopt));
    PosTerminalPurchaseResponse result = co_await std::move(run);
    co_return result;
}

QCoro::Task<SsiReport> PosTerminalService::ssiReport(PosTerminalDevice device, bool z) {
    if (!isSsi(device)) co_return SsiReport::failure(QStringLiteral("Terminal not connected"));
    QCoro::Task<SsiReport> run = ssiFor(device).report(z);
    SsiReport result = co_await std::move(run);
    co_return result;
}

// Reduces the SSI report to its success flag for the two report methods below; `ssiReport` is the
// call that hands back the report itself.
QCoro::Task<bool> PosTerminalService::ssiReportOk(PosTerminalDevice device, bool z) {
    if (!isSsi(device)) {
        kPosTerminalServiceLog.error(QStringLiteral("Report: terminal not connected: ") + device.id);
        co_return false;
    }
    QCoro::Task<SsiReport> run = ssiFor(device).report(z);
    const SsiReport result = co_await std::move(run);
    co_return result.ok;
}

// The same request takes two forms: the "Audit" command for a bank terminal and `report(false)`
// for SSI. `generateTotalReport` pairs "Verify" with `report(true)`.
QCoro::Task<bool> PosTerminalService::generateXReport(PosTerminalDevice device) {
    if (!isSsi(device)) co_return _bank->sendReportCommand(device, QStringLiteral("Audit"));
    QCoro::Task<bool> run = ssiReportOk(device, false);
    const bool ok = co_await std::move(run);
    co_return ok;
}

QCoro::Task<bool> PosTerminalService::generateTotalReport(PosTerminalDevice device) {
    if (!isSsi(device)) co_return _bank->sendReportCommand(device, QStringLiteral("Verify"));
    QCoro::Task<bool> run = ssiReportOk(device, true);
    const bool ok = co_await std::move(run);
    co_return ok;
}

QCoro::Task<void> PosTerminalService::interrupt(PosTerminalDevice device) {
    if (!isSsi(device)) {
        _bank->interrupt(device);
        co_return;
    }
    // Looked up with `find` rather than `ssiFor`: a device that has no terminal object yet has
    // nothing to interrupt, and none is made for it.
    auto found = _ssiTerminals.find(device.id);
    if (!isSsi(device) || found == _ssiTerminals.end()) co_return;
    QCoro::Task<bool> run = found->second->interrupt();
    co_await std::move(run);
}

QCoro::Task<bool> PosTerminalService::ping(PosTerminalDevice device) {
    if (!isSsi(device)) {
        QCoro::Task<bool> asking = _bank->ping(device);
        const bool answered = co_await std::move(asking);
        co_return answered;
    }
    QCoro::Task<bool> run = ssiFor(device).ping();
    const bool ok = co_await std::move(run);
    co_return ok;
}

// Hands back the full check result and, unlike `connect`, neither changes `_ssiOnline` nor
// publishes a status.
QCoro::Task<SsiCheck> PosTerminalService::checkSsi(PosTerminalDevice device) {
    QCoro::Task<SsiCheck> run = ssiFor(device).check();
    SsiCheck result = co_await std::move(run);
    co_return result;
}

QCoro::Task<std::optional<QString>> PosTerminalService::getAbankTerminalId(PosTerminalDevice device) {
    QCoro::Task<std::optional<QString>> run = _bank->getAbankTerminalId(device);
    std::optional<QString> tid = co_await std::move(run);
    co_return tid;
}

QCoro::Task<bool> PosTerminalService::testConnection(QString host, int port) {
    // Static, so the connections kept by `_bank` take no part in the test.
    QCoro::Task<bool> run = BankTerminals::testConnection(host, port);
    const bool ok = co_await std::move(run);
    co_return ok;
}

QCoro::Task<bool> PosTerminalService::testPortOnly(QString host, int port) {
    QCoro::Task<bool> run = BankTerminals::testPortOnly(host, port);
    const bool ok = co_await std::move(run);
    co_return ok;
}

// The map keeps ownership. The pointer must not be used after `disconnect` for this device, which
// destroys the object; ask again to get the new one.
SsiTerminal* PosTerminalService::ssiStates(const PosTerminalDevice& device) {
    return isSsi(device) ? &ssiFor(device) : nullptr;
}

}  // namespace quenla
