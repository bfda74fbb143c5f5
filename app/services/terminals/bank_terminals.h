#pragma once

#include "core/utils/clock.h"
#include "core/utils/ordered_json.h"
#include "data/models/pos_terminal_device.h"
#include "services/terminals/purchase_send.h"
#include "services/terminals/terminal_stream_reader.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <map>
#include <memory>
#include <optional>

namespace quenla {

// One object received from a bank terminal.
struct PosTerminalMessage {
    QString deviceId;
    QString method;    // "" when missing or null
    QJsonObject data;  // the whole object
    bool operator==(const PosTerminalMessage&) const = default;
};


// A sale that ended without a verdict, as its late answer is matched to it.
struct PosTerminalUnresolvedSale {
    QString amount;
    std::optional<QString> ticketNumber;
    bool operator==(const PosTerminalUnresolvedSale&) const = default;
};

// The link to the bank terminals (kinds privatbank, abank, pumb): one TCP connection per device
// id, kept open by a keep-alive and reopened every 5 s after a loss until disconnect, and the
// operations over it. Owned by PosTerminalService, which publishes its signals.
class BankTerminals : public QObject {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kPingTimeoutMs = 3000;
    static constexpr int kKeepaliveMs = 5000;
    static constexpr int kSilenceBeforePingMs = 10000;
    static constexpr int kReconnectPauseMs = 5000;
    static constexpr int kPurchaseLimitMs = 120000;
    static constexpr int kTidLimitMs = 10000;
    static constexpr int kPortTestTimeoutMs = 3000;
    static constexpr int kTestTimeoutMs = 5000;
    // The whole connection test, connect included.
    static constexpr int kConnectionTestLimitMs = 15000;
    // An unfinished object longer than this is dropped.
    static constexpr qsizetype kMaxUnfinished = 64 * 1024;

    enum class Terminator { nul, newline, crlf, none };

    explicit BankTerminals(QObject* parent = nullptr);
    ~BankTerminals() override;

    using QObject::connect;
    using QObject::disconnect;

    [[nodiscard]] QCoro::Task<bool> connect(PosTerminalDevice device, bool isReconnect);
    // The user's disconnect: no more reconnects; a connect under way ends false.
    void disconnect(const PosTerminalDevice& device);
    bool isConnected(const QString& id) const;
    bool isAutoReconnectActive(const QString& id) const;

    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> purchase(PosTerminalDevice device,
                                                                    PosTerminalPurchaseRequest request,
                                                                    std::shared_ptr<PurchaseSend> send = nullptr);
    // The A-Bank terminal id as the terminal sent it; kept (up to its ";") for that device's purchases.
    [[nodiscard]] QCoro::Task<std::optional<QString>> getAbankTerminalId(PosTerminalDevice device);
    // "Audit" (X) or "Verify" (total); true once written, no answer awaited.
    bool sendReportCommand(const PosTerminalDevice& device, const QString& method);
    void interrupt(const PosTerminalDevice& device);
    // The sale left without a verdict on this terminal, if one still waits for its late answer.
    std::optional<PosTerminalUnresolvedSale> unresolvedSale(const QString& id) const;
    // A sale of this terminal known to be left without a verdict (one read back from disk after a
    // restart): its purchases are refused and its next final answer goes to it, as for one
    // left so in this run. An unresolved sale the terminal already has stays.
    void keepUnresolvedSale(const QString& id, PosTerminalUnresolvedSale sale);
    // The cashier's word that the earlier sale is settled by hand: the terminal takes sales again.
    void forgetUnresolvedSale(const QString& id);
    // True when the terminal answered a ping within the check's 3 s.
    [[nodiscard]] QCoro::Task<bool> ping(PosTerminalDevice device);

    [[nodiscard]] static QCoro::Task<bool> testConnection(QString host, int port);
    [[nodiscard]] static QCoro::Task<bool> testPortOnly(QString host, int port);

    static QByteArray createCommand(const OrderedJson& message, Terminator terminator = Terminator::nul);
    // The next A-Bank reference: the counter in decimal, 36 characters, zero-padded.
    QString generateAbankReference();

signals:
    // Delivered at once, inside the bank code; the service republishes them queued.
    void messageReceived(const quenla::PosTerminalMessage& message);
    void connectionChanged(const QString& deviceId, bool isConnected, const std::optional<QString>& reason);
    // The final answer that came after a sale of this terminal had ended without a verdict.
    void lateResult(const QString& deviceId, const quenla::PosTerminalUnresolvedSale& sale,
                    const quenla::PosTerminalPurchaseResponse& response);
    void debugLine(const QString& line);

private:
    struct Link {
        QPointer<QTcpSocket> socket;
        TerminalStreamReader reader;
        std::unique_ptr<AppTimer> keepalive;
        std::unique_ptr<AppTimer> reconnect;
        std::optional<PosTerminalDevice> kept;  // kept connected until disconnect
        int attempts = 0;
        std::optional<QDateTime> lastActivity;
        quint64 generation = 0;  // bumped by every connect and disconnect
        std::optional<QString> abankTid;
    };

    // What one message means for a purchase under way.
    struct Decision {
        bool done = false;  // stop listening
        std::optional<PosTerminalPurchaseResponse> result;
    };
    Decision purchaseAnswer(const QString& id, const PosTerminalMessage& message, const QString& reference,
                            const QString& amount);

    QByteArray createPurchaseCommand(const PosTerminalDevice& device, const PosTerminalPurchaseRequest& request,
                                     QString* reference);
    QCoro::Task<bool> verifyConnectionWithPing(QString id, QPointer<QTcpSocket> socket);
    void receive(const QString& id, QTcpSocket* socket);
    void onSocketError(const QString& id, QTcpSocket* socket);
    void onSocketClosed(const QString& id, QTcpSocket* socket);
    void handleDisconnection(const QString& id, const QString& reason);
    void scheduleReconnect(const QString& id);
    void startKeepalive(const QString& id);
    void sendKeepalive(const QString& id);
    void closeSocket(const QString& id);
    void updateActivity(const QString& id);
    QTcpSocket* socketOf(const QString& id) const;
    void matchLateAnswer(const PosTerminalMessage& message);
    void debugLog(const QString& line);

    std::map<QString, Link> _links;
    // Sales without a verdict on terminals whose answers name no sale, by device id; kept
    // across reconnects until the late answer comes or the cashier settles it.
    std::map<QString, PosTerminalUnresolvedSale> _unresolved;
    QMetaObject::Connection _lateMatch;
    int _abankReferenceCounter = 0;
};

// Writes and flushes; a null text when the bytes went out, else why not.
QString writeToSocket(QTcpSocket* socket, const QByteArray& bytes);

}  // namespace quenla

Q_DECLARE_METATYPE(quenla::PosTerminalMessage)
