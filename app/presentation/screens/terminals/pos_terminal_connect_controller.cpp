/*
 * Runs the dialog in which staff find, add, test and connect card terminals and start reports,
 * refunds and voids by hand. bind has to supply the notifier and the service first; calls from the
 * view then start coroutines that await one of the two and report through the log, toasts and
 * change signals. The coroutines keep a QPointer to the controller, because the dialog can be
 * destroyed while a terminal is still answering. Questions to the user go through ask and
 * answerPrompt, which share one pending answer, so a single prompt is open at a time. The
 * notifier's state is the source for the list and the connection, while the selection is a copy
 * held here.
 */
#include "presentation/screens/terminals/pos_terminal_connect_controller.h"

#include "core/di/service_locator.h"
#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "data/models/card_redaction.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/widgets/auth/pin_confirmation_dialog.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/terminals/terminal_amount.h"

#include <QClipboard>
#include <QCoroSignal>
#include <QGuiApplication>
#include <QHostAddress>
#include <QMetaEnum>
#include <QQuickItem>
#include <QRegularExpression>

#include <cmath>

namespace quenla {

namespace {
const Logger kPosTerminalConnectDialogLog(QStringLiteral("PosTerminalConnectDialog"));
constexpr int kConnectLogCopiedMs = 1000;
// The order matters: kindLabels lists the names in it and chooseKind maps the picked index back
// through the same array, so the two stay in step only while both use it.
constexpr PosTerminalProvider kKinds[] = {PosTerminalProvider::privatbank, PosTerminalProvider::abank,
                                          PosTerminalProvider::pumb, PosTerminalProvider::ssi};

QString connectLogRule() { return QString(34, QChar(0x2501)); }

// A missing part leaves its side empty and the colon stays: a device with host "pos1" and no port
// reads "pos1:".
QString hostPort(const PosTerminalDevice& d) {
    return d.host.value_or(QString()) + u':' + (d.port ? QString::number(*d.port) : QString());
}

// The word for the log only; the user sees the text behind ssiReason. A failure without a kind and
// a kind not listed here share the last word.
QString failureName(std::optional<SsiFailure> kind) {
    if (!kind) return QStringLiteral("drugoe");
    switch (*kind) {
    case SsiFailure::noAnswer: return QStringLiteral("adresNeOtvechaet");
    case SsiFailure::portClosed: return QStringLiteral("portZakryt");
    case SsiFailure::silent: return QStringLiteral("molchit");
    case SsiFailure::cutOff: return QStringLiteral("oborvano");
    default: return QStringLiteral("drugoe");
    }
}

QString ssiReason(std::optional<SsiFailure> kind) {
    // An unlisted kind breaks out of the switch and meets the absent one at the common return
    // below, so a key always comes back.
    if (kind) switch (*kind) {
        case SsiFailure::noAnswer: return QStringLiteral("posTerminal.ssiAdresNeOtvechaet");
        case SsiFailure::portClosed: return QStringLiteral("posTerminal.ssiPortZakryt");
        case SsiFailure::silent: return QStringLiteral("posTerminal.ssiMolchit");
        case SsiFailure::cutOff: return QStringLiteral("posTerminal.ssiOborvano");
        default: break;
        }
    return QStringLiteral("posTerminal.terminalSilent");
}

// 150 is written 150.0.
QString amountText(double amount) {
    // Fifteen significant digits hide the binary rounding of a double, so 0.1 prints as 0.1. A
    // whole number comes out without a point and gets ".0" added; exponent form is left as it is,
    // since ".0" after an exponent would not be a number.
    QString text = QString::number(amount, 'g', 15);
    if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}

// Checks the length of the whole name, then each dot-separated label. An empty label, as in
// "pos..local" or after a trailing dot, fails the pattern and refuses the name.
bool isHostName(const QString& text) {
    // One character, or up to 1 + 61 + 1 = 63 with a letter or digit at both ends, so a hyphen can
    // stand only inside a label. Being static, the pattern is built once, on the first call.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    if (text.isEmpty() || text.size() > 253) return false;
    const QStringList labels = text.split(u'.');
    // All-digit dotted text is meant as an IPv4 address.
    bool allDigits = true;
    for (const QString& l : labels) {
        if (!label.match(l).hasMatch()) return false;
        for (QChar ch : l)
            if (!ch.isDigit()) allDigits = false;
    }
    // "1.2.3" passes the label test yet is refused here, so a mistyped IPv4 address is not taken
    // for a host name. One letter anywhere, as in "pos1.2", is enough to accept it.
    return !allDigits;
}
}  // namespace

QString kindLabel(PosTerminalProvider kind) {
    switch (kind) {
    case PosTerminalProvider::privatbank: return QStringLiteral("Privatbank");
    case PosTerminalProvider::abank: return QStringLiteral("A-Bank");
    case PosTerminalProvider::pumb: return QStringLiteral("PUMB");
    case PosTerminalProvider::ssi: return QStringLiteral("SSI");
    }
    // Reached only by a value outside the enumerators, which gets an empty label.
    return {};
}

int defaultPort(PosTerminalProvider kind) {
    switch (kind) {
    case PosTerminalProvider::abank: return 2050;
    case PosTerminalProvider::ssi: return 3000;
    default: return 2000;
    }
}

// Keeps a port the user chose and replaces one that looks like a preset. "2000" with ssi becomes
// "3000", and so does empty text, while "8080" is returned untouched.
QString portAfterKindChange(const QString& portText, PosTerminalProvider kind) {
    bool whole = false;
    const int port = portText.trimmed().toInt(&whole);
    if (!whole || port == 2000 || port == 3000) return QString::number(defaultPort(kind));
    return portText;
}

// An empty refusalKey in the result means the address was accepted. The checks run in the order
// host present, port range, host form, and the first failure decides the key; runTest relies on
// the empty host having a key of its own.
TypedAddress readTypedAddress(const QString& address, const QString& port) {
    TypedAddress typed;
    typed.host = address.trimmed();
    if (typed.host.isEmpty()) {
        typed.refusalKey = QStringLiteral("posTerminal.enterIp");
        return typed;
    }
    bool whole = false;
    // Parsed as 64 bits so that a number such as 3000000000 still counts as a number and is
    // refused by the range check. Text that is not a whole number is not refused: typed.port then
    // keeps the value TypedAddress starts with.
    const qlonglong number = port.trimmed().toLongLong(&whole);
    if (whole) {
        if (number < 1 || number > 65535) {
            typed.refusalKey = QStringLiteral("posTerminal.invalidAddress");
            return typed;
        }
        typed.port = int(number);
    }
    QHostAddress ip;
    // Three dots are demanded as well, because QHostAddress can also read shortened forms with
    // fewer parts. Text that fails here gets a second chance as a host name; an IPv6 address fails
    // both, since a colon fits no label.
    const bool ipv4 = ip.setAddress(typed.host) && ip.protocol() == QAbstractSocket::IPv4Protocol &&
                      typed.host.count(u'.') == 3;
    if (!ipv4 && !isHostName(typed.host)) typed.refusalKey = QStringLiteral("posTerminal.invalidAddress");
    return typed;
}

// Accepts a comma as the decimal separator and goes through whole hundredths: a count of 1250 is
// returned as 12.5. Nothing is returned when terminalKopecks rejects the text, and runRefund then
// stops before asking for a PIN.
std::optional<double> readRefundAmount(const QString& text) {
    QString t = text;
    t.replace(u',', u'.');
    const std::optional<qint64> kopecks = terminalKopecks(t);
    if (!kopecks) return std::nullopt;
    return double(*kopecks) / 100.0;
}

PosTerminalConnectController::PosTerminalConnectController(QObject* parent) : ShiftDialogController(parent) {}

// The QObject base cuts connections only after this class's members are gone. Cutting them here
// keeps a late service signal from reaching a handler whose log and other members no longer exist.
PosTerminalConnectController::~PosTerminalConnectController() {
    QObject::disconnect(_messages);
    QObject::disconnect(_statuses);
}

// Keeps plain pointers to the notifier and the service without owning them, so both must outlive
// the controller. Call it once per controller: the connection handles are overwritten, not cut, by
// another call. The final changed makes the view read the state that is now reachable.
void PosTerminalConnectController::bind(PosTerminalNotifier& holder, PosTerminalService& service, PinCheck confirmPin,
                                        std::function<QString()> staffName) {
    _holder = &holder;
    _service = &service;
    _confirmPin = std::move(confirmPin);
    _staffName = std::move(staffName);
    // The old and new states are ignored on purpose of the signal alone: the getters read the
    // notifier's current state when the view asks again.
    _stateSub = holder.listen([this](const PosTerminalState&, const PosTerminalState&) { emit changed(); });
    _messages = connect(&service, &PosTerminalService::messages, this, [this](const PosTerminalMessage& m) {
        guardEntry("PosTerminalConnectDialog.message", [&] {
            addLog(QStringLiteral("📨 Response: ") + m.method);
            // The data goes through cardSafeText before it enters the log, because the log is
            // shown on screen and copyLogs can put it on the clipboard.
            addLog(QStringLiteral("   Data: ") + cardSafeText(m.data));
        });
    });
    _statuses = connect(&service, &PosTerminalService::connectionStatus, this, [this](const PosTerminalConnectionStatus& s) {
        guardEntry("PosTerminalConnectDialog.status", [&] {
            if (s.isConnected) {
                addLog(QStringLiteral("🔗 TCP Socket: Connected to ") + s.deviceId);
                addLog(QStringLiteral("   ✅ Keep-alive: Active (ping every 5s)"));
                addLog(QStringLiteral("   ✅ Auto-reconnect: Enabled"));
            } else {
                addLog(QStringLiteral("🔌 TCP Socket: Disconnected from ") + s.deviceId);
                if (s.reason) addLog(QStringLiteral("   Reason: ") + *s.reason);
            }
        });
    });
    emit changed();
}

// Needs a bound notifier: the callers in this class test _holder first. Terminals are matched by
// id, so a device whose name or status has changed since it was selected still counts as the same
// one.
bool PosTerminalConnectController::isConnected(const PosTerminalDevice& terminal) const {
    const auto& connected = _holder->state().connectedTerminal;
    return connected && connected->id == terminal.id;
}

// The rows follow the order of the notifier's list, and selectTerminal and removeTerminal take an
// index into that same list. Before bind the result is empty.
QVariantList PosTerminalConnectController::terminals() const {
    QVariantList rows;
    if (!_holder) return rows;
    for (const PosTerminalDevice& d : _holder->state().terminals)
        rows.append(QVariantMap{{QStringLiteral("id"), d.id},
                                {QStringLiteral("name"), d.name},
                                {QStringLiteral("address"), d.displayAddress()},
                                {QStringLiteral("connected"), isConnected(d)},
                                {QStringLiteral("selected"), _selected && _selected->id == d.id}});
    return rows;
}

bool PosTerminalConnectController::isScanning() const { return _holder && _holder->state().isScanning; }

// An empty map stands for no selection as well as for a controller not yet bound.
QVariantMap PosTerminalConnectController::selected() const {
    if (!_selected || !_holder) return {};
    return {{QStringLiteral("name"), _selected->name},
            {QStringLiteral("provider"), kindLabel(_selected->provider)},
            {QStringLiteral("address"), _selected->displayAddress()},
            {QStringLiteral("terminalId"), _selected->terminalId.value_or(QString())},
            {QStringLiteral("connected"), isConnected(*_selected)},
            {QStringLiteral("ssi"), _selected->provider == PosTerminalProvider::ssi}};
}

// A connection attempt in progress wins over everything else. After that the reports are offered
// only when the selected terminal is the connected one: with one terminal connected and another
// selected, the panel shows Connect.
int PosTerminalConnectController::panelActions() const {
    if (!_holder) return Connect;
    if (_holder->state().isConnecting) return Busy;
    return _selected && isConnected(*_selected) ? Reports : Connect;
}

QStringList PosTerminalConnectController::kindLabels() const {
    QStringList labels;
    for (PosTerminalProvider k : kKinds) labels.append(kindLabel(k));
    return labels;
}

// Once the dialog is no longer shown, lines are dropped here, so the coroutines can log after an
// await without testing shown() themselves. They still have to test that the controller exists.
void PosTerminalConnectController::addLog(const QString& text) {
    if (!shown()) return;
    const QString time = appClock().now().toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    // Each entry carries the local time to the millisecond. The loop after it drops the oldest
    // entries, which bounds the log at kMaxLogs however long the dialog stays open.
    _logs.append(u'[' + time + QStringLiteral("] ") + text);
    while (_logs.size() > kMaxLogs) _logs.removeFirst();
    emit logsChanged();
}

// The detail is appended only to a failure, as "text: detail"; on success it is ignored. Nothing
// appears once the dialog is gone.
void PosTerminalConnectController::notify(bool ok, const QString& detail) {
    if (!shown()) return;
    QString text = translate(ok ? QStringLiteral("posTerminal.operationDone") : QStringLiteral("posTerminal.operationFailed"));
    if (!ok && !detail.isEmpty()) text += QStringLiteral(": ") + detail;
    ToastNotification::show(text, ok ? ToastType::success : ToastType::error);
}

// Does nothing until bind has run. The header lines are written before the two tasks start;
// neither task waits for the other, so their later log lines can mix.
void PosTerminalConnectController::opened() {
    guardEntry("PosTerminalConnectDialog.opened", [&] {
        if (!_holder) return;
        addLog(connectLogRule());
        for (const char* line : {"🔍 STARTING TERMINAL SEARCH"}) addLog(QString::fromUtf8(line));
        addLog(connectLogRule());
        for (const char* line : {"   Protocol: TCP Socket", "   Standard Port: 2000", "   Scanning: Local network subnet",
                                 "   Works with: PrivatBank, A-Bank, PUMB", "   SSI: port 3000, Wi-Fi gateway first"})
            addLog(QString::fromUtf8(line));
        addLog(connectLogRule());
        startDetached(runNetworkInfo(), QStringLiteral("terminal network information"));
        startDetached(_holder->searchTerminals(), QStringLiteral("terminal search"));
    });
}

// The order matters. The service signals and the state subscription go first, so nothing reports
// into a closing dialog; finish then ends the dialog, and only after that is an open prompt
// cancelled. The pending answer is taken out of _promptAnswer before it is given, so the waiting
// ask no longer recognises it as current and leaves the prompt fields alone.
void PosTerminalConnectController::close() {
    QObject::disconnect(_messages);
    QObject::disconnect(_statuses);
    _stateSub = {};
    finish(false);
    // A prompt still waiting ends as cancelled; its flow sees the sheet gone.
    if (std::shared_ptr<OneAnswer> pending = std::exchange(_promptAnswer, nullptr)) pending->give(QVariant());
}

// Equal text returns early, so a field that writes back the value it was just given does not set
// off another formChanged.
void PosTerminalConnectController::setAddressText(const QString& text) {
    if (_addressText == text) return;
    _addressText = text;
    emit formChanged();
}

void PosTerminalConnectController::setPortText(const QString& text) {
    if (_portText == text) return;
    _portText = text;
    emit formChanged();
}

// An index outside kKinds is ignored. The port is adjusted together with the kind, and one
// formChanged announces both.
void PosTerminalConnectController::chooseKind(int index) {
    if (index < 0 || index >= int(std::size(kKinds))) return;
    _kind = kKinds[index];
    _portText = portAfterKindChange(_portText, _kind);
    emit formChanged();
}

// Stores a copy of the device rather than its index, so the selection survives a search that
// reorders or replaces the list.
void PosTerminalConnectController::selectTerminal(int index) {
    if (!_holder || index < 0 || index >= _holder->state().terminals.size()) return;
    const PosTerminalDevice terminal = _holder->state().terminals[index];
    addLog(QStringLiteral("📱 Selected: ") + terminal.name + QStringLiteral(" (") + terminal.displayAddress() + u')');
    _selected = terminal;
    emit changed();
}

void PosTerminalConnectController::removeTerminal(int index) {
    guardEntry("PosTerminalConnectDialog.remove", [&] {
        if (!_holder || index < 0 || index >= _holder->state().terminals.size()) return;
        // The device is handed over by value. The index is valid only now, as the list may change
        // while the confirmation is open.
        startDetached(runRemove(_holder->state().terminals[index]), QStringLiteral("removing a terminal"));
    });
}

void PosTerminalConnectController::searchTerminals() {
    guardEntry("PosTerminalConnectDialog.search", [&] {
        if (_holder) startDetached(_holder->searchTerminals(), QStringLiteral("terminal search"));
    });
}

// Like the other entry points below, this only starts a coroutine and returns at once; the outcome
// arrives later in the log. A view must not expect a result when the call comes back.
void PosTerminalConnectController::showNetworkInfo() {
    guardEntry("PosTerminalConnectDialog.network", [&] { startDetached(runNetworkInfo(), QStringLiteral("network information")); });
}
void PosTerminalConnectController::scanMultiplePorts() {
    guardEntry("PosTerminalConnectDialog.scan", [&] { startDetached(runScan(), QStringLiteral("multi-port scan")); });
}
void PosTerminalConnectController::clearAllTerminals() {
    guardEntry("PosTerminalConnectDialog.clear", [&] { startDetached(runClearAll(), QStringLiteral("clearing terminals")); });
}
void PosTerminalConnectController::testManualConnection() {
    guardEntry("PosTerminalConnectDialog.test", [&] { startDetached(runTest(), QStringLiteral("address test")); });
}
void PosTerminalConnectController::connectSelected() {
    guardEntry("PosTerminalConnectDialog.connect", [&] { startDetached(runConnect(), QStringLiteral("terminal connect")); });
}
void PosTerminalConnectController::disconnectTerminal() {
    guardEntry("PosTerminalConnectDialog.disconnect", [&] { startDetached(runDisconnect(), QStringLiteral("terminal disconnect")); });
}
void PosTerminalConnectController::pingTerminal() {
    guardEntry("PosTerminalConnectDialog.ping", [&] { startDetached(runPing(), QStringLiteral("terminal ping")); });
}
void PosTerminalConnectController::xReport() {
    guardEntry("PosTerminalConnectDialog.xReport", [&] { startDetached(runXReport(), QStringLiteral("X report")); });
}
void PosTerminalConnectController::totalReport() {
    guardEntry("PosTerminalConnectDialog.totalReport", [&] { startDetached(runTotalReport(), QStringLiteral("total report")); });
}
void PosTerminalConnectController::refundToCard() {
    guardEntry("PosTerminalConnectDialog.refund", [&] { startDetached(runRefund(), QStringLiteral("manual refund")); });
}
void PosTerminalConnectController::voidPayment() {
    guardEntry("PosTerminalConnectDialog.void", [&] { startDetached(runVoid(), QStringLiteral("manual void")); });
}

// Checks the typed address, then looks for a duplicate, and only then builds and adds the device.
// A refused address leaves the form as typed so it can be corrected; after an addition the address
// is cleared for the next one.
void PosTerminalConnectController::addManualTerminal() {
    guardEntry("PosTerminalConnectDialog.add", [&] {
        if (!_holder) return;
        const TypedAddress typed = readTypedAddress(_addressText, _portText);
        if (!typed.refusalKey.isEmpty()) {
            ToastNotification::show(translate(typed.refusalKey), ToastType::warning);
            return;
        }
        for (const PosTerminalDevice& d : _holder->state().terminals) {
            // Only host and port are compared. The same address entered under another kind is
            // therefore a duplicate, and the terminal already in the list becomes the selection
            // instead.
            if (d.host == typed.host && d.port == typed.port) {
                addLog(QStringLiteral("⚠️ Terminal already exists: ") + typed.host + u':' + QString::number(typed.port));
                _selected = d;
                emit changed();
                ToastNotification::show(translate(QStringLiteral("posTerminal.terminalExists")), ToastType::warning);
                return;
            }
        }
        addLog(QStringLiteral("➕ Adding terminal: ") + typed.host + u':' + QString::number(typed.port) + QStringLiteral(" (") +
               kindLabel(_kind) + u')');
        PosTerminalDevice terminal;
        // The id is put together from kind, host and port. It is what the selected and connected
        // marks are matched by, so changing its form would affect how a terminal added here is
        // recognised.
        terminal.id = wireName(_kind) + u'_' + typed.host + u':' + QString::number(typed.port);
        terminal.name = kindLabel(_kind) + QStringLiteral(" Terminal (") + typed.host + u')';
        terminal.provider = _kind;
        terminal.connectionType = PosTerminalConnectionType::network;
        terminal.status = PosTerminalStatus::disconnected;
        terminal.host = typed.host;
        terminal.port = typed.port;
        startDetached(_holder->addTerminal(terminal), QStringLiteral("adding a terminal"));
        // The selection does not wait for the addition started above, so the panel shows the new
        // terminal at once.
        _selected = terminal;
        _addressText.clear();
        _portText = QStringLiteral("2000");
        emit formChanged();
        emit changed();
    });
}

QCoro::Task<void> PosTerminalConnectController::runNetworkInfo() {
    if (!_service) co_return;
    // The controller can be destroyed while the service is reading, so the pointer is tested after
    // the await before the log is touched.
    QPointer<PosTerminalConnectController> self(this);
    QCoro::Task<QVariantMap> reading = _service->getNetworkInfo();
    const QVariantMap info = co_await std::move(reading);
    if (!self) co_return;
    addLog(connectLogRule());
    addLog(QStringLiteral("📡 NETWORK INFO"));
    addLog(connectLogRule());
    const QVariant subnet = info.value(QStringLiteral("detectedSubnet"));
    // A missing key gives an invalid QVariant and a key without a value a null one; both are
    // written as "Unknown".
    addLog(QStringLiteral("   Detected subnet: ") + (subnet.isNull() || !subnet.isValid() ? QStringLiteral("Unknown") : subnet.toString()));
    for (const QVariant& entry : info.value(QStringLiteral("interfaces")).toList()) {
        const QVariantMap nic = entry.toMap();
        const QVariantList addresses = nic.value(QStringLiteral("addresses")).toList();
        // Interfaces without an address are left out, so their names do not appear either.
        if (addresses.isEmpty()) continue;
        const QVariant name = nic.value(QStringLiteral("name"));
        addLog(QStringLiteral("   Interface: ") + (name.isValid() && !name.isNull() ? name.toString() : QStringLiteral("Unknown")));
        for (const QVariant& a : addresses) addLog(QStringLiteral("      IP: ") + a.toString());
    }
    addLog(connectLogRule());
}

// Tests the address in the form without adding it. An SSI terminal gets one check over a temporary
// device; the other kinds get two steps, first whether the port opens and then whether the device
// behind it speaks the protocol, so the log can tell a closed port from a wrong device.
QCoro::Task<void> PosTerminalConnectController::runTest() {
    if (!_service) co_return;
    QPointer<PosTerminalConnectController> self(this);
    const TypedAddress typed = readTypedAddress(_addressText, _portText);
    // A missing address is only noted in the log, whereas a malformed one brings up a toast.
    if (typed.refusalKey == QStringLiteral("posTerminal.enterIp")) {
        addLog(QStringLiteral("❌ Please enter an IP address first"));
        co_return;
    }
    if (!typed.refusalKey.isEmpty()) {
        ToastNotification::show(translate(typed.refusalKey), ToastType::warning);
        co_return;
    }
    const QString where = typed.host + u':' + QString::number(typed.port);
    // A local copy of the pointer, because the probe has to be disconnected after an await, when
    // the controller and its members may already be gone.
    PosTerminalService* service = _service;
    if (_kind == PosTerminalProvider::ssi) {
        // This device exists only for the check. It is never passed to the notifier, so the list
        // and the selection stay as they are.
        PosTerminalDevice probe;
        probe.id = QStringLiteral("proba_ssi_") + where;
        probe.name = QStringLiteral("SSI (") + typed.host + u')';
        probe.provider = PosTerminalProvider::ssi;
        probe.connectionType = PosTerminalConnectionType::network;
        probe.status = PosTerminalStatus::disconnected;
        probe.host = typed.host;
        probe.port = typed.port;
        addLog(QStringLiteral("🔍 SSI PingDevice → ") + where);
        QCoro::Task<SsiCheck> checking = service->checkSsi(probe);
        const SsiCheck result = co_await std::move(checking);
        // The probe's link is closed again whatever became of the sheet.
        QCoro::Task<void> closing = service->disconnect(probe);
        co_await std::move(closing);
        if (!self) co_return;
        if (result.ok)
            addLog(QStringLiteral("✅ SSI terminal responds"));
        else
            addLog(QStringLiteral("❌ SSI ") + failureName(result.kind) + QStringLiteral(": ") + result.text.value_or(QString()));
        // The log lines above look after themselves, but a toast would appear even without the
        // dialog, so it needs its own test.
        if (!shown()) co_return;
        if (result.ok)
            ToastNotification::show(translate(QStringLiteral("posTerminal.terminalResponds")), ToastType::success);
        else
            ToastNotification::show(translate(ssiReason(result.kind)), ToastType::error);
        co_return;
    }
    addLog(connectLogRule());
    addLog(QStringLiteral("🔍 STEP 1: Testing if port is open..."));
    // An open port shows only that something accepts connections there, which is why a success
    // leads on to the second step rather than to a verdict.
    QCoro::Task<bool> opening = service->testPortOnly(typed.host, typed.port);
    const bool open = co_await std::move(opening);
    if (!self) co_return;
    const QString port = QString::number(typed.port);
    if (open) {
        addLog(QStringLiteral("✅ Port ") + port + QStringLiteral(" is OPEN"));
        // An empty text still adds an entry with its time, which serves as a spacer in the log.
        addLog(QString());
        addLog(QStringLiteral("🔍 STEP 2: Testing POS protocol..."));
        QCoro::Task<bool> talking = service->testConnection(typed.host, typed.port);
        const bool valid = co_await std::move(talking);
        if (!self) co_return;
        if (valid) {
            for (const char* line : {"✅ VALID POS TERMINAL FOUND!", "   ✓ TCP connection successful", "   ✓ POS protocol verified",
                                     "   ✓ Device responded correctly", "   You can add this terminal now"})
                addLog(QString::fromUtf8(line));
        } else {
            addLog(QStringLiteral("❌ NOT A POS TERMINAL"));
            addLog(QStringLiteral("   The device at ") + where + QStringLiteral(" is not responding"));
            for (const char* line : {"   as a valid POS terminal.", "", "   Possible reasons:", "   - Wrong IP address",
                                     "   - Wrong port (try 2000, 8080, 9100)", "   - Device is off or not a POS terminal",
                                     "   - Payment app not running on terminal"})
                addLog(QString::fromUtf8(line));
        }
    } else {
        addLog(QStringLiteral("❌ PORT ") + port + QStringLiteral(" IS CLOSED OR BLOCKED"));
        addLog(QStringLiteral("   The terminal is not accepting connections"));
        addLog(QStringLiteral("   on port ") + port);
        addLog(QString());
        addLog(QStringLiteral("   Possible issues:"));
        addLog(QStringLiteral("   - Payment app not running on terminal"));
        addLog(QStringLiteral("   - Terminal firewall blocking port ") + port);
        addLog(QStringLiteral("   - Wrong port number"));
    }
    addLog(connectLogRule());
}

// Runs the multi-port scan and then the SSI search, one after the other. The second is awaited, so
// the closing rule comes after its lines.
QCoro::Task<void> PosTerminalConnectController::runScan() {
    if (!_service || !_holder) co_return;
    QPointer<PosTerminalConnectController> self(this);
    PosTerminalNotifier* holder = _holder;
    addLog(connectLogRule());
    addLog(QStringLiteral("🔍 MULTI-PORT SCAN"));
    addLog(connectLogRule());
    addLog(QStringLiteral("   This may take longer..."));
    QCoro::Task<QList<PosTerminalDevice>> scanning = _service->searchTerminalsMultiPort();
    const QList<PosTerminalDevice> found = co_await std::move(scanning);
    if (!self) co_return;
    if (found.isEmpty()) {
        addLog(QStringLiteral("❌ No terminals found on any port"));
    } else {
        addLog(QStringLiteral("✅ Found ") + QString::number(found.size()) + QStringLiteral(" terminal(s):"));
        for (const PosTerminalDevice& d : found) addLog(QStringLiteral("   - ") + hostPort(d));
        // Offered, not saved: the terminal the user connects is saved by the connect.
        holder->listFound(found);
    }
    QCoro::Task<void> ssi = runSsiSearch();
    co_await std::move(ssi);
    if (!self) co_return;
    addLog(connectLogRule());
}

// Expects _service and _holder to be set, which runScan has tested before calling. The devices
// found are listed through the notifier just like those of the port scan, and are not connected
// here.
QCoro::Task<void> PosTerminalConnectController::runSsiSearch() {
    QPointer<PosTerminalConnectController> self(this);
    PosTerminalNotifier* holder = _holder;
    addLog(QStringLiteral("🔍 ") + translate(QStringLiteral("posTerminal.ssiSearching")));
    QCoro::Task<QList<PosTerminalDevice>> searching = _service->searchSsiTerminals();
    const QList<PosTerminalDevice> found = co_await std::move(searching);
    if (!self) co_return;
    if (found.isEmpty()) addLog(QStringLiteral("❌ ") + translate(QStringLiteral("posTerminal.ssiNotFound")));
    for (const PosTerminalDevice& d : found)
        addLog(QStringLiteral("✅ ") + translate(QStringLiteral("posTerminal.ssiFound"), {{QStringLiteral("adres"), hostPort(d)}}));
    holder->listFound(found);
}

// Connects the terminal that was selected when the call came in and logs the attempt in detail. A
// false result covers a refusal as well as silence, so the notifier's error text is added when
// there is one.
QCoro::Task<void> PosTerminalConnectController::runConnect() {
    if (!_selected || !_holder) co_return;
    QPointer<PosTerminalConnectController> self(this);
    PosTerminalNotifier* holder = _holder;
    // A copy, because the user can select another terminal or clear the selection while the
    // connection is being made.
    const PosTerminalDevice t = *_selected;
    addLog(connectLogRule());
    addLog(QStringLiteral("🔌 CONNECTING TO POS TERMINAL"));
    addLog(connectLogRule());
    addLog(QStringLiteral("   Device: ") + t.name);
    addLog(QStringLiteral("   Provider: ") + kindLabel(t.provider));
    addLog(QStringLiteral("   IP Address: ") + t.host.value_or(QString()));
    addLog(QStringLiteral("   Port: ") + (t.port ? QString::number(*t.port) : QString()));
    addLog(QStringLiteral("   Device ID: ") + t.id);
    addLog(QStringLiteral("   Connection: TCP Socket (real network)"));
    addLog(connectLogRule());
    QCoro::Task<bool> connecting = holder->connect(t);
    const bool ok = co_await std::move(connecting);
    if (!self) co_return;
    if (ok) {
        addLog(QStringLiteral("✅ TCP Socket connected successfully!"));
        addLog(QStringLiteral("   Keepalive: Active (ping every 10s)"));
        if (shown()) ToastNotification::show(translate(QStringLiteral("posTerminal.connected")), ToastType::success);
    } else {
        addLog(QStringLiteral("❌ Not connected: the terminal refused or did not answer"));
        if (holder->state().error) addLog(QStringLiteral("   Error: ") + *holder->state().error);
        addLog(QStringLiteral("   Check: Is terminal powered on?"));
        addLog(QStringLiteral("   Check: Is terminal on same network?"));
        addLog(QStringLiteral("   Check: Is IP address correct?"));
        addLog(QStringLiteral("   Check: Is the provider the terminal's own bank?"));
        if (shown()) ToastNotification::show(translate(QStringLiteral("posTerminal.terminalSilent")), ToastType::error);
    }
}

// Dropping the selection at the end also moves the panel back to Connect, as panelActions offers
// the reports only for a selected terminal.
QCoro::Task<void> PosTerminalConnectController::runDisconnect() {
    if (!_holder) co_return;
    QPointer<PosTerminalConnectController> self(this);
    addLog(QStringLiteral("🔌 Disconnecting from terminal..."));
    // Logged before the call to disconnect, while the state still names the terminal. The
    // reference points into the live state and is not used past the await.
    if (const auto& c = _holder->state().connectedTerminal) {
        addLog(QStringLiteral("   Device: ") + c->name);
        addLog(QStringLiteral("   Address: ") + hostPort(*c));
    }
    QCoro::Task<void> dropping = _holder->disconnect();
    co_await std::move(dropping);
    if (!self) co_return;
    addLog(QStringLiteral("✅ TCP Socket closed"));
    addLog(QStringLiteral("   Keepalive timer stopped"));
    _selected.reset();
    emit changed();
}

// Runs without suspending, so the reference into the notifier's state stays usable to the end of
// the method.
void PosTerminalConnectController::showConnectionStatus() {
    guardEntry("PosTerminalConnectDialog.status", [&] {
        if (!_holder || !_service) return;
        addLog(connectLogRule());
        addLog(QStringLiteral("📊 CONNECTION STATUS"));
        addLog(connectLogRule());
        const auto& c = _holder->state().connectedTerminal;
        if (!c) {
            addLog(QStringLiteral("   Status: No terminal connected"));
        } else {
            addLog(QStringLiteral("   Terminal: ") + c->name);
            addLog(QStringLiteral("   Provider: ") + kindLabel(c->provider));
            addLog(QStringLiteral("   Address: ") + hostPort(*c));
            addLog(QStringLiteral("   Device ID: ") + c->id);
            // This line asks the service about the socket, while the rest comes from the
            // notifier's state. The two can differ, and a dead socket under a connected state
            // shows up here.
            addLog(QStringLiteral("   Socket alive: ") + (_service->isConnected(*c) ? QStringLiteral("Yes ✅") : QStringLiteral("No ❌")));
            addLog(QStringLiteral("   Provider state: Connected"));
        }
        addLog(connectLogRule());
    });
}

// Sends the ping through the notifier, which picks its own connected terminal; the selection plays
// no part.
QCoro::Task<void> PosTerminalConnectController::runPing() {
    if (!_holder) co_return;
    QPointer<PosTerminalConnectController> self(this);
    PosTerminalNotifier* holder = _holder;
    addLog(QStringLiteral("📡 Sending ping command..."));
    addLog(QStringLiteral("   Command: {\"method\":\"PingDevice\",\"step\":0}"));
    if (const auto& c = holder->state().connectedTerminal) addLog(QStringLiteral("   Target: ") + hostPort(*c));
    QCoro::Task<bool> pinging = holder->ping();
    const bool ok = co_await std::move(pinging);
    if (!self) co_return;
    if (ok) {
        addLog(QStringLiteral("✅ Ping answered"));
    } else {
        addLog(QStringLiteral("❌ Ping not answered"));
        // The state is read again after the await, so a terminal that was dropped during the ping
        // is reported as not connected rather than as silent.
        if (!holder->state().connectedTerminal) {
            addLog(QStringLiteral("   Reason: No terminal connected"));
        } else {
            addLog(QStringLiteral("   Reason: the socket is closed, or the terminal did not answer"));
            addLog(QStringLiteral("   Try reconnecting to the terminal"));
        }
    }
}

// Opens a prompt and suspends until answerPrompt, close or a newer prompt settles it. The result
// is empty when the user cancels or the dialog is gone; otherwise it holds the values entered, and
// for a plain confirmation that is an empty list. Callers must therefore test the optional and not
// the list. The parameters are taken by value so that the coroutine owns them across the
// suspension.
QCoro::Task<std::optional<QStringList>> PosTerminalConnectController::ask(PromptKind kind, QString title, QString text,
                                                                          QString confirm, QStringList labels,
                                                                          QVariantList rows) {
    // One prompt at a time: a newer one cancels the one still open.
    if (std::shared_ptr<OneAnswer> pending = std::exchange(_promptAnswer, nullptr)) pending->give(QVariant());
    QPointer<PosTerminalConnectController> self(this);
    // Shared between this coroutine and _promptAnswer: the local copy keeps the object alive while
    // it is awaited, even after the member has been emptied or given to another prompt.
    auto answer = std::make_shared<OneAnswer>();
    _promptAnswer = answer;
    _promptKind = kind;
    _promptTitle = std::move(title);
    _promptText = std::move(text);
    _promptConfirm = std::move(confirm);
    _promptLabels = std::move(labels);
    _reportRows = std::move(rows);
    // Sent only after all the fields are set, so the view never reads a new title with the old
    // rows or labels.
    emit promptChanged();
    const QVariant given = co_await qCoro(answer.get(), &OneAnswer::given);
    // True only if this prompt is still the current one. If a newer one has taken its place,
    // resetting the kind here would hide that newer prompt.
    if (self && _promptAnswer == answer) {
        _promptAnswer.reset();
        _promptKind = NoPrompt;
        emit promptChanged();
    }
    // An invalid QVariant is the sign of a cancelled prompt. A hidden dialog counts as cancelled
    // too, even when a confirmation had already been given.
    if (!self || !shown() || !given.isValid()) co_return std::nullopt;
    co_return given.toStringList();
}

// Takes the pending answer out first, so a second tap finds nothing and returns after hiding the
// prompt. The values are trimmed here, which lets runVoid and runRefund treat a field of blanks as
// empty.
void PosTerminalConnectController::answerPrompt(bool ok, const QStringList& values) {
    guardEntry("PosTerminalConnectDialog.answer", [&] {
        std::shared_ptr<OneAnswer> pending = std::exchange(_promptAnswer, nullptr);
        _promptKind = NoPrompt;
        emit promptChanged();
        if (!pending) return;
        QStringList trimmed;
        for (const QString& v : values) trimmed.append(v.trimmed());
        // A confirmation without fields still passes a valid QVariant holding an empty list, and
        // that is how ask tells it from a cancellation.
        pending->give(ok ? QVariant(trimmed) : QVariant());
    });
}

// Asks first and starts the removal only after a confirmation. The selection is compared after the
// prompt, since it may have changed meanwhile, and is cleared only if it is the removed terminal.
QCoro::Task<void> PosTerminalConnectController::runRemove(PosTerminalDevice terminal) {
    QPointer<PosTerminalConnectController> self(this);
    PosTerminalNotifier* holder = _holder;
    QCoro::Task<std::optional<QStringList>> asking =
        ask(Confirm, translate(QStringLiteral("posTerminal.removeConfirmTitle")),
            translate(QStringLiteral("posTerminal.removeConfirmMessage")), translate(QStringLiteral("common.remove")), {});
    const std::optional<QStringList> ok = co_await std::move(asking);
    if (!self || !ok || !holder) co_return;
    startDetached(holder->removeTerminal(terminal), QStringLiteral("removing a terminal"));
    if (_selected && _selected->id == terminal.id) {
        _selected.reset();
        emit changed();
    }
}

// Unlike a single removal, the clearing is awaited, so the selection goes and the closing lines
// are logged once it has finished.
QCoro::Task<void> PosTerminalConnectController::runClearAll() {
    QPointer<PosTerminalConnectController> self(this);
    PosTerminalNotifier* holder = _holder;
    QCoro::Task<std::optional<QStringList>> asking =
        ask(Confirm, translate(QStringLiteral("posTerminal.clearAllTerminals")),
            translate(QStringLiteral("posTerminal.clearAllConfirm")), translate(QStringLiteral("posTerminal.clearAll")), {});
    const std::optional<QStringList> ok = co_await std::move(asking);
    if (!self || !ok || !holder) co_return;
    addLog(connectLogRule());
    addLog(QStringLiteral("🗑️ CLEARING ALL TERMINALS"));
    addLog(connectLogRule());
    QCoro::Task<void> clearing = holder->clearAllTerminals();
    co_await std::move(clearing);
    if (!self) co_return;
    _selected.reset();
    emit changed();
    addLog(QStringLiteral("✅ All terminals cleared"));
    addLog(QStringLiteral("   You can now scan or add terminals fresh"));
    addLog(connectLogRule());
}

// An SSI terminal goes through runSsiReport, which gets figures back and shows them. For the other
// kinds the notifier returns just success or failure, and that becomes a toast.
QCoro::Task<void> PosTerminalConnectController::runXReport() {
    if (!_selected || !_holder) co_return;
    if (_selected->provider == PosTerminalProvider::ssi) {
        QCoro::Task<void> report = runSsiReport(false);
        co_await std::move(report);
        co_return;
    }
    QPointer<PosTerminalConnectController> self(this);
    addLog(QStringLiteral("📄 Requesting X-Report..."));
    QCoro::Task<bool> requesting = _holder->generateXReport();
    const bool ok = co_await std::move(requesting);
    if (self) notify(ok);
}

// Always asks for confirmation before the report, whichever kind of terminal is selected.
QCoro::Task<void> PosTerminalConnectController::runTotalReport() {
    if (!_selected || !_holder) co_return;
    QPointer<PosTerminalConnectController> self(this);
    QCoro::Task<std::optional<QStringList>> asking =
        ask(Confirm, translate(QStringLiteral("reports.posTotalReport")), translate(QStringLiteral("reports.posTotalReportConfirm")),
            translate(QStringLiteral("common.confirm")), {});
    const std::optional<QStringList> ok = co_await std::move(asking);
    // The selection is tested again because it can be cleared while the prompt is open, for
    // example by a disconnect that finishes then. The provider is read after this point for the
    // same reason.
    if (!self || !ok || !_selected || !_holder) co_return;
    if (_selected->provider == PosTerminalProvider::ssi) {
        QCoro::Task<void> report = runSsiReport(true);
        co_await std::move(report);
        co_return;
    }
    addLog(QStringLiteral("📄 Requesting Z-Report..."));
    QCoro::Task<bool> requesting = _holder->generateTotalReport();
    const bool sent = co_await std::move(requesting);
    if (self) notify(sent);
}

// Fetches the X or, when z is true, the Z report, logs the sales line and shows the figures in a
// prompt of kind Report. A failure ends in a toast with the terminal's text and no prompt.
QCoro::Task<void> PosTerminalConnectController::runSsiReport(bool z) {
    if (!_selected || !_service) co_return;
    QPointer<PosTerminalConnectController> self(this);
    addLog(z ? QStringLiteral("📄 SSI ZReport…") : QStringLiteral("📄 SSI XReport…"));
    QCoro::Task<SsiReport> running = _service->ssiReport(*_selected, z);
    const SsiReport report = co_await std::move(running);
    if (!self) co_return;
    if (report.ok)
        addLog(QStringLiteral("✅ report: sales ") + QString::number(report.totalSaleCount) + QStringLiteral(" / ") +
               report.totalSaleAmount);
    else
        addLog(QStringLiteral("❌ ") + report.text.value_or(QString()));
    if (!shown()) co_return;
    if (!report.ok) {
        notify(false, report.text.value_or(QString()));
        co_return;
    }
    QVariantList rows;
    // An empty batch leaves the rows empty, and the prompt shows a sentence in their place.
    // Otherwise each row joins count and sum: 3 sales with the sum "150.00" read "3", a middle
    // dot, then "150.00".
    if (!report.isBatchEmpty) {
        const auto row = [](const char* key, int count, const QString& sum) {
            return QVariantMap{{QStringLiteral("label"), translate(QString::fromLatin1(key))},
                               {QStringLiteral("value"), QString::number(count) + QStringLiteral("  \u00B7  ") + sum}};
        };
        rows = {row("posTerminal.reportSales", report.totalSaleCount, report.totalSaleAmount),
                row("posTerminal.reportRefunds", report.totalRefundCount, report.totalRefundAmount),
                row("posTerminal.reportVoids", report.totalVoidCount, report.totalVoidAmount)};
    }
    QCoro::Task<std::optional<QStringList>> showing =
        ask(Report, translate(z ? QStringLiteral("posTerminal.totalReport") : QStringLiteral("posTerminal.xReport")),
            report.isBatchEmpty ? translate(QStringLiteral("posTerminal.reportEmpty")) : QString(),
            translate(QStringLiteral("common.close")), {}, rows);
    // The answer is ignored, since closing the report is the only thing left to do and a
    // cancellation means the same.
    co_await std::move(showing);
}

// Writes one line to the application log for a refund or void started by hand, with terminal,
// amount, staff and outcome, apart from the dialog's own log that the user can clear.
void PosTerminalConnectController::auditManual(const QString& what, const PosTerminalDevice& terminal,
                                               const QString& amount, const PosTerminalPurchaseResponse& response) const {
    // The order of the tests decides the wording. An unknown outcome and an approval for another
    // amount are sorted out before the last branch, so an operation that may have moved money is
    // not recorded as a plain failure.
    const QString outcome = response.success ? QStringLiteral("approved")
                            : outcomeUnknown(response) ? QStringLiteral("outcome unknown")
                            : approvedOtherAmount(response) ? QStringLiteral("approved for another amount: ") + response.amount.value_or(QString())
                                                       : QStringLiteral("failed: ") + response.errorMessage.value_or(QString());
    // All the values go into one call of arg, which replaces the markers in a single pass. With
    // chained calls, a "%1" inside an error text would be taken for a marker.
    kPosTerminalConnectDialogLog.info(QStringLiteral("%1 by hand: terminal %2, amount %3, staff %4, %5, rrn %6")
                  .arg(what, terminal.id, amount, _staffName ? _staffName() : QString(), outcome,
                       response.rrn.value_or(QStringLiteral("none"))));
}

// Asks for the invoice number, then for the PIN, and only then sends the void. Cancelling either
// question or leaving the number blank ends it without a message.
QCoro::Task<void> PosTerminalConnectController::runVoid() {
    if (!_selected || !_service) co_return;
    QPointer<PosTerminalConnectController> self(this);
    QCoro::Task<std::optional<QStringList>> asking =
        ask(Input, translate(QStringLiteral("posTerminal.voidPayment")), {}, translate(QStringLiteral("common.confirm")),
            {translate(QStringLiteral("posTerminal.invoiceNumber"))});
    const std::optional<QStringList> values = co_await std::move(asking);
    if (!self || !values || values->isEmpty() || values->first().isEmpty() || !_selected) co_return;
    const QString invoice = values->first();
    // Copied before the PIN is asked, so the void goes to the terminal that was selected when the
    // invoice was confirmed, even if the selection changes in the meantime.
    const PosTerminalDevice terminal = *_selected;
    PosTerminalService* service = _service;
    if (_confirmPin) {
        // The PIN comes after the input checks and right before the command, so a refusal ends the
        // flow with nothing sent to the terminal.
        QCoro::Task<bool> pin = _confirmPin(translate(QStringLiteral("pinPidtverdzhennya.dlyaRuchnoyiOperatsiyi")));
        const bool allowed = co_await std::move(pin);
        if (!self || !allowed) co_return;
    }
    addLog(QStringLiteral("⛔ SSI Void invoice ") + invoice);
    QCoro::Task<PosTerminalPurchaseResponse> voiding = service->voidPayment(terminal, invoice);
    const PosTerminalPurchaseResponse r = co_await std::move(voiding);
    auditManual(QStringLiteral("Void"), terminal, QStringLiteral("invoice ") + invoice, r);
    if (!self) co_return;
    addLog(r.success ? QStringLiteral("✅ void ok") : QStringLiteral("❌ ") + r.errorMessage.value_or(QString()));
    // An unknown outcome gets its own wording in place of the error text, so the cashier does not
    // read it as a refusal and simply repeat the void.
    notify(r.success, outcomeUnknown(r) ? translate(QStringLiteral("posTerminal.outcomeUnknownTitle")) : r.errorMessage.value_or(QString()));
}

// Goes the same way as runVoid, with three fields: form, checks, PIN, command, record. The amount
// is judged first, so a wrong one is reported even when both references are missing as well.
QCoro::Task<void> PosTerminalConnectController::runRefund() {
    if (!_selected || !_service) co_return;
    QPointer<PosTerminalConnectController> self(this);
    QCoro::Task<std::optional<QStringList>> asking =
        ask(Input, translate(QStringLiteral("posTerminal.refundToCard")), {}, translate(QStringLiteral("common.confirm")),
            {translate(QStringLiteral("posTerminal.amount")), translate(QStringLiteral("posTerminal.rrn")),
             translate(QStringLiteral("posTerminal.authCode"))});
    const std::optional<QStringList> values = co_await std::move(asking);
    if (!self || !values || !_selected) co_return;
    // The positions follow the labels passed to ask: 0 amount, 1 RRN, 2 authorisation code.
    // QList::value gives an empty string when the list is shorter, so a missing field is handled
    // like a blank one.
    const QString rrn = values->value(1);
    const QString auth = values->value(2);
    const std::optional<double> amount = readRefundAmount(values->value(0));
    if (!amount) {
        notify(false, translate(QStringLiteral("posTerminal.invalidAmount")));
        co_return;
    }
    // Either reference is enough to go on; only when both are blank does the refund stop here.
    if (rrn.isEmpty() && auth.isEmpty()) {
        notify(false);
        co_return;
    }
    const PosTerminalDevice terminal = *_selected;
    PosTerminalService* service = _service;
    if (_confirmPin) {
        QCoro::Task<bool> pin = _confirmPin(translate(QStringLiteral("pinPidtverdzhennya.dlyaRuchnoyiOperatsiyi")));
        const bool allowed = co_await std::move(pin);
        if (!self || !allowed) co_return;
    }
    addLog(QStringLiteral("↩️ SSI Refund ") + amountText(*amount) + QStringLiteral(", rrn=") + rrn + QStringLiteral(", auth=") + auth);
    // The call takes the code before the RRN, the reverse of the form. Both are strings, so
    // swapping them would still compile.
    QCoro::Task<PosTerminalPurchaseResponse> refunding = service->refund(terminal, auth, rrn, *amount);
    const PosTerminalPurchaseResponse r = co_await std::move(refunding);
    auditManual(QStringLiteral("Refund"), terminal, amountText(*amount), r);
    if (!self) co_return;
    addLog(r.success ? QStringLiteral("✅ refund ok, rrn ") + r.rrn.value_or(QString())
                     : QStringLiteral("❌ ") + r.errorMessage.value_or(QString()));
    // Handled before the general message, because this case needs both amounts in the text: the
    // one the terminal reports and the one asked for.
    if (approvedOtherAmount(r)) {
        // Refunded, but another amount than asked: the cashier checks the terminal and its slip.
        notify(false, translate(QStringLiteral("posTerminal.approvedOtherOperation"),
                                {{QStringLiteral("charged"), r.amount.value_or(QString())}, {QStringLiteral("asked"), amountText(*amount)}}));
        co_return;
    }
    notify(r.success, outcomeUnknown(r) ? translate(QStringLiteral("posTerminal.outcomeUnknownTitle")) : r.errorMessage.value_or(QString()));
}

// Nothing is cleared or paused while the log is hidden; lines go on collecting.
void PosTerminalConnectController::toggleDebugLogs() {
    _showDebugLogs = !_showDebugLogs;
    emit changed();
}

void PosTerminalConnectController::copyLogs() {
    guardEntry("PosTerminalConnectDialog.copyLogs", [&] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(_logs.join(u'\n'));
        ToastNotification::show(translate(QStringLiteral("common.logsCopied")), ToastType::success, {}, kConnectLogCopiedMs);
    });
}

// Sorts a line by the symbols in it, and the first match wins, so a line with both a cross and a
// tick counts as 1. "🔍 MULTI-PORT SCAN" gives 4, and "🔌 CONNECTING TO POS TERMINAL" gives 0.
// Changing a symbol in a log text therefore changes the tone of that line.
int PosTerminalConnectController::lineTone(const QString& line) {
    if (line.contains(QStringLiteral("❌"))) return 1;
    if (line.contains(QStringLiteral("✅"))) return 2;
    if (line.contains(QStringLiteral("📨"))) return 3;
    if (line.contains(QStringLiteral("🔍")) || line.contains(QStringLiteral("📡"))) return 4;
    return 0;
}

// Empties only the dialog's log; what auditManual wrote to the application log stays.
void PosTerminalConnectController::clearLogs() {
    _logs.clear();
    emit logsChanged();
}

// Hands showShiftDialog the QML file and a function that binds the controller, then waits until
// the dialog ends. The result is dropped, because the work has been done by the controller while
// it was open.
QCoro::Task<void> showPosTerminalConnectDialog(QQuickItem* host) {
    // The PIN can be asked for long after this call, when the host item may have been destroyed.
    // The QPointer then yields null instead of a dangling pointer.
    QPointer<QQuickItem> context(host);
    const std::function<void(ShiftDialogController&)> prepare = [context](ShiftDialogController& c) {
        auto* controller = qobject_cast<PosTerminalConnectController*>(&c);
        // A controller of another type is left unbound.
        if (!controller) return;
        PosTerminalConnectController::PinCheck pin = [context](QString purpose) { return confirmWithPin(context.data(), std::move(purpose)); };
        controller->bind(appContainer().read(posTerminalProvider), serviceLocator().get<PosTerminalService>(), pin, [] {
            try {
                // Looked up each time a name is needed, not when the dialog opens, so the record
                // names whoever is in the session at that moment. Without a session, or when the
                // lookup throws, the name is empty and the record is still written.
                const auto session = appContainer().read(currentSessionProvider).state();
                return session ? (session->user.name + u' ' + session->user.surname).trimmed() : QString();
            } catch (...) {
                return QString();
            }
        });
    };
    const QString file = QStringLiteral("PosTerminalConnectDialog.qml");
    QCoro::Task<std::optional<bool>> showing = showShiftDialog(host, file, prepare);
    co_await std::move(showing);
}

}  // namespace quenla
