/*
 * Drives the printers dialog: it lists the found printers of one connection type, connects to one
 * of them, and resets printers or frees their ports. Printer state lives in the notifier behind
 * `holder()`, whose changes are passed on as `changed`, while the selection and the current prompt
 * live here. Longer work runs as detached coroutines that show a prompt and, for yes/no questions,
 * suspend in `ask` until `give` or the end of the dialog answers. The dialog can vanish during any
 * wait, so these flows hold a weak pointer to `_alive` and test it, then `shown()`, before they
 * touch members again.
 */
#include "presentation/screens/printers/printer_connect_controller.h"
#include "presentation/screens/terminals/pos_terminal_connect_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/ticket_panel_openers.h"
#include "presentation/screens/printers/bluetooth_debug_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/printing/print_wait.h"
#include "state/state_notifier.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QQuickWindow>
#include <QRegularExpression>

namespace quenla {

namespace {
const Logger kPrinterConnectDialogLog(QStringLiteral("PrinterConnectDialog"));
constexpr qint64 kDefaultPort = 9100;

QString kindIcon(PrinterConnectionType type) { return printerConnectionTypeName(type); }

// Once the printers dialog has closed and its result is delivered (a turn of the event loop
// after the close), the terminal settings open.
QCoro::Task<void> openTerminalSettingsAfter(PosTerminalConnectDialog& terminal, QPointer<QQuickItem> windowItem,
                                            QPointer<PrinterConnectController> dialog) {
    // A view that has already closed will not signal again, so waiting for it would hang. The
    // pointer is guarded because the controller may be gone by the time this runs.
    if (dialog && !dialog->isViewClosed()) co_await qCoro(dialog.data(), &PrinterConnectController::viewClosed);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await terminal.show(windowItem.data());
}
}  // namespace

namespace {
// The terminal settings sheet.
class TerminalSettings final : public PosTerminalConnectDialog {
public:
    QCoro::Task<void> show(QQuickItem* host) override {
        QCoro::Task<void> showing = showPosTerminalConnectDialog(host);
        co_await std::move(showing);
    }
};
}  // namespace

const state::Provider<PosTerminalConnectDialog> posTerminalConnectDialogProvider{
    QStringLiteral("posTerminalConnectDialogProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<PosTerminalConnectDialog> {
        return std::make_shared<TerminalSettings>();
    }};

// Shortens the long system name of a Bluetooth serial port and returns other names unchanged.
// "Standard Serial over Bluetooth link (COM5)" becomes "Bluetooth (COM5)"; without a "(COMn)" part
// it becomes "Bluetooth Serial". The long name is matched in any letter case, the port in
// capitals.
QString cleanPrinterName(const QString& name) {
    if (!name.toLower().contains(QStringLiteral("standard serial over bluetooth"))) return name;
    static const QRegularExpression comPort(QStringLiteral(R"(\(COM\d+\))"));
    const QRegularExpressionMatch match = comPort.match(name);
    return match.hasMatch() ? QStringLiteral("Bluetooth ") + match.captured(0) : QStringLiteral("Bluetooth Serial");
}

// Splits "host:port" and trims both pieces. "host" gives port 9100, "host : 9101" gives 9101, and
// "host:abc" falls back to 9100 because the port does not parse. Pieces after a second colon are
// ignored.
NetworkAddressInput parseNetworkAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.contains(u':')) return {trimmed, kDefaultPort};
    const QStringList pieces = trimmed.split(u':');
    NetworkAddressInput input{pieces.first().trimmed(), kDefaultPort};
    if (pieces.size() > 1) {
        bool ok = false;
        const qint64 port = pieces.at(1).trimmed().toLongLong(&ok);
        if (ok) input.port = port;
    }
    return input;
}

// Builds a fresh record for a printer typed in by hand. The id joins host and port, so the same
// pair gives the same id again and two ports on one host count as two printers.
PosPrinterDevice networkPrinterRecord(const QString& ip, qint64 port, NetworkPrinterOrigin origin) {
    const QString hostPort = ip + u':' + QString::number(port);
    const bool quick = origin == NetworkPrinterOrigin::quickAdd;
    PosPrinterDevice record;
    record.id = QStringLiteral("network_") + hostPort;
    record.name = translate(quick ? QStringLiteral("printer.wifiPrinterName") : QStringLiteral("printer.networkPrinterName"),
                            {{QStringLiteral("ip"), ip}});
    record.connectionType = PrinterConnectionType::network;
    // A quick-added record keeps "host:port" as its address, one from the network dialog the bare
    // host. The port field is filled in both cases.
    record.address = quick ? hostPort : ip;
    record.port = port;
    record.status = PrinterStatus::disconnected;
    record.isDefault = false;
    record.printTicket = false;
    record.useCyrillicImages = false;
    record.compactMode = false;
    record.printRunnerComment = true;
    record.printerWidthMM = 80;
    return record;
}

// Combines a found printer with the settings stored for it. Id, address, port and status stay as
// found; the name and the print settings come from the stored record. A printer with no stored
// record is returned as it was found.
PosPrinterDevice withStoredSettings(const PosPrinterDevice& found, const PrinterState& state) {
    const PosPrinterDevice* stored = state.printer(found.id);
    if (!stored && found.address) stored = state.printer(*found.address);
    if (!stored) {
        for (const PosPrinterDevice& p : state.printers) {
            // The id of one record may be the address of the other, so both are compared
            // crosswise. The test of `found.address` matters: two unset addresses compare equal,
            // and without it a printer with no address would match any stored one that has none
            // either.
            if (p.address == found.id || (found.address && (p.address == found.address || p.id == *found.address))) {
                stored = &p;
                break;
            }
        }
    }
    if (!stored) return found;
    PosPrinterDevice selection = found;
    selection.name = stored->name;
    selection.printTicket = stored->printTicket;
    selection.workShops = stored->workShops;
    selection.printerWidthMM = stored->printerWidthMM;
    selection.isDefault = stored->isDefault;
    selection.useCyrillicImages = stored->useCyrillicImages;
    selection.compactMode = stored->compactMode;
    selection.printRunnerComment = stored->printRunnerComment;
    // The stored name may be one the user gave; the system still knows the printer by this one.
    if (stored->systemName) selection.systemName = stored->systemName;
    return selection;
}

bool isBusyMessage(const QString& message) { return message.toLower().contains(QStringLiteral("busy")); }

// The notifier's error may be a translation key or finished text. A known key is translated,
// anything else is shown as it came.
QString printerErrorText(const QString& message) {
    return translator().contains(message) ? translate(message) : message;
}

PrinterConnectController::PrinterConnectController(QObject* parent) : PrinterConnectController(appContainer(), parent) {}

PrinterConnectController::PrinterConnectController(state::ProviderContainer& container, QObject* parent)
    : ShiftDialogController(parent), _container(container) {
    // Without a printer notifier there is nothing to follow, and the dialog works on the empty
    // state that `state()` returns.
    if (PrinterNotifier* h = holder())
        _subscription = std::make_unique<state::Subscription>(h->listen([this](const PrinterState&, const PrinterState&) {
            emit changed();
        }));
}

// `_alive` is set to false by hand because weak pointers to it expire only when the members are
// destroyed, after this body. A flow that resumes while the body runs therefore still finds the
// pointer valid and has to be stopped by `shown()` or by the answer "no".
PrinterConnectController::~PrinterConnectController() {
    *_alive = false;
    // Ends the notifications before the signals below, so no state change reaches an object that
    // is being destroyed.
    _subscription.reset();
    // The terminal settings waiting for this dialog to go open now.
    if (!std::exchange(_viewClosed, true)) emit viewClosed();
    // A flow waiting for an answer resumes, finds the dialog gone and ends.
    if (std::shared_ptr<OneAnswer> pending = std::exchange(_pending, nullptr)) pending->give(false);
}

// Looks the notifier up on first use and remembers the outcome, even a null one. `_holderRead`
// tells "not looked up yet" from "there is none".
PrinterNotifier* PrinterConnectController::holder() const {
    if (!_holderRead) {
        _holderRead = true;
        _holder = printerHolderIfAny(_container, kPrinterConnectDialogLog);
    }
    return _holder;
}

WorkshopNotifier* PrinterConnectController::workshops() const { return workshopHolderIfAny(_container, kPrinterConnectDialogLog); }

const PrinterState& PrinterConnectController::state() const {
    // Static, because the method returns a reference that must stay valid when there is no
    // notifier.
    static const PrinterState kEmpty;
    const PrinterNotifier* h = holder();
    return h ? h->state() : kEmpty;
}

void PrinterConnectController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit hostChanged();
}

QStringList PrinterConnectController::kinds() {
    QStringList names;
    for (PrinterConnectionType type : printerKinds()) names << printerConnectionTypeName(type);
    return names;
}

// The state names connected printers in two places, the id list and the single `connectedPrinter`;
// being in either one counts.
bool PrinterConnectController::isConnected(const PosPrinterDevice& printer) const {
    const PrinterState& s = state();
    return s.connectedPrinterIds.contains(printer.id) || (s.connectedPrinter && s.connectedPrinter->id == printer.id);
}

bool PrinterConnectController::isOffline(const PosPrinterDevice& printer) const {
    // A live connection outweighs the availability mark, so a connected printer is not shown as
    // offline even when the mark says so.
    return printer.isAvailable == false && !isConnected(printer);
}

// False once the controller is being destroyed, its view has closed or the dialog has finished. It
// reads members, so after a wait a flow must check its weak pointer first.
bool PrinterConnectController::shown() const { return *_alive && !_gone && !isFinished(); }

QVariantList PrinterConnectController::rows() const {
    QVariantList list;
    for (const PosPrinterDevice& p : state().availablePrinters) {
        if (p.connectionType != _selectedType) continue;
        // A found entry carries the name it was found under; the stored one is the user's.
        const QString name = withStoredSettings(p, state()).name;
        const QString display = cleanPrinterName(name);
        // A printer without an address is located by its id.
        const QString where = p.address.value_or(p.id);
        const bool connected = isConnected(p);
        const bool offline = isOffline(p);
        // The tooltip keeps the uncleaned name, since the row itself may show a shortened one.
        QString tooltip = name + u'\n' + where;
        if (offline) tooltip += QStringLiteral("\n\u26A0 ") + translate(QStringLiteral("printer.deviceOfflineShort"));
        // The detail stays empty when the displayed name already holds it: "Bluetooth (COM5)" at
        // "COM5" gets no second "COM5".
        list << QVariantMap{
            {QStringLiteral("id"), p.id},
            {QStringLiteral("name"), display},
            {QStringLiteral("detail"), !where.isEmpty() && !display.contains(where) ? where : QString()},
            {QStringLiteral("tooltip"), tooltip},
            {QStringLiteral("kind"), kindIcon(p.connectionType)},
            {QStringLiteral("connected"), connected},
            {QStringLiteral("offline"), offline},
            {QStringLiteral("selected"), _selected && _selected->id == p.id},
        };
    }
    return list;
}

bool PrinterConnectController::showEmpty() const { return state().availablePrinters.isEmpty() && !state().isScanning; }

// Empty with no connection. A single one shows the printer's name, or a general text if the state
// has a count but no `connectedPrinter`. From two on it shows the number, which is also passed to
// `translate` as its count.
QString PrinterConnectController::connectedLine() const {
    const PrinterState& s = state();
    const int count = s.connectedCount();
    if (count <= 0) return {};
    if (count == 1) return s.connectedPrinter ? s.connectedPrinter->name : translate(QStringLiteral("printer.connected"));
    return translate(QStringLiteral("printer.printersConnected"), {{QStringLiteral("count"), QString::number(count)}}, count);
}

QString PrinterConnectController::selectedAddress() const {
    if (!_selected) return {};
    return _selected->address.value_or(_selected->id);
}

void PrinterConnectController::setIpText(const QString& text) {
    // Unchanged text ends here without a signal, so a field that writes its value back does not
    // set off another round.
    if (_ipText == text) return;
    _ipText = text;
    emit textsChanged();
}

void PrinterConnectController::setPortText(const QString& text) {
    if (_portText == text) return;
    _portText = text;
    emit textsChanged();
}

QString PrinterConnectController::promptKind() const {
    return _promptPrinter ? printerConnectionTypeName(_promptPrinter->connectionType) : QString();
}

QString PrinterConnectController::offlineNoteKey() const {
    return _promptPrinter && _promptPrinter->connectionType == PrinterConnectionType::network
               ? QStringLiteral("printer.deviceOfflineNetwork")
               : QStringLiteral("printer.deviceOffline");
}

QStringList PrinterConnectController::stepKeys() const {
    // The printer being connected decides the wording, since it need not be the selected one; the
    // chosen type is used when the prompt has no printer.
    const PrinterConnectionType type = _promptPrinter ? _promptPrinter->connectionType : _selectedType;
    switch (type) {
    case PrinterConnectionType::bluetooth:
        return {QStringLiteral("printer.stepFindingDevice"), QStringLiteral("printer.stepEstablishingConnection"),
                QStringLiteral("printer.stepVerifying")};
    case PrinterConnectionType::network:
        return {QStringLiteral("printer.stepConnectingNetwork"), QStringLiteral("printer.stepOpeningPort"),
                QStringLiteral("printer.stepVerifying")};
    case PrinterConnectionType::usb:
        break;
    }
    return {QStringLiteral("printer.stepDetectingUsb"), QStringLiteral("printer.stepInitializing"),
            QStringLiteral("printer.stepVerifying")};
}

// The prompt and its printer change together, so a new prompt never keeps the former one's
// printer. Code that still needs `_promptPrinter` must copy it before calling this.
void PrinterConnectController::setPrompt(Prompt prompt, std::optional<PosPrinterDevice> printer) {
    _prompt = prompt;
    _promptPrinter = std::move(printer);
    emit promptChanged();
}

// Shows a question and suspends the calling flow until it is answered. The result is false when
// the dialog is not shown, when another question replaces this one, or when the dialog goes away
// while waiting.
QCoro::Task<bool> PrinterConnectController::ask(Prompt prompt, std::optional<PosPrinterDevice> printer) {
    if (!shown()) co_return false;
    // This local share keeps the answer object alive through the wait, although `give` and the
    // closing paths take it out of `_pending`.
    std::shared_ptr<OneAnswer> answer = std::make_shared<OneAnswer>();
    // Only one question can be open, so the flow behind an older one is told "no" and can end
    // instead of waiting for good.
    if (_pending) _pending->give(false);
    _pending = answer;
    setPrompt(prompt, std::move(printer));
    // After this wait only locals are used, because the controller may already be gone.
    const bool yes = (co_await qCoro(answer.get(), &OneAnswer::given)).toBool();
    co_return yes;
}

void PrinterConnectController::give(bool yes) {
    // The pending answer is taken and the prompt cleared before the answer is given. The resumed
    // flow may open its next prompt straight away, as pairing help follows the offline warning,
    // and clearing afterwards would wipe that one.
    std::shared_ptr<OneAnswer> pending = std::exchange(_pending, nullptr);
    setPrompt(NoPrompt);
    if (pending) pending->give(yes);
}

void PrinterConnectController::select(const PosPrinterDevice& printer) {
    _selected = printer;
    emit changed();
}

// Unlike `select`, this can also clear the selection, with an empty optional.
void PrinterConnectController::replaceSelection(std::optional<PosPrinterDevice> printer) {
    _selected = std::move(printer);
    emit changed();
}

QCoro::Task<void> PrinterConnectController::scan(PrinterConnectionType type) {
    if (PrinterNotifier* h = holder()) co_await h->scanPrinters(type);
}

void PrinterConnectController::start() {
    guardEntry("PrinterConnectController.start", [&] {
        // A repeated call does nothing, so the first scan and the workshop fetch start once per
        // dialog. The two run side by side and neither waits for the other.
        if (_started) return;
        _started = true;
        startDetached(scan(_selectedType), QStringLiteral("printers dialog scan"));
        if (WorkshopNotifier* w = workshops()) startDetached(w->fetchWorkshops(), QStringLiteral("printers dialog workshops"));
    });
}

void PrinterConnectController::changeConnectionType(const QString& kind) {
    guardEntry("PrinterConnectController.changeConnectionType", [&] {
        const std::optional<PrinterConnectionType> type = printerConnectionTypeFromName(kind);
        // An unknown kind leaves the type and the selection as they were.
        if (!type) return;
        _selectedType = *type;
        // The old selection belongs to the former type and would no longer appear among the rows.
        _selected.reset();
        emit changed();
        startDetached(scan(*type), QStringLiteral("printers dialog scan"));
    });
}

void PrinterConnectController::selectPrinter(const QString& id) {
    guardEntry("PrinterConnectController.selectPrinter", [&] {
        for (const PosPrinterDevice& p : state().availablePrinters) {
            // Uses the same type filter as `rows`, so a printer that is not listed cannot be
            // picked. An id without a match keeps the current selection.
            if (p.id != id || p.connectionType != _selectedType) continue;
            select(withStoredSettings(p, state()));
            return;
        }
    });
}

// Quick add from one "host:port" field: the printer joins the list and becomes the selection, but
// no connection is started; that is left to `connectSelected`.
void PrinterConnectController::addNetworkPrinterFromCombined() {
    guardEntry("PrinterConnectController.addNetworkPrinterFromCombined", [&] {
        if (_ipText.trimmed().isEmpty()) {
            ToastNotification::warning(translate(QStringLiteral("printer.enterIpAddress")));
            return;
        }
        const NetworkAddressInput input = parseNetworkAddress(_ipText);
        const PosPrinterDevice record = networkPrinterRecord(input.ip, input.port, NetworkPrinterOrigin::quickAdd);
        if (PrinterNotifier* h = holder()) h->addPrinterToList(record);
        // A printer typed in again takes its stored name and print settings in place of the fresh
        // record's defaults.
        select(withStoredSettings(record, state()));
        setIpText(QString());
    });
}

void PrinterConnectController::search() {
    guardEntry("PrinterConnectController.search", [&] {
        // A manual search does not start a second scan beside a running one. A change of type does
        // not wait like this, because it needs results for the new type.
        if (state().isScanning) return;
        startDetached(scan(_selectedType), QStringLiteral("printers dialog search"));
    });
}

void PrinterConnectController::showAddDevice() {
    if (_prompt == NoPrompt) setPrompt(AddDevice);
}

void PrinterConnectController::chooseTerminal() {
    guardEntry("PrinterConnectController.chooseTerminal", [&] {
        if (_prompt != AddDevice) return;
        setPrompt(NoPrompt);
        // Taken before the dialog is dismissed, since the waiting task may outlive this controller
        // and its host. The guarded pointer turns null if the window goes too.
        QPointer<QQuickItem> windowItem = _host && _host->window() ? _host->window()->contentItem() : nullptr;
        PosTerminalConnectDialog& terminal = _container.read(posTerminalConnectDialogProvider);
        // The view may close during this signal or later. `openTerminalSettingsAfter` copes with
        // both, as it waits only while the view is still open.
        emit dismissRequested();
        startDetached(openTerminalSettingsAfter(terminal, windowItem, QPointer<PrinterConnectController>(this)),
                      QStringLiteral("card terminal settings"));
    });
}

void PrinterConnectController::chooseNetworkPrinter() {
    if (_prompt == AddDevice) setPrompt(NetworkPrinter);
}

void PrinterConnectController::connectNetworkPrinter() {
    guardEntry("PrinterConnectController.connectNetworkPrinter", [&] {
        if (_prompt != NetworkPrinter) return;
        const QString ip = _ipText.trimmed();
        // A blank host leaves the prompt open for another try.
        if (ip.isEmpty()) return;
        bool ok = false;
        qint64 port = _portText.trimmed().toLongLong(&ok);
        // Here the port has its own field and the host text is not split. A blank or non-numeric
        // port becomes 9100.
        if (!ok) port = kDefaultPort;
        setPrompt(NoPrompt);
        startDetached(connectToPrinter(networkPrinterRecord(ip, port, NetworkPrinterOrigin::networkDialog)),
                      QStringLiteral("printer connection"));
    });
}

void PrinterConnectController::connectSelected() {
    guardEntry("PrinterConnectController.connectSelected", [&] {
        if (!_selected || _prompt != NoPrompt) return;
        // The flow receives its own copy, so a later change of selection does not alter the
        // printer being connected.
        startDetached(connectToPrinter(*_selected), QStringLiteral("printer connection"));
    });
}

void PrinterConnectController::clearAllPrinters() {
    guardEntry("PrinterConnectController.clearAllPrinters", [&] {
        if (_prompt != NoPrompt) return;
        startDetached(runClearAll(), QStringLiteral("reset all printers"));
    });
}

void PrinterConnectController::answer(bool yes) {
    guardEntry("PrinterConnectController.answer", [&] {
        // The first three prompts have a flow waiting in `ask` and must be answered through
        // `give`. The next three have none, so they just close whatever the answer. While work is
        // in progress an answer has no effect.
        switch (_prompt) {
        case OfflineWarning:
        case PairingHelp:
        case ConfirmReset: give(yes); break;
        case AddDevice:
        case NetworkPrinter:
        case ConnectError: setPrompt(NoPrompt); break;
        case NoPrompt:
        case Connecting:
        case ReleasingPorts:
        case Resetting: break;
        }
    });
}

// Closes the progress prompt without interrupting the attempt itself. The cleared flag stops the
// step animation and tells `connectToPrinter`, once its attempt returns, that the user gave up.
void PrinterConnectController::cancelConnecting() {
    if (_prompt != Connecting || !_progressOpen) return;
    *std::exchange(_progressOpen, nullptr) = false;
    setPrompt(NoPrompt);
}

void PrinterConnectController::errorOk() {
    if (_prompt == ConnectError) setPrompt(NoPrompt);
}

void PrinterConnectController::retry() {
    guardEntry("PrinterConnectController.retry", [&] {
        if (_prompt != ConnectError || !_promptPrinter) return;
        // Copied first, because `setPrompt` overwrites `_promptPrinter`.
        const PosPrinterDevice printer = *_promptPrinter;
        setPrompt(NoPrompt);
        startDetached(connectToPrinter(printer), QStringLiteral("printer connection"));
    });
}

void PrinterConnectController::forceRelease() {
    guardEntry("PrinterConnectController.forceRelease", [&] {
        // Ports are released only after an error that counts as busy; other errors can just be
        // retried.
        if (_prompt != ConnectError || !_promptPrinter || !errorBusy()) return;
        const PosPrinterDevice printer = *_promptPrinter;
        setPrompt(NoPrompt);
        startDetached(releaseAndRetry(printer), QStringLiteral("printer port release"));
    });
}

void PrinterConnectController::openBluetoothLog() {
    guardEntry("PrinterConnectController.openBluetoothLog", [&] {
        if (_host) startDetached(showBluetoothDebugDialog(_host), QStringLiteral("Bluetooth log"));
    });
}

// The result tells whether a printer is connected now, not whether this dialog made the
// connection.
void PrinterConnectController::close() { finish(state().isConnected()); }

void PrinterConnectController::closedByView() {
    // Runs once, so `viewClosed` is not emitted a second time here or in the destructor.
    if (_viewClosed) return;
    _viewClosed = true;
    // Set before the signal and the answer, so a flow that resumes from either one finds `shown()`
    // false and ends.
    _gone = true;
    emit viewClosed();
    if (std::shared_ptr<OneAnswer> pending = std::exchange(_pending, nullptr)) pending->give(false);
}

// Asks what has to be asked, shows progress, connects, and ends in a selection or an error prompt.
// The printer is taken by value because the coroutine outlives the caller's variable.
QCoro::Task<void> PrinterConnectController::connectToPrinter(PosPrinterDevice printer) {
    const std::weak_ptr<bool> alive = _alive;
    PrinterNotifier* h = holder();
    if (!h || !shown()) co_return;
    // The questions come one after the other: a Bluetooth printer marked unavailable gets the
    // offline warning and then the pairing help, and a "no" to either ends the flow before
    // anything is connected.
    if (printer.isAvailable == false) {
        const bool yes = co_await ask(OfflineWarning, printer);
        if (alive.expired() || !yes || !shown()) co_return;
    }
    if (printer.connectionType == PrinterConnectionType::bluetooth) {
        const bool yes = co_await ask(PairingHelp, printer);
        if (alive.expired() || !yes || !shown()) co_return;
    }
    // Each attempt has its own flag, shared with its animation and with `_progressOpen` for
    // cancelling. A new attempt after a cancel thus cannot revive the old one.
    std::shared_ptr<bool> progressOpen = std::make_shared<bool>(true);
    _progressOpen = progressOpen;
    _connectStep = 0;
    emit stepChanged();
    setPrompt(Connecting, printer);
    startDetached(animateSteps(progressOpen), QStringLiteral("printer connection steps"));

    const bool connected = co_await h->connect(printer);
    // If the dialog closed during the attempt, the flow stops here and a connection that came up
    // is kept, unlike after a cancel.
    if (alive.expired() || !shown()) co_return;

    if (*progressOpen) {
        *progressOpen = false;
        // After a cancel and a new start the member may belong to another attempt, whose flag must
        // stay in place.
        if (_progressOpen == progressOpen) _progressOpen.reset();
        setPrompt(NoPrompt);
        if (connected) {
            // The copy passed in still carries the status from before the attempt, so it is
            // updated before it becomes the selection.
            PosPrinterDevice selection = printer;
            selection.status = PrinterStatus::connected;
            select(selection);
            ToastNotification::success(translate(QStringLiteral("printer.connected")) + QStringLiteral(": ") + printer.name,
                                       QStringLiteral("check_circle"));
        } else {
            const std::optional<QString> error = h->state().error;
            // An absent or empty error falls back to the general failure text, so the prompt is
            // not left blank.
            _errorText = error && !error->isEmpty() ? printerErrorText(*error)
                                                    : translate(QStringLiteral("printer.connectionFailed"));
            // The printer goes with the prompt because `retry` and `forceRelease` take it from
            // there.
            setPrompt(ConnectError, printer);
        }
        co_return;
    }
    // Cancelled by the user: a connection that came up anyway is taken down again.
    if (connected) co_await h->disconnectPrinter(printer.id);
}

// Moves the step display on by time, not by real progress: one step per kStepMs up to kStepCount,
// where it rests until the attempt ends.
QCoro::Task<void> PrinterConnectController::animateSteps(std::shared_ptr<bool> progressOpen) {
    const std::weak_ptr<bool> alive = _alive;
    for (int step = 1; step <= kStepCount; ++step) {
        co_await pauseFor(kStepMs);
        // The weak pointer is tested before any member is touched. The flag belongs to this
        // attempt, so an animation left from an earlier one ends here and does not move a newer
        // one's steps.
        if (alive.expired() || !*progressOpen) co_return;
        _connectStep = step;
        emit stepChanged();
    }
}

// Asks for confirmation, resets all printers and reports the outcome. The selection is cleared on
// success only.
QCoro::Task<void> PrinterConnectController::runClearAll() {
    const std::weak_ptr<bool> alive = _alive;
    PrinterNotifier* h = holder();
    if (!h) co_return;
    const bool yes = co_await ask(ConfirmReset, std::nullopt);
    if (alive.expired() || !yes || !shown()) co_return;
    setPrompt(Resetting);
    bool failed = false;
    // A failure is logged and remembered here, so the code below can take the Resetting prompt
    // down on both paths.
    try {
        co_await h->clearAllPrinters();
    } catch (const std::exception& e) {
        kPrinterConnectDialogLog.error(QStringLiteral("Reset of all printers failed: %1").arg(QString::fromUtf8(e.what())));
        failed = true;
    }
    // If the dialog went away meanwhile the reset still stands, but neither outcome is announced.
    if (alive.expired() || !shown()) co_return;
    setPrompt(NoPrompt);
    if (failed) {
        ToastNotification::error(translate(QStringLiteral("printer.resetFailed")));
        co_return;
    }
    _selected.reset();
    emit changed();
    ToastNotification::success(translate(QStringLiteral("printer.allPrintersReset")), QStringLiteral("check_circle"));
}

// Frees the ports and then tries the same printer again. No prompt is shown during the two pauses,
// and the dialog is checked after each wait, since the user may close it in between.
QCoro::Task<void> PrinterConnectController::releaseAndRetry(PosPrinterDevice printer) {
    const std::weak_ptr<bool> alive = _alive;
    PrinterNotifier* h = holder();
    if (!h) co_return;
    co_await pauseFor(kReleaseDelayMs);
    if (alive.expired() || !shown()) co_return;
    setPrompt(ReleasingPorts, printer);
    co_await h->forceReleaseAllPorts();
    if (alive.expired() || !shown()) co_return;
    setPrompt(NoPrompt);
    ToastNotification::success(translate(QStringLiteral("printer.portsReleased")), QStringLiteral("check_circle"));
    co_await pauseFor(kRetryAfterReleaseMs);
    if (alive.expired() || !shown()) co_return;
    // This runs the full connection flow, so a Bluetooth printer brings up the pairing help again
    // and a new failure ends in the error prompt as before.
    co_await connectToPrinter(printer);
}

QCoro::Task<std::optional<bool>> showPrinterConnectDialog(QQuickItem* host) {
    const std::function<void(ShiftDialogController&)> prepare = [host](ShiftDialogController& c) {
        // The controller gets the caller's host so that the Bluetooth log and the terminal
        // settings can open over the same window.
        if (auto* controller = qobject_cast<PrinterConnectController*>(&c)) controller->setHost(host);
    };
    const QString file = QStringLiteral("PrinterConnectDialog.qml");
    const std::optional<bool> result = co_await showShiftDialog(host, file, prepare);
    co_return result;
}

namespace {

class PrinterConnectSheet final : public PrinterConnectOpener {
public:
    QCoro::Task<std::optional<bool>> show(QQuickItem* host) override { return showPrinterConnectDialog(host); }
};

}  // namespace

// Callers get the opener interface and need not know the dialog's own class.
std::shared_ptr<PrinterConnectOpener> makePrinterConnectOpener() { return std::make_shared<PrinterConnectSheet>(); }

}  // namespace quenla
