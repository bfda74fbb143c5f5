#pragma once

#include "bluetooth/bluetooth_manager.h"
#include "channel/method_channel.h"
#include "serial_worker.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quenla::host {

// The host's answer on "com.quenla.pos/thermal_printer": the application's Bluetooth calls turned
// into operations of the process's one BluetoothManager, made on a worker thread one at a time
// in arrival order (a connect or a send may block for seconds; the till's loop goes on), with the
// replies posted back to the loop. The manager's lines go to the application as "onLogMessage",
// and a print's outcome as "onPrintSuccessWindows" or "onPrintFailedWindows". A print answers
// true, false when nothing went out, or {"success": false, "error", "partlySent": true} when part
// of the job may be on paper.
class ThermalPrinterPlugin {
public:
    static inline const QString kChannel = QStringLiteral("com.quenla.pos/thermal_printer");
    // Made on the worker thread, which its objects then live on.
    using ApiFactory = std::function<std::unique_ptr<BtApi>()>;
    using DebugOutput = BluetoothManager::DebugOutput;

    // debugOutput: every "ThermalPrinterPlugin: " and "BluetoothManager: " line; empty: the log.
    explicit ThermalPrinterPlugin(channel::Messenger& messenger, ApiFactory factory = makeSystemBtApi,
                                  DebugOutput debugOutput = {});
    // Disposes the manager (closing every connection) on its thread, then ends the thread.
    ~ThermalPrinterPlugin();
    ThermalPrinterPlugin(const ThermalPrinterPlugin&) = delete;
    ThermalPrinterPlugin& operator=(const ThermalPrinterPlugin&) = delete;

    // Asks the radio on the worker and registers when registersWith says so; `done` learns, on
    // the caller's loop, whether the channel got its handler.
    void start(std::function<void(bool registered)> done = {});
    // Installs the channel's handler.
    void registerChannel();
    bool isRegistered() const { return _registered; }

    // Windows answers every call; elsewhere the channel is answered only where a radio exists,
    // so that a till without one keeps its serial-port road.
    static bool registersWith(bool radio);

private:
    class ToApplication;

    void handle(const channel::MethodCall& call, channel::Responder responder);
    // One call's work and answer, on the worker.
    channel::MethodResult work(const channel::MethodCall& call);
    void output(const QString& line) const;

    channel::MethodChannel _channel;
    ApiFactory _factory;
    DebugOutput _debugOutput;
    bool _registered = false;
    // Replies and calls to the application are delivered through it, on the caller's thread.
    std::unique_ptr<QObject> _context;
    std::shared_ptr<ToApplication> _toApplication;
    std::unique_ptr<BluetoothManager> _manager;  // worker only
    SerialWorker _worker;
};

}  // namespace quenla::host
