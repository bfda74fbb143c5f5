#pragma once

#include "data/models/pos_terminal_device.h"
#include "services/terminals/purchase_send.h"
#include "services/terminals/ssi_link.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace quenla {

// The terminal's state as "GetStatus" reports it.
enum class SsiState {
    idle,                  // S00 idle
    busy,                  // S01 busy
    waitingForCard,        // S02 waiting for the card
    waitingForPin,         // S03 waiting for the PIN
    talkingToBank,         // S04 talking to the bank
    printing,              // S05 printing
    zReportNeeded,         // S06 a Z report is required
    removeCard,            // S07 take the card out
    waitingForSecondStep,  // S08 waiting for the second step
    unknown,               // any other status
};

// The state of a status code: trimmed, any case; anything else is unknown.
SsiState ssiStateFromCode(const QJsonValue& status);
// "S00".."S08", empty for unknown.
QString ssiCode(SsiState state);

// The result of a connection check.
struct SsiCheck {
    bool ok = false;
    std::optional<SsiFailure> kind;
    std::optional<QString> text;
    bool operator==(const SsiCheck&) const = default;
};

// The result of an X or Z report; amounts in currency units with two decimals.
struct SsiReport {
    bool ok = false;
    std::optional<QString> text;
    int totalSaleCount = 0;
    QString totalSaleAmount = QStringLiteral("0.00");
    int totalRefundCount = 0;
    QString totalRefundAmount = QStringLiteral("0.00");
    int totalVoidCount = 0;
    QString totalVoidAmount = QStringLiteral("0.00");
    bool isBatchEmpty = false;
    bool operator==(const SsiReport&) const = default;

    static SsiReport failure(const QString& text) {
        SsiReport report;
        report.text = text;
        return report;
    }
};

// The verdict on one result answer of the terminal for that operation, transaction and amount
// (none: an operation without one), by the one verdict of every dialect (terminal_verdict.h).
PosTerminalPurchaseResponse ssiTillVerdict(const QJsonObject& answer, const QString& operation,
                                           const QString& transactionUid, std::optional<qint64> kopecks = std::nullopt);

// "quenla-<ticket or bez-cheka>-<ms since the epoch on the application clock>".
QString ssiTransactionUid(const std::optional<QString>& ticketNumber = std::nullopt);

// Every operation on one SSI terminal, over its link. A money operation is sent, then the
// terminal's state is polled until it is idle and its result is fetched by transaction UID; a
// lost link is recovered by the same wait and result, three times at most.
class SsiTerminal : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstQueryMs = 500;
    static constexpr int kBetweenQueriesMs = 300;
    static constexpr int kWholeWaitMs = 180000;
    static constexpr int kBeforeRecoveryMs = 2000;
    static constexpr int kRecoveryAttempts = 3;

    static inline const QString kZReportNeeded =
        QStringLiteral("SSI: терминал требует Z-отчёт (сверку) — сделайте его в настройках терминала");

    explicit SsiTerminal(std::unique_ptr<SsiLink> link, QObject* parent = nullptr);
    ~SsiTerminal() override;

    // `send`: see PosTerminalService::purchase.
    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> pay(QString transactionUid, double amount,
                                                               std::shared_ptr<PurchaseSend> send = nullptr);
    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> refund(QString authCode, QString rrn,
                                                                  QString transactionUid, double amount);
    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> cancel(QString invoiceNum, QString transactionUid);
    [[nodiscard]] QCoro::Task<SsiReport> report(bool z);
    // Fails with SsiLinkError when the link fails.
    [[nodiscard]] QCoro::Task<std::optional<QString>> merchant();
    [[nodiscard]] QCoro::Task<SsiCheck> check();
    [[nodiscard]] QCoro::Task<bool> ping();
    [[nodiscard]] QCoro::Task<bool> interrupt();
    // Closes the state stream, then the link.
    [[nodiscard]] QCoro::Task<void> close();

    bool statesClosed() const { return _closed; }

signals:
    // One value per state query of a running operation or report.
    void states(quenla::SsiState state);

private:
    struct Wait;  // the outcome of a wait for the terminal
    QCoro::Task<QJsonObject> call(OrderedJson request, std::chrono::milliseconds timeLimit);
    QCoro::Task<PosTerminalPurchaseResponse> merchantOrRefusal(std::optional<QString>& merchantId);
    // `kopecks`: the amount asked, none for a void.
    QCoro::Task<PosTerminalPurchaseResponse> moneyOperation(QString method, QString transactionUid, OrderedJson params,
                                                            std::optional<qint64> kopecks,
                                                            std::shared_ptr<PurchaseSend> send = nullptr);
    QCoro::Task<PosTerminalPurchaseResponse> carryOut(QString method, QString transactionUid, OrderedJson params,
                                                      std::optional<qint64> kopecks, std::shared_ptr<PurchaseSend> send);
    // Empty text: the terminal is done; otherwise "srok" or the message.
    QCoro::Task<QString> waitUntilDone();
    QCoro::Task<PosTerminalPurchaseResponse> fetchResult(QString method, QString transactionUid, std::optional<qint64> kopecks);
    QCoro::Task<PosTerminalPurchaseResponse> byUidAfterLoss(QString method, QString transactionUid, std::optional<qint64> kopecks);

    std::shared_ptr<SsiLink> _link;
    std::optional<QString> _merchantId;
    bool _interrupted = false;
    bool _closed = false;
};

}  // namespace quenla

Q_DECLARE_METATYPE(quenla::SsiState)
