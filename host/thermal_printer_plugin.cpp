/*
 * Carries calls from a method channel to a Bluetooth manager and brings the answers back. A call
 * arrives on the caller's loop, is copied into a job for the serial worker, and its result returns
 * through a queued call to the context object, so the channel is used on the caller's thread and
 * the manager on the worker. The manager's own reports take the same way back. Setup creates the
 * manager; before it, the calls that need one answer false, an empty list or plain success.
 */
#include "thermal_printer_plugin.h"

#include <QByteArray>
#include <QDebug>
#include <QMetaObject>
#include <QVariantList>
#include <QVariantMap>

#include <initializer_list>

namespace quenla::host {

namespace {

using channel::MethodResult;

// Exact, case-sensitive comparison; it lets one branch of work serve a call's plain name and its
// "Windows" variant.
bool named(const QString& method, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (method == QLatin1String(name)) return true;
    return false;
}

// A key holding anything but a text reads as an empty text.
QString textOf(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A byte list as it is; a list gives the low eight bits of each 32-bit integer in it and skips
// everything else; any other value gives no bytes.
std::vector<std::uint8_t> bytesOf(const QVariant& value) {
    std::vector<std::uint8_t> bytes;
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray array = value.toByteArray();
        bytes.assign(array.begin(), array.end());
    } else if (value.typeId() == QMetaType::QVariantList) {
        // Masking keeps the low byte whatever the sign: 300 becomes 44 and -1 becomes 255. An
        // element of another type leaves no gap, so the bytes after it move up.
        for (const QVariant& element : value.toList())
            if (element.typeId() == QMetaType::Int) bytes.push_back(std::uint8_t(element.toInt() & 0xFF));
    }
    return bytes;
}

MethodResult invalidArguments(const char* message) {
    return MethodResult::error(QStringLiteral("INVALID_ARGS"), QString::fromLatin1(message));
}

QVariantMap deviceRecord(const DeviceEntry& entry) {
    return {{QStringLiteral("deviceName"), QString::fromStdString(entry.name)},
            {QStringLiteral("macAddress"), QString::fromStdString(entry.address)},
            {QStringLiteral("majDeviceCl"), entry.majorDeviceClass},
            {QStringLiteral("deviceCl"), int(entry.classOfDevice)},
            {QStringLiteral("isPaired"), entry.paired},
            {QStringLiteral("isConnected"), entry.connected}};
}

}  // namespace

// The manager's reports, sent to the application from the caller's loop.
class ThermalPrinterPlugin::ToApplication final : public ManagerChannel {
public:
    ToApplication(QObject* context, channel::MethodChannel& channel) : _context(context), _channel(channel) {}

    void logMessage(const std::string& line, std::int64_t timestampMs) override {
        send(QStringLiteral("onLogMessage"), QVariantMap{{QStringLiteral("message"), QString::fromStdString(line)},
                                                         {QStringLiteral("timestamp"), qlonglong(timestampMs)}});
    }
    void printSucceeded(const std::string& jobUuid, const std::string& printerUuid) override {
        send(QStringLiteral("onPrintSuccessWindows"),
             QVariantMap{{QStringLiteral("jobUuid"), QString::fromStdString(jobUuid)},
                         {QStringLiteral("printerUuid"), QString::fromStdString(printerUuid)}});
    }
    void printFailed(const std::string& jobUuid, const std::string& error) override {
        send(QStringLiteral("onPrintFailedWindows"), QVariantMap{{QStringLiteral("jobUuid"), QString::fromStdString(jobUuid)},
                                                                 {QStringLiteral("error"), QString::fromStdString(error)}});
    }

private:
    // The manager reports from the worker, so the call is queued to the context's thread instead
    // of made here. The lambda holds its own copies of the name and the arguments, since the
    // caller's may be gone by then. Calls still pending when the context is destroyed are dropped
    // by Qt, so the channel pointer is not used after that.
    void send(const QString& method, const QVariantMap& arguments) {
        channel::MethodChannel* channel = &_channel;
        QMetaObject::invokeMethod(
            _context, [channel, method, arguments] { channel->invokeMethod(method, arguments); }, Qt::QueuedConnection);
    }

    QObject* _context;
    channel::MethodChannel& _channel;
};

// The members are initialised in the order the class declares them: the channel and the context
// come before the reporter that is built from both, and the worker comes last.
ThermalPrinterPlugin::ThermalPrinterPlugin(channel::Messenger& messenger, ApiFactory factory, DebugOutput debugOutput)
    : _channel(messenger, kChannel),
      _factory(std::move(factory)),
      _debugOutput(std::move(debugOutput)),
      _context(std::make_unique<QObject>()),
      _toApplication(std::make_shared<ToApplication>(_context.get(), _channel)) {
    if (!_debugOutput) _debugOutput = [](const std::string& line) { qInfo().noquote() << QString::fromStdString(line); };
}

// The order matters. Without its handler the channel brings no new calls; then the manager is
// destroyed on the worker, as the last job after those already posted, and stop waits for it. Only
// after that do the context and the channel go away, so no job meets a destroyed member.
ThermalPrinterPlugin::~ThermalPrinterPlugin() {
    if (_registered) _channel.setMethodCallHandler({});
    _worker.stop([this] { _manager.reset(); });
}

bool ThermalPrinterPlugin::registersWith(bool radio) {
#ifdef Q_OS_WIN
    Q_UNUSED(radio);
    return true;
#else
    return radio;
#endif
}

void ThermalPrinterPlugin::output(const QString& line) const { _debugOutput(line.toStdString()); }

void ThermalPrinterPlugin::start(std::function<void(bool registered)> done) {
    // Read here, on the caller's thread, so that the job carries a plain pointer and leaves the
    // unique_ptr alone.
    QObject* context = _context.get();
    _worker.post([this, context, done] {
        // This API object serves the one question and is destroyed with the statement; setup asks
        // the factory for another, which the manager keeps.
        const bool radio = _factory()->radioPresent();
        QMetaObject::invokeMethod(
            context,
            [this, radio, done] {
                if (registersWith(radio)) registerChannel();
                else output(QStringLiteral("ThermalPrinterPlugin: No Bluetooth radio, the channel stays unregistered"));
                // Tells the state and not the radio's answer: it is true as well when
                // registerChannel was called directly before.
                if (done) done(_registered);
            },
            Qt::QueuedConnection);
    });
}

void ThermalPrinterPlugin::registerChannel() {
    // A second call changes nothing, so start and a direct call may both happen.
    if (_registered) return;
    _registered = true;
    _channel.setMethodCallHandler(
        [this](const channel::MethodCall& call, channel::Responder responder) { handle(call, responder); });
    output(QStringLiteral("ThermalPrinterPlugin: Registered"));
}

// Logs the call at once, then hands copies of the call and the responder to the worker, because
// both references end with this method. The reply is queued back to the caller's loop.
void ThermalPrinterPlugin::handle(const channel::MethodCall& call, channel::Responder responder) {
    output(QStringLiteral("ThermalPrinterPlugin: ") + call.method);
    QObject* context = _context.get();
    _worker.post([this, context, call, responder] {
        MethodResult result;
        // A standard exception from the manager or the factory becomes an "ERROR" answer with its
        // text; uncaught, it would leave the job and reach the worker's event loop, and the
        // application would get no answer.
        try {
            result = work(call);
        } catch (const std::exception& e) {
            result = MethodResult::error(QStringLiteral("ERROR"), QString::fromUtf8(e.what()));
        }
        QMetaObject::invokeMethod(
            context,
            [responder, result]() mutable {
                if (result.kind == MethodResult::Kind::error) responder.error(result.code, result.message);
                else responder.success(result.value);
            },
            Qt::QueuedConnection);
    });
}

// Picks the operation by name and returns its answer. It runs on the worker, one call at a time,
// which is why _manager is used without a lock. Argument checks come before the look at the
// manager, so a malformed connect or print gives INVALID_ARGS even before setup.
MethodResult ThermalPrinterPlugin::work(const channel::MethodCall& call) {
    const QString& method = call.method;
    const bool isMap = call.arguments.typeId() == QMetaType::QVariantMap;
    // Null arguments give an empty map and so an empty address; isMap lets a branch tell that from
    // a map without the key.
    const QVariantMap arguments = call.arguments.toMap();
    const QString address = textOf(arguments, QStringLiteral("macAddress"));
    if (named(method, {"setup", "setupWindows"})) {
        // A repeated setup keeps the manager it has and initialises it again.
        if (!_manager) _manager = std::make_unique<BluetoothManager>(_factory(), _toApplication, _debugOutput);
        _manager->Initialize();
        return MethodResult::success(true);
    }
    if (named(method, {"destroy", "destroyWindows"})) {
        // The manager is disposed but the object stays, so a later setup initialises the same one;
        // without a manager there is nothing to do and the answer is still true.
        if (_manager) _manager->Dispose();
        return MethodResult::success(true);
    }
    if (named(method, {"checkBleEnabled", "checkBleEnabledWindows"}))
        return MethodResult::success(_manager && _manager->IsBluetoothEnabled());
    if (named(method, {"getBleDevices", "getBleDevicesWindows", "getPairedDevices"})) {
        QVariantList records;
        if (_manager)
            for (const DeviceEntry& entry : _manager->GetPairedDevices()) records << deviceRecord(entry);
        return MethodResult::success(records);
    }
    if (named(method, {"connectBle", "connectBleWindows"})) {
        if (!isMap) return invalidArguments("Expected map arguments");
        if (address.isEmpty()) return invalidArguments("macAddress is required");
        return MethodResult::success(_manager && _manager->Connect(address.toStdString()));
    }
    if (named(method, {"disconnectBle", "disconnectBleWindows"})) {
        // The answer is true whether or not anything was disconnected: missing arguments, a
        // missing key and a missing manager are passed over.
        if (isMap && arguments.contains(QStringLiteral("macAddress")) && _manager)
            _manager->Disconnect(address.toStdString());
        return MethodResult::success(true);
    }
    if (named(method, {"isBleConnected", "isBleConnectedWindows"})) {
        // Unlike connect, an empty address is not refused here; it goes to the manager as it is.
        if (!isMap) return invalidArguments("Expected map arguments");
        return MethodResult::success(_manager && _manager->IsConnected(address.toStdString()));
    }
    if (named(method, {"printRawBle", "printBle", "printBleWindows"})) {
        if (!isMap) return invalidArguments("Expected map arguments");
        if (address.isEmpty()) return invalidArguments("macAddress is required");
        const std::vector<std::uint8_t> bytes = bytesOf(arguments.value(QStringLiteral("bytes")));
        // Also reached when "bytes" is a list without a single 32-bit integer, or a value of
        // another type.
        if (bytes.empty()) return invalidArguments("bytes is required");
        if (!_manager) return MethodResult::success(false);
        // Print sets it through the pointer; it is looked at before the plain result, because
        // false alone would read as a job that never went out.
        bool partlySent = false;
        const bool printed = _manager->Print(address.toStdString(), bytes,
                                             textOf(arguments, QStringLiteral("printerUuid")).toStdString(),
                                             textOf(arguments, QStringLiteral("jobUuid")).toStdString(), &partlySent);
        // A job part of which may be on paper is told apart from one that never went.
        if (partlySent)
            return MethodResult::success(QVariantMap{{QStringLiteral("success"), false},
                                                     {QStringLiteral("error"), QStringLiteral("Send failed after part of the job went out")},
                                                     {QStringLiteral("partlySent"), true}});
        return MethodResult::success(printed);
    }
    if (named(method, {"startBleDiscovery", "startBleDiscoveryWindows"}))
        return MethodResult::success(QVariantMap{{QStringLiteral("success"), true}});
    if (named(method, {"stopBleDiscovery", "stopBleDiscoveryWindows"})) return MethodResult::success(true);
    // An unknown method is answered with success and an empty value, not with an error.
    return MethodResult::success({});
}

}  // namespace quenla::host
