#pragma once

// The card-payment sheet: charges the connected terminal for one sale, follows it while the
// customer pays, and lets the cashier cancel or retry. `onCharged` is the only sign of a charged
// card; it runs once after an approval, or an approval for another amount (no sale: money taken,
// which the sheet names and offers no retry for), also when the sheet has closed by then.

#include "presentation/providers/ticket_panel_openers.h"
#include "presentation/widgets/common/shift_dialog_base.h"
#include "services/terminals/pos_terminal_service.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace quenla {

class PosTerminalNotifier;

class PaymentStep : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("an enum")
public:
    enum Step { initial, waitingForCard, enterPin, success, error, outcomeUnknown, otherAmount };
    Q_ENUM(Step)
};

// "PaymentStep.<name>".
QString toString(PaymentStep::Step step);

// The caption under the spinner while waiting: a message key, or empty for the plain waiting line.
QString ssiCaptionKey(bool cancelling, std::optional<SsiState> state);

class PosTerminalPaymentController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step NOTIFY changed)
    // The step's name ("waitingForCard", ...): QML cannot read enum keys in lower case.
    Q_PROPERTY(QString stepName READ stepName NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY changed)
    Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
    Q_PROPERTY(bool showDebugLogs READ showDebugLogs NOTIFY changed)
    Q_PROPERTY(QStringList logs READ logs NOTIFY logsChanged)
public:
    // How long the approval stays in sight, saying the sale is being recorded, before the sheet
    // closes; the recording starts at the approval.
    static constexpr int kSuccessPauseMs = 800;

    explicit PosTerminalPaymentController(QObject* parent = nullptr);
    ~PosTerminalPaymentController() override;

    // Subscribes to the service's streams; `start` then runs the first payment.
    void bind(PosTerminalNotifier& holder, PosTerminalService& service, double amount,
              std::optional<QString> ticketNumber, std::function<void(const PosTerminalPurchaseResponse&)> onCharged,
              CardSaleNotes notes = {});

    int step() const { return _step; }
    QString stepName() const { return toString(_step).mid(12); }
    QString statusText() const;
    QString errorText() const { return _errorText.value_or(QString()); }
    bool cancelling() const { return _cancelling; }
    bool inProgress() const { return _inProgress; }
    QString amountText() const;
    bool showDebugLogs() const { return _showDebugLogs; }
    QStringList logs() const { return _logs; }
    std::optional<SsiState> ssiState() const { return _ssiState; }
    // Shown until it closes with an answer.
    bool shown() const { return !isFinished(); }

    // After the first frame, and by Retry: one run at a time.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    // The Cancel or Close button and the back action.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void toggleDebugLogs();
    // The lines on the clipboard (card data in them is already redacted), and a notice.
    Q_INVOKABLE void copyLogs();
    Q_INVOKABLE void clearLogs();
    // The colour of a debug line: 1 error, 2 success, 3 message from the terminal, else 0.
    Q_INVOKABLE static int lineTone(const QString& line);

signals:
    void changed();
    void logsChanged();

private:
    QCoro::Task<void> run();
    void addLog(const QString& text);
    void onMessage(const PosTerminalMessage& message);
    void onSsiState(SsiState state);
    void showInterimSuccess();
    void onLateResult(const QString& deviceId, const PosTerminalUnresolvedSale& sale,
                      const PosTerminalPurchaseResponse& response);
    void setStep(PaymentStep::Step step);
    void disconnectAll();

    PosTerminalNotifier* _holder = nullptr;
    QPointer<PosTerminalService> _service;
    double _amount = 0;
    std::optional<QString> _ticketNumber;
    std::function<void(const PosTerminalPurchaseResponse&)> _onCharged;
    CardSaleNotes _notes;

    PaymentStep::Step _step = PaymentStep::initial;
    std::optional<QString> _errorText;
    bool _inProgress = false;
    bool _cancelling = false;
    bool _showDebugLogs = false;
    QStringList _logs;
    std::optional<SsiState> _ssiState;
    // The terminal of the running payment: only its messages are followed.
    QString _terminalId;
    // Whether the running payment's purchase has gone to the terminal: before, Cancel ends it.
    std::shared_ptr<PurchaseSend> _send;

    // The last run was refused while the terminal owed an earlier sale's verdict.
    bool _waitingForEarlier = false;

    QMetaObject::Connection _messages;
    QMetaObject::Connection _lateResults;
    QMetaObject::Connection _debugLines;
    QMetaObject::Connection _ssiStates;
};

// Opens the sheet over the window of `host`; completes when it closes: true after an approval,
// false otherwise, none when it went away without an answer.
[[nodiscard]] QCoro::Task<std::optional<bool>> showPosTerminalPaymentModal(QQuickItem* host, double amount,
                                                                           std::optional<QString> ticketNumber,
                                                                           std::function<void(const PosTerminalPurchaseResponse&)> onCharged,
                                                                           CardSaleNotes notes = {});

}  // namespace quenla
