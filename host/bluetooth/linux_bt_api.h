#pragma once

#include "bluetooth/bt_api.h"
#include "bluetooth/qt_bluetooth_layer.h"

#include <chrono>
#include <map>
#include <memory>

namespace quenla::host {

// The manager's Bluetooth layer on QtBluetooth: the radio and the paired classic devices from
// the local device and a discovery cut after 10 s; RFCOMM sockets to the Serial Port service,
// each call waiting on the layer's signals within its limit. Qt's socket errors come back as
// the Winsock numbers the manager logs, so its lines read the same on every build.
class LinuxBtApi final : public BtApi {
public:
    static constexpr std::chrono::milliseconds kDiscoveryLimit{10000};
    // The system gives up on a connect by itself; this only keeps a call from waiting forever.
    static constexpr std::chrono::milliseconds kConnectLimit{60000};

    explicit LinuxBtApi(std::unique_ptr<QtBluetoothLayer> layer);

    int startup() override;
    void cleanup() override;
    bool radioPresent() override;
    std::optional<std::vector<BtDevice>> pairedDevices() override;
    BtSocket openSocket() override;
    void setTimeouts(BtSocket socket, int milliseconds) override;
    bool connect(BtSocket socket, std::uint64_t address) override;
    int send(BtSocket socket, const char* data, int length) override;
    void close(BtSocket socket) override;
    int lastError() override { return _lastError; }

    // The Winsock number of a socket error.
    static int winsockError(QBluetoothSocket::SocketError error);
    // The 32-bit class of device put back together from its parts.
    static std::uint32_t classOfDevice(const QBluetoothDeviceInfo& device);

private:
    // Waits until done() or the limit; false when the limit passed first.
    template <class Done>
    bool waitUntil(Done done, std::chrono::milliseconds limit);

    std::unique_ptr<QtBluetoothLayer> _layer;
    bool _started = false;
    int _lastError = 0;
    std::map<BtSocket, std::chrono::milliseconds> _sendLimits;
};

}  // namespace quenla::host
