/*
 * Answers the till's printer calls. handle() records each call, has work() carry it out, and then
 * lays the script for that method over the answer. The effects of work() therefore stand even when
 * the script replaces or withholds the answer: a print scripted to fail still lands in printed and
 * still sends its callback.
 */
#include "support/fake_thermal_host.h"

namespace quenla::test {

namespace {

// Takes a byte array as it is, or a list of ints of which the low 8 bits count: 283 becomes 27 and
// -1 becomes 0xff. Elements of other types are skipped, and any other value gives no bytes, which
// printRawBle answers with an error.
QByteArray bytesOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray) return value.toByteArray();
    QByteArray bytes;
    if (value.typeId() == QMetaType::QVariantList)
        for (const QVariant& element : value.toList())
            if (element.typeId() == QMetaType::Int) bytes.append(char(element.toInt() & 0xff));
    return bytes;
}

}  // namespace

FakeThermalHost::FakeThermalHost(channel::Messenger& hostSide)
    : _channel(hostSide, QStringLiteral("com.quenla.pos/thermal_printer")) {
    _channel.setMethodCallHandler(
        [this](const channel::MethodCall& call, channel::Responder responder) { handle(call, responder); });
}

// The handler captures this object, so it is taken off the channel before the object goes.
FakeThermalHost::~FakeThermalHost() { _channel.setMethodCallHandler({}); }

QStringList FakeThermalHost::methods() const {
    QStringList names;
    for (const auto& call : calls) names << call.method;
    return names;
}

void FakeThermalHost::call(const QString& method, const QVariant& arguments) {
    _channel.invokeMethod(method, arguments);
}

void FakeThermalHost::log(const QString& message, qint64 timestampMs) {
    call(QStringLiteral("onLogMessage"),
         QVariantMap{{QStringLiteral("message"), message}, {QStringLiteral("timestamp"), qlonglong(timestampMs)}});
}

channel::MethodResult FakeThermalHost::work(const channel::MethodCall& request) {
    using channel::MethodResult;
    const QString& method = request.method;
    const bool isMap = request.arguments.typeId() == QMetaType::QVariantMap;
    const QVariantMap args = request.arguments.toMap();
    const QString mac = args.value(QStringLiteral("macAddress")).toString();
    if (method == QLatin1String("setup")) {
        // Until this is set, the other methods report the radio off, no devices and no connection,
        // whatever the test put in the fields.
        _manager = true;
        log(QStringLiteral("Bluetooth manager initialised"), appClock().now().toMSecsSinceEpoch());
        return MethodResult::success(true);
    }
    if (method == QLatin1String("checkBleEnabled")) return MethodResult::success(_manager && radio);
    if (method == QLatin1String("getBleDevices")) return MethodResult::success(_manager ? devices : QVariantList{});
    if (method == QLatin1String("connectBle") || method == QLatin1String("printRawBle")) {
        // Tested before the address, because arguments that are no map convert to an empty one and
        // would be reported as a missing macAddress.
        if (!isMap) return MethodResult::error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Expected map arguments"));
        if (mac.isEmpty()) return MethodResult::error(QStringLiteral("INVALID_ARGS"), QStringLiteral("macAddress is required"));
    }
    if (method == QLatin1String("connectBle")) return MethodResult::success(_manager && reachable.contains(mac));
    if (method == QLatin1String("printRawBle")) {
        const QByteArray bytes = bytesOf(args.value(QStringLiteral("bytes")));
        if (bytes.isEmpty()) return MethodResult::error(QStringLiteral("INVALID_ARGS"), QStringLiteral("bytes is required"));
        const QVariant jobUuid = args.value(QStringLiteral("jobUuid"));
        // An unreachable printer is no channel error: the application gets the failure callback
        // with its jobUuid, and the call itself answers false.
        if (!_manager || !reachable.contains(mac)) {
            call(QStringLiteral("onPrintFailedWindows"),
                 QVariantMap{{QStringLiteral("jobUuid"), jobUuid}, {QStringLiteral("error"), QStringLiteral("Connection failed")}});
            return MethodResult::success(false);
        }
        printed << std::pair(mac, bytes);
        log(QStringLiteral("Sent %1 bytes to %2").arg(bytes.size()).arg(mac), appClock().now().toMSecsSinceEpoch());
        // Sent before the call's own answer, which a scripted delay puts off further.
        call(QStringLiteral("onPrintSuccessWindows"),
             QVariantMap{{QStringLiteral("jobUuid"), jobUuid}, {QStringLiteral("printerUuid"), args.value(QStringLiteral("printerUuid"))}});
        return MethodResult::success(true);
    }
    return MethodResult::success({});
}

void FakeThermalHost::handle(const channel::MethodCall& call, channel::Responder responder) {
    calls << call;
    // A method without a script gets a default one, which leaves the answer of work() as it is.
    const Script script = scripts.value(call.method);
    channel::MethodResult result = work(call);
    if (script.value) result = channel::MethodResult::success(*script.value);
    // Applied after the value, so an error wins over it. notImplemented wins over both when the
    // answer is sent, and silent over everything.
    if (script.error) result = channel::MethodResult::error(script.error->first, script.error->second);
    if (script.silent) return;
    // Holds copies, since a delayed answer runs after this call has returned.
    auto answer = [responder, result, notImplemented = script.notImplemented]() mutable {
        if (notImplemented) responder.notImplemented();
        else if (result.kind == channel::MethodResult::Kind::error) responder.error(result.code, result.message);
        else responder.success(result.value);
    };
    if (script.delayMs <= 0) {
        answer();
        return;
    }
    // Runs on the application clock, so under a FakeClock a delay of 500 passes only once the test
    // advances it by 500 ms.
    std::shared_ptr<AppTimer> timer = appClock().createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &AppTimer::timeout, timer.get(), answer);
    timer->start(script.delayMs);
    // Keeps the timer alive; without this it would be destroyed on return and the answer would
    // never go out.
    _timers << timer;
}

}  // namespace quenla::test
