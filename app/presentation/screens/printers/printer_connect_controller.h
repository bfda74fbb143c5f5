#pragma once

// The printers dialog: the printers of one connection kind, quick add of a network printer, the
// add-device chooser, reset of all printers, and the connection flow with its warnings, progress
// steps and error help. Shown with `co_await showPrinterConnectDialog(host);`.

#include "data/models/pos_printer_device.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/widgets/common/shift_dialog_base.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quenla {

namespace state {
class Subscription;
}

// Opens the printers dialog over the window of `host`. Completes with whether a printer is
// connected when the dialog is closed by its close or back button, and with nothing when it is
// swiped away, dismissed by a tap outside, or gives way to the card-terminal settings.
QCoro::Task<std::optional<bool>> showPrinterConnectDialog(QQuickItem* host);

// The card-terminal settings, opened from the printers dialog's add-device chooser.
class PosTerminalConnectDialog {
public:
    virtual ~PosTerminalConnectDialog() = default;
    // Completes when the terminal settings close.
    virtual QCoro::Task<void> show(QQuickItem* host) = 0;
};

extern const state::Provider<PosTerminalConnectDialog> posTerminalConnectDialogProvider;

// The name a printer is listed under: serial-over-Bluetooth ports show as "Bluetooth (COMn)" or
// "Bluetooth Serial"; every other name as stored.
QString cleanPrinterName(const QString& name);

// The IP and port of a quick-add text "ip[:port]"; the port is 9100 when missing or not a number.
struct NetworkAddressInput {
    QString ip;
    qint64 port = 9100;
};
NetworkAddressInput parseNetworkAddress(const QString& text);

// The record of a network printer the dialog makes. A quick-add record keeps "ip:port" as its
// address; one from the network printer dialog the IP alone.
enum class NetworkPrinterOrigin { quickAdd, networkDialog };
PosPrinterDevice networkPrinterRecord(const QString& ip, qint64 port, NetworkPrinterOrigin origin);

// The found printer with the stored settings (and stored system name) of the matching stored
// printer, when there is one.
PosPrinterDevice withStoredSettings(const PosPrinterDevice& found, const PrinterState& state);

// Whether the connect error shows the troubleshooting steps and the port release.
bool isBusyMessage(const QString& message);

// The text of a printer error: a message key the translations hold is translated, any other
// text (a transport's explanation) is shown as it is.
QString printerErrorText(const QString& message);

class PrinterConnectController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY hostChanged)
    // "bluetooth", "network" or "usb" for each tab, in order.
    Q_PROPERTY(QStringList kinds READ kinds CONSTANT)
    Q_PROPERTY(QString selectedKind READ selectedKind NOTIFY changed)
    // One map per printer row: id, name, detail, tooltip, kind, connected, offline, selected.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool showQuickAdd READ showQuickAdd NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(int connectedCount READ connectedCount NOTIFY changed)
    // The green line under the title: empty without a connected printer.
    Q_PROPERTY(QString connectedLine READ connectedLine NOTIFY changed)
    Q_PROPERTY(bool showResetAll READ showResetAll NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY changed)
    Q_PROPERTY(QString selectedAddress READ selectedAddress NOTIFY changed)
    Q_PROPERTY(bool selectedConnected READ selectedConnected NOTIFY changed)
    Q_PROPERTY(QString ipText READ ipText WRITE setIpText NOTIFY textsChanged)
    Q_PROPERTY(QString portText READ portText WRITE setPortText NOTIFY textsChanged)
    Q_PROPERTY(Prompt prompt READ prompt NOTIFY promptChanged)
    // The printer a prompt is about.
    Q_PROPERTY(QString promptName READ promptName NOTIFY promptChanged)
    Q_PROPERTY(QString promptAddress READ promptAddress NOTIFY promptChanged)
    Q_PROPERTY(QString promptKind READ promptKind NOTIFY promptChanged)
    Q_PROPERTY(QString offlineNoteKey READ offlineNoteKey NOTIFY promptChanged)
    // The message keys of the three connection steps, and how many are done.
    Q_PROPERTY(QStringList stepKeys READ stepKeys NOTIFY promptChanged)
    Q_PROPERTY(int connectStep READ connectStep NOTIFY stepChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY promptChanged)
    Q_PROPERTY(bool errorBusy READ errorBusy NOTIFY promptChanged)
public:
    // What the dialog shows over the list; one at a time.
    enum Prompt {
        NoPrompt,
        OfflineWarning,
        PairingHelp,
        Connecting,
        ConnectError,
        ReleasingPorts,
        ConfirmReset,
        Resetting,
        AddDevice,
        NetworkPrinter
    };
    Q_ENUM(Prompt)

    static constexpr int kStepMs = 800;
    static constexpr int kStepCount = 3;
    static constexpr int kReleaseDelayMs = 100;
    static constexpr int kRetryAfterReleaseMs = 500;

    explicit PrinterConnectController(QObject* parent = nullptr);
    PrinterConnectController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~PrinterConnectController() override;

    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    static QStringList kinds();
    QString selectedKind() const { return printerConnectionTypeName(_selectedType); }
    QVariantList rows() const;
    bool showQuickAdd() const { return _selectedType == PrinterConnectionType::network; }
    bool showEmpty() const;
    bool scanning() const { return state().isScanning; }
    int connectedCount() const { return state().connectedCount(); }
    QString connectedLine() const;
    bool showResetAll() const { return !state().printers.isEmpty(); }
    bool hasSelection() const { return _selected.has_value(); }
    QString selectedName() const { return _selected ? _selected->name : QString(); }
    QString selectedAddress() const;
    bool selectedConnected() const { return _selected && isConnected(*_selected); }
    const std::optional<PosPrinterDevice>& selection() const { return _selected; }
    // The settings pane replaces or drops the selection after its changes.
    void replaceSelection(std::optional<PosPrinterDevice> printer);
    // Neither closed nor gone.
    bool isShown() const { return shown(); }
    QString ipText() const { return _ipText; }
    void setIpText(const QString& text);
    QString portText() const { return _portText; }
    void setPortText(const QString& text);
    Prompt prompt() const { return _prompt; }
    QString promptName() const { return _promptPrinter ? _promptPrinter->name : QString(); }
    QString promptAddress() const { return _promptPrinter ? _promptPrinter->address.value_or(QString()) : QString(); }
    QString promptKind() const;
    QString offlineNoteKey() const;
    QStringList stepKeys() const;
    int connectStep() const { return _connectStep; }
    QString errorText() const { return _errorText; }
    bool errorBusy() const { return isBusyMessage(_errorText); }

    // After the first frame: a scan of the kind on show and the workshop list.
    Q_INVOKABLE void start();
    // A tap on a tab, also the chosen one: drops the selection and scans that kind.
    Q_INVOKABLE void changeConnectionType(const QString& kind);
    // A tap on a row.
    Q_INVOKABLE void selectPrinter(const QString& id);
    // Quick add of the IP text as a network printer.
    Q_INVOKABLE void addNetworkPrinterFromCombined();
    // The search button: inert while a scan runs; the selection stays.
    Q_INVOKABLE void search();
    Q_INVOKABLE void showAddDevice();
    Q_INVOKABLE void chooseTerminal();
    Q_INVOKABLE void chooseNetworkPrinter();
    // The network printer dialog's connect button.
    Q_INVOKABLE void connectNetworkPrinter();
    // The connect button of the selected printer's pane.
    Q_INVOKABLE void connectSelected();
    Q_INVOKABLE void clearAllPrinters();
    // The answer to the prompt on show: yes/no questions, the chooser and the network dialog
    // (no closes them); a tap outside answers no.
    Q_INVOKABLE void answer(bool yes);
    // The progress dialog's cancel.
    Q_INVOKABLE void cancelConnecting();
    // The error dialog's buttons.
    Q_INVOKABLE void errorOk();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void forceRelease();
    Q_INVOKABLE void openBluetoothLog();
    // The close and back buttons: ends the dialog with whether a printer is connected.
    Q_INVOKABLE void close();
    // The view closed the sheet (also when it was swiped away): nothing is shown any more.
    Q_INVOKABLE void closedByView();
    bool isViewClosed() const { return _viewClosed; }

    // The connection flow for one printer; completes when the attempt is over.
    [[nodiscard]] QCoro::Task<void> connectToPrinter(PosPrinterDevice printer);

signals:
    void hostChanged();
    void changed();
    void textsChanged();
    void promptChanged();
    void stepChanged();
    // Asks the view to close the dialog without a value (the card-terminal settings take over).
    void dismissRequested();
    void viewClosed();

private:
    // The holders; none where the process has no printer service.
    PrinterNotifier* holder() const;
    WorkshopNotifier* workshops() const;
    const PrinterState& state() const;
    bool isConnected(const PosPrinterDevice& printer) const;
    bool isOffline(const PosPrinterDevice& printer) const;
    bool shown() const;
    void setPrompt(Prompt prompt, std::optional<PosPrinterDevice> printer = std::nullopt);
    // Shows a question and waits for its answer; false when the dialog went away.
    QCoro::Task<bool> ask(Prompt prompt, std::optional<PosPrinterDevice> printer);
    void give(bool yes);
    void select(const PosPrinterDevice& printer);
    QCoro::Task<void> scan(PrinterConnectionType type);
    QCoro::Task<void> animateSteps(std::shared_ptr<bool> progressOpen);
    QCoro::Task<void> runClearAll();
    QCoro::Task<void> releaseAndRetry(PosPrinterDevice printer);

    state::ProviderContainer& _container;
    QPointer<QQuickItem> _host;
    std::unique_ptr<state::Subscription> _subscription;
    PrinterConnectionType _selectedType = PrinterConnectionType::bluetooth;
    std::optional<PosPrinterDevice> _selected;
    QString _ipText;
    QString _portText = QStringLiteral("9100");
    Prompt _prompt = NoPrompt;
    std::optional<PosPrinterDevice> _promptPrinter;
    std::shared_ptr<OneAnswer> _pending;
    // The attempt whose progress dialog is on show; cleared when it closes for any reason.
    std::shared_ptr<bool> _progressOpen;
    int _connectStep = 0;
    QString _errorText;
    mutable PrinterNotifier* _holder = nullptr;
    mutable bool _holderRead = false;
    bool _started = false;
    bool _gone = false;
    bool _viewClosed = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
