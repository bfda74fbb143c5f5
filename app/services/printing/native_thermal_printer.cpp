/*
 * Carries print jobs, device queries and log lines between the application and the host program
 * over one method channel. Outgoing calls pass through invoke(), which ties the channel's callback
 * to a wait with a limit; the calling method then reduces the answer to a bool, a list or a
 * PrintAnswer. Incoming calls reach handleMethodCall() once setup() has installed it, become typed
 * values through the fromMap() functions and leave as signals. Log lines from both sides meet in
 * append(). Since the client may be destroyed while a call waits, a coroutine checks a weak copy
 * of _alive before it touches members again.
 */
#include "services/printing/native_thermal_printer.h"

#include "core/utils/clock.h"
#include "core/utils/outside_text.h"
#include "services/printing/print_wait.h"

namespace quenla {

namespace {

// A number that arrives as text counts as missing: toInt() alone would accept "12", so the type is
// tested as well. The key being absent and the value not converting give the same empty result.
std::optional<int> optionalInt(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!value.isValid() || !ok || value.typeId() == QMetaType::QString) return std::nullopt;
    return number;
}

// Every text of the host (a device's name as the radio heard it, a log line, an error) comes in
// here, cut to the bound of words from outside.
std::optional<QString> optionalText(const QVariantMap& map, const QString& key) {
    // Values of other types are not converted, so a number under this key reads as missing and the
    // caller's fallback applies.
    const QVariant value = map.value(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return boundedText(value.toString());
}

// Case-sensitive, and only one prefix goes: "NATIVE:00:11:22:33:44:55" becomes
// "00:11:22:33:44:55", while an address without the prefix comes back unchanged.
QString withoutNativePrefix(QString address) {
    if (address.startsWith(QLatin1String("NATIVE:"))) address.remove(0, 7);
    return address;
}

// One answer of the host, set once, awaited with a limit.
struct PendingAnswer {
    // The result is written before this is settled, so a waiter that wakes with an arrival finds
    // the result in place.
    Latch arrived;
    std::optional<channel::MethodResult> result;
};

}  // namespace

NativeLogMessage NativeLogMessage::fromMap(const QVariantMap& map) {
    NativeLogMessage entry;
    entry.message = optionalText(map, QStringLiteral("message")).value_or(QString());
    const QVariant stamp = map.value(QStringLiteral("timestamp"));
    bool ok = false;
    // Read as 64 bits, not through optionalInt(): an int of milliseconds ends about 25 days after
    // the epoch. A stamp of 0 is valid and means the epoch itself, not "now".
    const qint64 ms = stamp.toLongLong(&ok);
    entry.timestamp = stamp.isValid() && ok && stamp.typeId() != QMetaType::QString
                          ? QDateTime::fromMSecsSinceEpoch(ms).toLocalTime()
                          : appClock().now().toLocalTime();
    return entry;
}

QString NativeLogMessage::formattedTime() const { return timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz")); }

DeviceInfoBle DeviceInfoBle::fromMap(const QVariantMap& map) {
    // The values are matched to the fields by position. Name and address are both QString, so
    // reordering them in the struct would swap them without a compile error.
    return {optionalText(map, QStringLiteral("deviceName")).value_or(QStringLiteral("Unknown")),
            optionalText(map, QStringLiteral("macAddress")).value_or(QString()), optionalInt(map, QStringLiteral("majDeviceCl")),
            optionalInt(map, QStringLiteral("deviceCl"))};
}

DeviceInfoUsbInterface DeviceInfoUsbInterface::fromMap(const QVariantMap& map) {
    return {optionalInt(map, QStringLiteral("id")).value_or(0), optionalInt(map, QStringLiteral("interfaceClass")),
            optionalInt(map, QStringLiteral("interfaceSubclass")), optionalInt(map, QStringLiteral("interfaceProtocol"))};
}

DeviceInfoUsb DeviceInfoUsb::fromMap(const QVariantMap& map) {
    // A missing product id becomes 0 and can't be told from a real 0 afterwards, while a missing
    // vendor id stays empty.
    DeviceInfoUsb device{optionalText(map, QStringLiteral("deviceName")), optionalInt(map, QStringLiteral("vendorId")),
                         optionalInt(map, QStringLiteral("productId")).value_or(0),
                         optionalInt(map, QStringLiteral("deviceClass")), {}};
    const QVariant interfaces = map.value(QStringLiteral("interfaces"));
    // An element that is not a map is skipped alone; the device and its other interfaces are kept.
    if (interfaces.typeId() == QMetaType::QVariantList)
        for (const QVariant& element : interfaces.toList())
            if (element.typeId() == QMetaType::QVariantMap) device.interfaces << DeviceInfoUsbInterface::fromMap(element.toMap());
    return device;
}

PrintResultEvent PrintResultEvent::fromMap(const QVariantMap& map) {
    return {optionalText(map, QStringLiteral("printerUuid")), optionalText(map, QStringLiteral("jobUuid")),
            optionalInt(map, QStringLiteral("errorCode")), optionalText(map, QStringLiteral("errorMessage"))};
}

QString describeResult(const channel::MethodResult& result, const QString& method) {
    switch (result.kind) {
    case channel::MethodResult::Kind::success: return QStringLiteral("success");
    case channel::MethodResult::Kind::error: return result.code + QStringLiteral(": ") + result.message;
    case channel::MethodResult::Kind::notImplemented:
        return QStringLiteral("no handler for %1 on %2").arg(method, NativeThermalPrinter::kChannel);
    }
    // Reached only if kind holds a value outside the three cases above.
    return {};
}

NativeThermalPrinter::NativeThermalPrinter(channel::Messenger& messenger) : _channel(messenger, kChannel) {}

NativeThermalPrinter::~NativeThermalPrinter() {
    // The installed lambda holds a bare this, so it must come off before the object goes. A client
    // whose setup() never ran leaves the channel's handler alone.
    if (_handlerInstalled) _channel.setMethodCallHandler({});
}

std::shared_ptr<NativeThermalPrinter> NativeThermalPrinter::process() {
    // Built on the first call and held by this static, so the client stays alive even when no
    // caller keeps its pointer.
    static const std::shared_ptr<NativeThermalPrinter> client =
        std::make_shared<NativeThermalPrinter>(channel::processLink().application());
    return client;
}

QCoro::Task<std::optional<channel::MethodResult>> NativeThermalPrinter::invoke(QString method, QVariant arguments,
                                                                                int limitMs) {
    // Shared between the callback and this coroutine. After a timeout the coroutine is finished,
    // but a late answer still finds live memory to write to. No member is used after the wait, so
    // it may also end after the client is gone.
    auto pending = std::make_shared<PendingAnswer>();
    _channel.invokeMethod(method, arguments, [pending](const channel::MethodResult& result) {
        // The first answer wins; a repeated one must not change a result that may already have
        // been read.
        if (pending->arrived.isSettled()) return;
        pending->result = result;
        pending->arrived.settle(true);
    });
    const std::optional<bool> arrived = co_await pending->arrived.wait(limitMs);
    if (!arrived) co_return std::nullopt;
    co_return pending->result;
}

QCoro::Task<void> NativeThermalPrinter::setup() {
    if (_isSetUp) co_return;
    // Taken before the wait and kept in the coroutine's own frame, so it can be asked after this
    // has been destroyed.
    std::weak_ptr<int> alive = _alive;
    // The handler goes in before the host is asked, so calls the host makes during its setup are
    // received. It stays in after a failed setup, and this flag lets the destructor remove it in
    // that case too.
    _handlerInstalled = true;
    _channel.setMethodCallHandler(
        [this](const channel::MethodCall& call, channel::Responder responder) { handleMethodCall(call, responder); });
    const std::optional<channel::MethodResult> result = co_await invoke(QStringLiteral("setup"), {}, -1);
    // Ends without an exception, so a normal return does not prove that setup succeeded when the
    // client went away meanwhile.
    if (alive.expired()) co_return;
    if (result && result->kind == channel::MethodResult::Kind::success) {
        _isSetUp = true;
        co_return;
    }
    const QString reason = result ? describeResult(*result, QStringLiteral("setup")) : QStringLiteral("no answer");
    _log.error(QStringLiteral("Setup failed - %1").arg(reason));
    throw NativeSetupError(reason.toStdString());
}

QCoro::Task<bool> NativeThermalPrinter::connectBle(QString address) {
    std::weak_ptr<int> alive = _alive;
    const QString mac = withoutNativePrefix(address);
    QVariantMap arguments;
    arguments.insert(QStringLiteral("macAddress"), mac);
    const std::optional<channel::MethodResult> result =
        co_await invoke(QStringLiteral("connectBle"), arguments, kConnectLimitMs);
    if (alive.expired()) co_return false;
    // Only a timeout adds a line to the debug log here; an error answer just gives false.
    if (!result) {
        addLog(crossedLogLine(QStringLiteral("connectBle timeout after %1s for %2").arg(kConnectLimitMs / 1000).arg(mac)));
        co_return false;
    }
    if (result->kind != channel::MethodResult::Kind::success) co_return false;
    // The type is tested first because toBool() would also turn numbers and texts into true.
    co_return result->value.typeId() == QMetaType::Bool && result->value.toBool();
}

QCoro::Task<bool> NativeThermalPrinter::printRawBle(QByteArray bytes, QString jobUuid, QString address,
                                                    QString printerUuid) {
    // False covers both notPrinted and mayHavePrinted. A caller that must not print a job twice
    // needs printRawBleAnswer() instead.
    const PrintAnswer answer = co_await printRawBleAnswer(bytes, jobUuid, address, printerUuid);
    co_return answer == PrintAnswer::printed;
}

QCoro::Task<NativeThermalPrinter::PrintAnswer> NativeThermalPrinter::printRawBleAnswer(QByteArray bytes, QString jobUuid,
                                                                                       QString address, QString printerUuid) {
    std::weak_ptr<int> alive = _alive;
    const QVariantMap arguments{{QStringLiteral("macAddress"), withoutNativePrefix(address)},
                                {QStringLiteral("bytes"), bytes},
                                {QStringLiteral("printerUuid"), printerUuid},
                                {QStringLiteral("jobUuid"), jobUuid},
                                {QStringLiteral("autoCut"), false}};
    const std::optional<channel::MethodResult> result =
        co_await invoke(QStringLiteral("printRawBle"), arguments, kPrintLimitMs);
    if (alive.expired()) co_return PrintAnswer::notPrinted;
    // Silence does not stop the host: the job may be printing or still go out, so this can't count
    // as notPrinted.
    if (!result) {
        addLog(crossedLogLine(QStringLiteral("printRawBle timeout after %1s").arg(kPrintLimitMs / 1000)));
        co_return PrintAnswer::mayHavePrinted;
    }
    if (result->kind != channel::MethodResult::Kind::success) co_return PrintAnswer::notPrinted;
    const QVariant& value = result->value;
    // The host may answer with a plain bool or with a map holding details; both shapes are read.
    if (value.typeId() == QMetaType::Bool) co_return value.toBool() ? PrintAnswer::printed : PrintAnswer::notPrinted;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        const QVariant success = map.value(QStringLiteral("success"));
        if (success.typeId() == QMetaType::Bool && success.toBool()) co_return PrintAnswer::printed;
        const QString error = optionalText(map, QStringLiteral("error")).value_or(QStringLiteral("Unknown error"));
        _log.warning(QStringLiteral("printRawBle failed - %1").arg(error));
        // Example: success false with partlySent true gives mayHavePrinted; without partlySent the
        // same answer falls through to notPrinted.
        const QVariant partly = map.value(QStringLiteral("partlySent"));
        if (partly.typeId() == QMetaType::Bool && partly.toBool()) co_return PrintAnswer::mayHavePrinted;
    }
    co_return PrintAnswer::notPrinted;
}

QCoro::Task<QList<DeviceInfoBle>> NativeThermalPrinter::getBleDevices() {
    std::weak_ptr<int> alive = _alive;
    // Copied before the wait, so that logging afterwards does not reach into the client.
    const Logger log = _log;
    const std::optional<channel::MethodResult> result = co_await invoke(QStringLiteral("getBleDevices"), {}, -1);
    QList<DeviceInfoBle> devices;
    if (!result || alive.expired()) co_return devices;
    if (result->kind != channel::MethodResult::Kind::success) {
        log.warning(QStringLiteral("getBleDevices failed - %1").arg(describeResult(*result, QStringLiteral("getBleDevices"))));
        co_return devices;
    }
    if (result->value.typeId() != QMetaType::QVariantList) co_return devices;
    for (const QVariant& element : result->value.toList())
        if (element.typeId() == QMetaType::QVariantMap) devices << DeviceInfoBle::fromMap(element.toMap());
    co_return devices;
}

QCoro::Task<bool> NativeThermalPrinter::checkBleEnabled() {
    // After the wait only this copy and the answer are used, which is why no check of _alive is
    // needed here.
    const Logger log = _log;
    const std::optional<channel::MethodResult> result = co_await invoke(QStringLiteral("checkBleEnabled"), {}, -1);
    if (!result) co_return false;
    if (result->kind != channel::MethodResult::Kind::success) {
        log.warning(
            QStringLiteral("checkBleEnabled failed - %1").arg(describeResult(*result, QStringLiteral("checkBleEnabled"))));
        co_return false;
    }
    co_return result->value.typeId() == QMetaType::Bool && result->value.toBool();
}

void NativeThermalPrinter::append(NativeLogMessage entry) {
    // The oldest lines go first: with 500 held, the 501st pushes out the first. The signal comes
    // after the trimming and passes the local entry, which stays valid even if a slot clears the
    // log.
    _debugLogs.append(entry);
    while (_debugLogs.size() > kMaxLogs) _debugLogs.removeFirst();
    emit onLogMessage(entry);
}

void NativeThermalPrinter::addLog(const QString& text) {
    append({kAppTag + text, appClock().now().toLocalTime()});
}

QString NativeThermalPrinter::getLogsAsText() const {
#ifdef _WIN32
    const QString platform = QStringLiteral("windows");
#else
    const QString platform = QStringLiteral("linux");
#endif
    QString text = QStringLiteral("=== Native Bluetooth Logs ===\nGenerated: %1\nPlatform: %2\n\n")
                       .arg(appClock().now().toLocalTime().toString(Qt::ISODateWithMs), platform);
    // A line comes out as "[14:03:07.250] [APP] text"; the tag is already part of the stored
    // message, so host lines appear without it.
    for (const NativeLogMessage& entry : _debugLogs)
        text += u'[' + entry.formattedTime() + QStringLiteral("] ") + entry.message + u'\n';
    return text;
}

void NativeThermalPrinter::handleMethodCall(const channel::MethodCall& call, channel::Responder responder) {
    const QString& method = call.method;
    // toMap() gives an empty map for other types, so without this flag a malformed call would be
    // emitted as an event full of defaults.
    const bool hasMap = call.arguments.typeId() == QMetaType::QVariantMap;
    const QVariantMap map = call.arguments.toMap();
    if (method == QLatin1String("onLogMessage")) {
        if (hasMap) append(NativeLogMessage::fromMap(map));
    } else if (method == QLatin1String("onBleDeviceFound")) {
        if (hasMap) emit bleDeviceFound(DeviceInfoBle::fromMap(map));
    } else if (method == QLatin1String("onBleDiscoveryStarted")) {
        emit bleDiscoveryStarted();
    } else if (method == QLatin1String("onBleDiscoveryFinished")) {
        emit bleDiscoveryFinished();
    } else if (method == QLatin1String("onUsbDeviceAttached")) {
        if (hasMap) emit usbDeviceAttached(DeviceInfoUsb::fromMap(map));
    } else if (method == QLatin1String("onUsbDeviceDetached")) {
        if (hasMap) emit usbDeviceDetached(DeviceInfoUsb::fromMap(map));
    } else if (method == QLatin1String("onPrintSuccess")) {
        if (hasMap) emit printSucceeded(PrintResultEvent::fromMap(map));
    } else if (method == QLatin1String("onPrintFailed")) {
        if (hasMap) emit printFailed(PrintResultEvent::fromMap(map));
    }
    // Every call is answered with success, including unknown methods and calls dropped for lacking
    // a map. It comes after the signals, so directly connected slots have run by then.
    responder.success();
}

}  // namespace quenla
