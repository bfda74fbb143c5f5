#pragma once

#include "data/models/pos_terminal_device.h"
#include "services/terminals/bank_terminals.h"
#include "services/terminals/purchase_send.h"
#include "services/terminals/ssi_terminal.h"
#include "services/terminals/terminal_network.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantMap>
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
// Bank terminals (privatbank, abank, pumb) go over one kept TCP connection each (BankTerminals).
class PosTerminalService : public QObject {
    Q_OBJECT
public:
    static constexpr int kSsiDefaultPort = 3000;

    explicit PosTerminalService(QObject* parent = nullptr);
    ~PosTerminalService() override;

    using QObject::connect;
    using QObject::disconnect;

    // A bank terminal is kept connected from here on (reconnected every 5 s) until disconnect.
    [[nodiscard]] QCoro::Task<bool> connect(PosTerminalDevice device, bool isReconnect = false);
    [[nodiscard]] QCoro::Task<void> disconnect(PosTerminalDevice device);
    bool isConnected(const PosTerminalDevice& device) const;
    bool isAutoReconnectActive(const PosTerminalDevice& device) const;
    // The earlier sale whose late answer this terminal still owes; while there is one, its
    // purchases are refused (kEarlierSaleUnresolved). The user's disconnect settles it by hand.
    std::optional<PosTerminalUnresolvedSale> unresolvedSale(const PosTerminalDevice& device) const;
    // A sale of a terminal whose answers name no sale, left without a verdict before a restart:
    // held as one left so now (purchases refused, the late answer matched to it). Other kinds
    // name their sale in every answer and keep nothing.
    void keepUnresolvedSale(const PosTerminalDevice& device, PosTerminalUnresolvedSale sale);
    // The person settled the terminal's sale without a verdict by hand: it takes sales again.
    void forgetUnresolvedSale(const PosTerminalDevice& device);

    // `send`, when given, is marked just before the purchase goes to the terminal; a purchase
    // cancelled through it before then ends as kCancelledBeforeSend with nothing written.
    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> purchase(PosTerminalDevice device,
                                                                    PosTerminalPurchaseRequest request,
                                                                    std::shared_ptr<PurchaseSend> send = nullptr);
    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> refund(PosTerminalDevice device, QString authCode,
                                                                  QString rrn, double amount);
    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> voidPayment(PosTerminalDevice device,
                                                                       QString invoiceNumber);
    [[nodiscard]] QCoro::Task<bool> generateXReport(PosTerminalDevice device);
    [[nodiscard]] QCoro::Task<bool> generateTotalReport(PosTerminalDevice device);
    [[nodiscard]] QCoro::Task<SsiReport> ssiReport(PosTerminalDevice device, bool z);
    [[nodiscard]] QCoro::Task<void> interrupt(PosTerminalDevice device);
    [[nodiscard]] QCoro::Task<bool> ping(PosTerminalDevice device);
    [[nodiscard]] QCoro::Task<SsiCheck> checkSsi(PosTerminalDevice device);
    // The A-Bank terminal id as sent (null without an answer in 10 s); kept for that device.
    [[nodiscard]] QCoro::Task<std::optional<QString>> getAbankTerminalId(PosTerminalDevice device);
    // The settings dialog's checks, each on a socket of its own.
    [[nodiscard]] QCoro::Task<bool> testConnection(QString host, int port);
    [[nodiscard]] QCoro::Task<bool> testPortOnly(QString host, int port);

    // The terminal whose `states` signal carries the states of an SSI device; null for
    // other kinds. Made on first use like every SSI operation's.
    SsiTerminal* ssiStates(const PosTerminalDevice& device);

    // ---- Discovery (pos_terminal_discovery.cpp) ----
    // Ports of the eight-port scan, in scan order; 9100 is only listened on, never written to.
    static constexpr int kScanPorts[] = {2000, 1255, 2050, 8080, 9100, 4096, 3000, 5000};
    static constexpr int kBankPort = 2000;
    static constexpr int kPrinterPort = 9100;
    // Probes open at the same time, at most.
    static constexpr int kMaxProbesInFlight = 256;

    // The network the scans use; the platform's unless replaced (tests).
    void setNetwork(std::shared_ptr<TerminalNetwork> network);
    TerminalNetwork& network();
    // Bank terminals answering on port 2000 of the till's /24 network, in address order.
    [[nodiscard]] QCoro::Task<QList<PosTerminalDevice>> searchTerminals();
    // The same on the eight ports one after another; an address is listed with its first port.
    [[nodiscard]] QCoro::Task<QList<PosTerminalDevice>> searchTerminalsMultiPort();
    // SSI terminals on the till's private networks, in candidate order.
    [[nodiscard]] QCoro::Task<QList<PosTerminalDevice>> searchSsiTerminals();
    // {"interfaces", "detectedSubnet", "timestamp"[, "error"]}.
    [[nodiscard]] QCoro::Task<QVariantMap> getNetworkInfo();
    // The first three numbers of the address the scans use ("192.168.1"), or none.
    std::optional<QString> localSubnet();
    // The bank-scan record when the host answers the probe like a terminal, else none.
    [[nodiscard]] QCoro::Task<std::optional<PosTerminalDevice>> checkHost(QString address, int port);
    // ---- end of discovery ----

signals:
    // Delivered after the current step of the event loop.
    void connectionStatus(const quenla::PosTerminalConnectionStatus& status);
    // Every object received from a bank terminal.
    void messages(const quenla::PosTerminalMessage& message);
    // A final answer that came for a sale after it had ended without a verdict.
    void lateResult(const QString& deviceId, const quenla::PosTerminalUnresolvedSale& sale,
                    const quenla::PosTerminalPurchaseResponse& response);
    void debugLogs(const QString& line);

private:
    SsiTerminal& ssiFor(const PosTerminalDevice& device);
    static QString ssiUid(const std::optional<QString>& ticketNumber);
    void publish(PosTerminalConnectionStatus status);
    void debugLog(const QString& line);
    QCoro::Task<bool> ssiReportOk(PosTerminalDevice device, bool z);

    std::map<QString, std::unique_ptr<SsiTerminal>> _ssiTerminals;
    QSet<QString> _ssiOnline;

    // ---- Discovery ----
    [[nodiscard]] QCoro::Task<QList<PosTerminalDevice>> scanPort(QString subnet, int port);
    std::shared_ptr<TerminalNetwork> _network;
    // ---- end of discovery ----
    BankTerminals* _bank;  // child
};

}  // namespace quenla

Q_DECLARE_METATYPE(quenla::PosTerminalConnectionStatus)
