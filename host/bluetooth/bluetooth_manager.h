#pragma once

#include "bluetooth/bt_api.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quenla::host {

// A paired device as the manager reports it.
struct DeviceEntry {
    std::string name;
    std::string address;  // AA:BB:CC:DD:EE:FF
    std::uint32_t classOfDevice = 0;
    int majorDeviceClass = 0;  // (classOfDevice >> 8) & 0x1F
    bool paired = false;
    bool connected = false;
    bool operator==(const DeviceEntry&) const = default;
};

// Where the manager reports to the application, when it is given such a channel.
class ManagerChannel {
public:
    virtual ~ManagerChannel() = default;
    // A log line without its line feed, at milliseconds since the epoch.
    virtual void logMessage(const std::string& line, std::int64_t timestampMs) = 0;
    virtual void printSucceeded(const std::string& jobUuid, const std::string& printerUuid) = 0;
    // error: "Invalid MAC address", "Connection failed" or "Send failed: <number>".
    virtual void printFailed(const std::string& jobUuid, const std::string& error) = 0;
};

// Prints raw bytes to paired Bluetooth printers over RFCOMM: one open socket per printer address,
// reused by later prints and forgotten after a failed send; one print or connect at a time per
// address. Every step is a "BluetoothManager: " line on the debug output.
class BluetoothManager {
public:
    using DebugOutput = std::function<void(const std::string& line)>;
    static constexpr int kSocketTimeoutMs = 15000;

    // debugOutput gets every line without its line feed; empty: the system's debug output.
    explicit BluetoothManager(std::unique_ptr<BtApi> api, std::shared_ptr<ManagerChannel> channel = {},
                              DebugOutput debugOutput = {});
    ~BluetoothManager();
    BluetoothManager(const BluetoothManager&) = delete;
    BluetoothManager& operator=(const BluetoothManager&) = delete;

    void Initialize();
    void Dispose();
    bool IsBluetoothEnabled();
    std::vector<DeviceEntry> GetPairedDevices();

    // Hex digits upper-cased, "-" as ":", anything else dropped; twelve digits regrouped in pairs.
    static std::string NormalizeMacAddress(std::string_view text);
    // Six fields of one or two hex digits from the start of the text; 0 when fewer.
    static std::uint64_t ParseMacAddress(std::string_view text);
    static std::string FormatAddress(std::uint64_t address);

    std::mutex& GetDeviceLock(const std::string& address);
    BtSocket CreateRfcommSocket(std::uint64_t address);
    bool Connect(std::string_view address);
    bool IsConnected(std::string_view address);
    void Disconnect(std::string_view address);
    // False when not every byte went; partlySent then says whether part of the job may be on
    // paper: some bytes went before the send failed, or the send timed out (its bytes are then
    // in an unknown state). A job that failed before any byte went can be sent again.
    bool Print(std::string_view address, const std::vector<std::uint8_t>& bytes, const std::string& printerUuid,
               const std::string& jobUuid, bool* partlySent = nullptr);

    void Log(const std::string& line);

private:
    void printFailed(const std::string& jobUuid, const std::string& error);

    std::shared_ptr<ManagerChannel> _channel;
    std::map<std::string, BtSocket> _sockets;
    std::map<std::string, std::unique_ptr<std::mutex>> _deviceLocks;
    std::mutex _lock;
    bool _winsockStarted = false;
    std::unique_ptr<BtApi> _api;
    DebugOutput _debugOutput;
};

// The line a failed connect ends with, by Winsock error.
std::string connectErrorSuffix(int error);

}  // namespace quenla::host
