#pragma once

// The terminal settings sheet: the known terminals, one typed in by address, an address tested,
// scans, connect and disconnect, status and ping, removing, and on the connected terminal its
// reports and (SSI) a refund or void typed in by hand. Confirmations, input and the report are
// asked inside the sheet (`prompt*` properties) and answered by `answerPrompt`.

#include "data/models/pos_terminal_device.h"
#include "presentation/widgets/common/shift_dialog_base.h"
#include "services/terminals/pos_terminal_service.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace quenla {

class PosTerminalNotifier;

// "Privatbank", "A-Bank", "PUMB", "SSI".
QString kindLabel(PosTerminalProvider kind);
// The port a kind is set up on by default: 2000, 2050, 2000, 3000.
int defaultPort(PosTerminalProvider kind);
// The port field after a change of kind: the new kind's default when the text is not a whole
// number or is one of the two defaults 2000 and 3000; anything else typed stays.
QString portAfterKindChange(const QString& portText, PosTerminalProvider kind);

// A typed address and port: a notice key when unusable, else the host and port. An unreadable
// port counts as 2000; the host is an IPv4 address or a host name.
struct TypedAddress {
    QString host;
    int port = 2000;
    QString refusalKey;  // empty when usable
};
TypedAddress readTypedAddress(const QString& address, const QString& port);

// A refund amount typed in currency units, "," or "." as the separator; none unless a terminal
// may be asked for it (above zero, at most two decimals, within the cap).
std::optional<double> readRefundAmount(const QString& text);

class PosTerminalConnectController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList terminals READ terminals NOTIFY changed)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(QVariantMap selected READ selected NOTIFY changed)
    Q_PROPERTY(int panelActions READ panelActions NOTIFY changed)
    Q_PROPERTY(QStringList kindLabels READ kindLabels CONSTANT)
    Q_PROPERTY(int kindIndex READ kindIndex NOTIFY formChanged)
    Q_PROPERTY(QString portText READ portText NOTIFY formChanged)
    Q_PROPERTY(QString addressText READ addressText NOTIFY formChanged)
    Q_PROPERTY(bool showDebugLogs READ showDebugLogs NOTIFY changed)
    Q_PROPERTY(QStringList logs READ logs NOTIFY logsChanged)
    Q_PROPERTY(int promptKind READ promptKind NOTIFY promptChanged)
    Q_PROPERTY(QString promptTitle READ promptTitle NOTIFY promptChanged)
    Q_PROPERTY(QString promptText READ promptText NOTIFY promptChanged)
    Q_PROPERTY(QString promptConfirm READ promptConfirm NOTIFY promptChanged)
    Q_PROPERTY(QStringList promptLabels READ promptLabels NOTIFY promptChanged)
    Q_PROPERTY(QVariantList reportRows READ reportRows NOTIFY promptChanged)
public:
    static constexpr int kMaxLogs = 100;
    enum PanelActions { Connect, Busy, Reports };
    Q_ENUM(PanelActions)
    enum PromptKind { NoPrompt, Confirm, Input, Report };
    Q_ENUM(PromptKind)

    using PinCheck = std::function<QCoro::Task<bool>(QString purpose)>;

    explicit PosTerminalConnectController(QObject* parent = nullptr);
    ~PosTerminalConnectController() override;

    // Follows the holder and the service's streams until closed. `staffName` names who runs a
    // refund or void in its log line.
    void bind(PosTerminalNotifier& holder, PosTerminalService& service, PinCheck confirmPin,
              std::function<QString()> staffName);

    QVariantList terminals() const;
    bool isScanning() const;
    bool hasSelection() const { return _selected.has_value(); }
    QVariantMap selected() const;
    int panelActions() const;
    QStringList kindLabels() const;
    int kindIndex() const { return int(_kind); }
    QString portText() const { return _portText; }
    QString addressText() const { return _addressText; }
    bool showDebugLogs() const { return _showDebugLogs; }
    QStringList logs() const { return _logs; }
    int promptKind() const { return _promptKind; }
    QString promptTitle() const { return _promptTitle; }
    QString promptText() const { return _promptText; }
    QString promptConfirm() const { return _promptConfirm; }
    QStringList promptLabels() const { return _promptLabels; }
    QVariantList reportRows() const { return _reportRows; }
    const std::optional<PosTerminalDevice>& selectedTerminal() const { return _selected; }
    bool shown() const { return !isFinished(); }

    // After the first frame: the opening lines, the network information and a search.
    Q_INVOKABLE void opened();
    Q_INVOKABLE void close();
    Q_INVOKABLE void setAddressText(const QString& text);
    Q_INVOKABLE void setPortText(const QString& text);
    Q_INVOKABLE void chooseKind(int index);
    Q_INVOKABLE void selectTerminal(int index);
    Q_INVOKABLE void removeTerminal(int index);
    Q_INVOKABLE void searchTerminals();
    Q_INVOKABLE void showNetworkInfo();
    Q_INVOKABLE void scanMultiplePorts();
    Q_INVOKABLE void clearAllTerminals();
    Q_INVOKABLE void addManualTerminal();
    Q_INVOKABLE void testManualConnection();
    Q_INVOKABLE void connectSelected();
    Q_INVOKABLE void disconnectTerminal();
    Q_INVOKABLE void showConnectionStatus();
    Q_INVOKABLE void pingTerminal();
    Q_INVOKABLE void xReport();
    Q_INVOKABLE void totalReport();
    Q_INVOKABLE void refundToCard();
    Q_INVOKABLE void voidPayment();
    Q_INVOKABLE void toggleDebugLogs();
    Q_INVOKABLE void copyLogs();
    Q_INVOKABLE void clearLogs();
    // The colour of a debug line: 1 error, 2 success, 3 message, 4 search or network, else 0.
    Q_INVOKABLE static int lineTone(const QString& line);
    // Ends the open prompt: `ok` with the typed values (trimmed), or cancelled.
    Q_INVOKABLE void answerPrompt(bool ok, const QStringList& values = {});

    // The tasks behind the buttons, for tests to await.
    [[nodiscard]] QCoro::Task<void> runTest();
    [[nodiscard]] QCoro::Task<void> runScan();
    [[nodiscard]] QCoro::Task<void> runConnect();
    [[nodiscard]] QCoro::Task<void> runDisconnect();
    [[nodiscard]] QCoro::Task<void> runPing();
    [[nodiscard]] QCoro::Task<void> runRemove(PosTerminalDevice terminal);
    [[nodiscard]] QCoro::Task<void> runClearAll();
    [[nodiscard]] QCoro::Task<void> runXReport();
    [[nodiscard]] QCoro::Task<void> runTotalReport();
    [[nodiscard]] QCoro::Task<void> runRefund();
    [[nodiscard]] QCoro::Task<void> runVoid();
    [[nodiscard]] QCoro::Task<void> runNetworkInfo();

    void addLog(const QString& text);

signals:
    void changed();
    void formChanged();
    void logsChanged();
    void promptChanged();

private:
    QCoro::Task<void> runSsiSearch();
    QCoro::Task<void> runSsiReport(bool z);
    // Shows a prompt and waits for its answer: the values, or none when cancelled or closed.
    QCoro::Task<std::optional<QStringList>> ask(PromptKind kind, QString title, QString text, QString confirm,
                                                QStringList labels, QVariantList rows = {});
    void notify(bool ok, const QString& detail = {});
    // The end of a void or refund by hand: done, failed, or left without its outcome (it may
    // have been made; never said failed).
    void notifyOutcome(const PosTerminalPurchaseResponse& r);
    bool isConnected(const PosTerminalDevice& terminal) const;
    void auditManual(const QString& what, const PosTerminalDevice& terminal, const QString& amount,
                     const PosTerminalPurchaseResponse& response) const;

    PosTerminalNotifier* _holder = nullptr;
    QPointer<PosTerminalService> _service;
    PinCheck _confirmPin;
    std::function<QString()> _staffName;
    state::Subscription _stateSub;
    QMetaObject::Connection _messages;
    QMetaObject::Connection _statuses;

    std::optional<PosTerminalDevice> _selected;
    PosTerminalProvider _kind = PosTerminalProvider::privatbank;
    QString _addressText;
    QString _portText = QStringLiteral("2000");
    bool _showDebugLogs = false;
    QStringList _logs;

    int _promptKind = NoPrompt;
    QString _promptTitle;
    QString _promptText;
    QString _promptConfirm;
    QStringList _promptLabels;
    QVariantList _reportRows;
    std::shared_ptr<OneAnswer> _promptAnswer;
};

// Opens the sheet over the window of `host` and completes when it has closed.
[[nodiscard]] QCoro::Task<void> showPosTerminalConnectDialog(QQuickItem* host);

}  // namespace quenla
