#pragma once

#include "data/models/pos_terminal_device.h"
#include "services/terminals/bank_terminaly.h"
#include "services/terminals/ssi_terminal.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace quenla {

// One connection event of a card terminal.
struct PosTerminalConnectionStatus {
    QString deviceId;
    bool isConnected = false;
    std::optional<QString> reason;  // none when a connection was made
    bool operator==(const PosTerminalConnectionStatus&) const = default;
};

// The one object through which the till talks to its card terminals. Terminals of kind ssi go
// to their SsiTerminal, one per device id, made on first use and dropped by disconnect.
// Bank terminals (privatbank, abank, pumb) go over one kept TCP connection each (BankTerminaly).
class PosTerminalService : public QObject {
    Q_OBJECT
public:
    static constexpr int kSsiPortPoUmolchaniyu = 3000;

    explicit PosTerminalService(QObject* parent = nullptr);
    ~PosTerminalService() override;

    using QObject::connect;
    using QObject::disconnect;

    // A bank terminal is kept connected from here on (reconnected every 5 s) until disconnect.
    [[nodiscard]] QCoro::Task<bool> connect(PosTerminalDevice device, bool isReconnect = false);
    [[nodiscard]] QCoro::Task<void> disconnect(PosTerminalDevice device);
    bool isConnected(const PosTerminalDevice& device) const;
    bool isAutoReconnectActive(const PosTerminalDevice& device) const;

    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> purchase(PosTerminalDevice device,
                                                                    PosTerminalPurchaseRequest request);
    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> refund(PosTerminalDevice device, QString authCode,
                                                                  QString rrn, double amount);
    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> voidPayment(PosTerminalDevice device,
                                                                       QString invoiceNumber);
    [[nodiscard]] QCoro::Task<bool> generateXReport(PosTerminalDevice device);
    [[nodiscard]] QCoro::Task<bool> generateTotalReport(PosTerminalDevice device);
    [[nodiscard]] QCoro::Task<SsiOtchet> ssiOtchet(PosTerminalDevice device, bool z);
    [[nodiscard]] QCoro::Task<void> interrupt(PosTerminalDevice device);
    [[nodiscard]] QCoro::Task<bool> ping(PosTerminalDevice device);
    [[nodiscard]] QCoro::Task<SsiProverka> proveritSsi(PosTerminalDevice device);
    // The A-Bank terminal id as sent (null without an answer in 10 s); kept for that device.
    [[nodiscard]] QCoro::Task<std::optional<QString>> getAbankTerminalId(PosTerminalDevice device);
    // The settings dialog's checks, each on a socket of its own.
    [[nodiscard]] QCoro::Task<bool> testConnection(QString host, int port);
    [[nodiscard]] QCoro::Task<bool> testPortOnly(QString host, int port);

    // The terminal whose `sostoyaniya` signal carries the states of an SSI device; null for
    // other kinds. Made on first use like every SSI operation's.
    SsiTerminal* ssiSostoyaniya(const PosTerminalDevice& device);

signals:
    // Delivered after the current step of the event loop.
    void connectionStatus(const quenla::PosTerminalConnectionStatus& status);
    // Every object received from a bank terminal.
    void messages(const quenla::PosTerminalMessage& message);
    void debugLogs(const QString& line);

private:
    SsiTerminal& ssiDlya(const PosTerminalDevice& device);
    static QString ssiUid(const std::optional<QString>& ticketNumber);
    void opublikovat(PosTerminalConnectionStatus status);
    void debugLog(const QString& line);
    QCoro::Task<bool> ssiOtchetOk(PosTerminalDevice device, bool z);

    std::map<QString, std::unique_ptr<SsiTerminal>> _ssiTerminals;
    QSet<QString> _ssiOnline;
    BankTerminaly* _bank;  // child
};

}  // namespace quenla

Q_DECLARE_METATYPE(quenla::PosTerminalConnectionStatus)
