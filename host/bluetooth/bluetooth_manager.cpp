/*
 * Keeps one open RFCOMM socket per printer address and sends print jobs over it, reporting log
 * lines and job results to a channel. Addresses are first normalized to one spelling, which is the
 * key for both the sockets and the per-device locks. Connect and Print hold the device's lock for
 * their whole run, so work on one printer is serialized while others proceed; the shared lock
 * covers just the short map accesses. Initialize has to succeed before sockets are used, and
 * Dispose closes them and ends the Winsock session.
 */
#include "bluetooth/bluetooth_manager.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quenla::host {

namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for other characters, so callers test for >=
// 0 and not for truth.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Wall-clock time since the epoch, used to stamp log lines; it can jump when the system clock is
// set, so it does not suit measuring durations.
std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void systemDebugOutput(const std::string& line) {
#ifdef _WIN32
    OutputDebugStringA((line + "\n").c_str());
#else
    std::fprintf(stderr, "%s\n", line.c_str());
#endif
}

constexpr const char* kLine = "BluetoothManager: ";

}  // namespace

// The text starts with a space because it is appended straight after the error number in the log
// line.
std::string connectErrorSuffix(int error) {
    switch (error) {
    case wsa::kAddressNotAvailable: return " (Address not available - wrong MAC address)";
    case wsa::kNetworkDown: return " (Network down - Bluetooth adapter disabled)";
    case wsa::kNetworkUnreachable: return " (Network unreachable - Bluetooth not enabled)";
    case wsa::kTimedOut: return " (Connection timed out - printer may be off)";
    case wsa::kConnectionRefused: return " (Connection refused - printer may not support SPP)";
    case wsa::kHostUnreachable: return " (Host unreachable - printer out of range)";
    default: return " (Unknown error)";
    }
}

BluetoothManager::BluetoothManager(std::unique_ptr<BtApi> api, std::shared_ptr<ManagerChannel> channel,
                                   DebugOutput debugOutput)
    : _channel(std::move(channel)), _api(std::move(api)), _debugOutput(std::move(debugOutput)) {
    // An empty function would throw when called, and Log calls it without a check. The channel, in
    // contrast, may be null and is tested at each use.
    if (!_debugOutput) _debugOutput = systemDebugOutput;
}

BluetoothManager::~BluetoothManager() { Dispose(); }

void BluetoothManager::Log(const std::string& line) {
    _debugOutput(line);
    if (_channel) _channel->logMessage(line, nowMs());
}

void BluetoothManager::Initialize() {
    Log(std::string(kLine) + "Initializing...");
    // Each successful WSAStartup needs one matching WSACleanup, so the flag keeps a repeated call
    // from starting twice. After a failure it stays false, and a later call tries again.
    if (!_winsockStarted) {
        const int error = _api->startup();
        if (error != 0) {
            Log(std::string(kLine) + "WSAStartup failed with error: " + std::to_string(error));
            return;
        }
        _winsockStarted = true;
        Log(std::string(kLine) + "WSAStartup successful");
    }
    Log(std::string(kLine) + "Initialized successfully");
}

void BluetoothManager::Dispose() {
    Log(std::string(kLine) + "Disposing...");
    {
        const std::lock_guard guard(_lock);
        // Sockets are closed before the cleanup below, since Winsock calls fail once the session
        // has ended. Emptying the map and resetting the flag leave a second call, such as the
        // destructor's after an explicit Dispose, nothing to close or clean up.
        for (const auto& [address, socket] : _sockets) _api->close(socket);
        _sockets.clear();
        _deviceLocks.clear();
    }
    if (_winsockStarted) {
        _api->cleanup();
        _winsockStarted = false;
    }
    Log(std::string(kLine) + "Disposed");
}

bool BluetoothManager::IsBluetoothEnabled() { return _api->radioPresent(); }

std::vector<DeviceEntry> BluetoothManager::GetPairedDevices() {
    Log(std::string(kLine) + "Getting paired devices...");
    const std::optional<std::vector<BtDevice>> devices = _api->pairedDevices();
    std::vector<DeviceEntry> entries;
    // No value means there is no radio, while an empty list means a radio without pairings. The
    // caller gets an empty result for both; only the log tells them apart.
    if (!devices) {
        Log(std::string(kLine) + "No Bluetooth radio found");
        return entries;
    }
    if (devices->empty()) Log(std::string(kLine) + "No paired devices found");
    for (const BtDevice& device : *devices) {
        // Bits 8 to 12 of the class of device hold the major class. For 0x040680, shifting by 8
        // gives 0x0406 and the mask leaves 6, the imaging class that printers belong to.
        DeviceEntry entry{device.name, FormatAddress(device.address), device.classOfDevice,
                          int((device.classOfDevice >> 8) & 0x1F), device.paired, device.connected};
        Log(std::string(kLine) + "Found device: " + entry.name + " (" + entry.address + ")");
        entries.push_back(std::move(entry));
    }
    Log(std::string(kLine) + "Found " + std::to_string(entries.size()) + " paired devices");
    return entries;
}

// Upper-cases hex digits, turns '-' into ':' and drops other characters, so "aa-bb-cc-dd-ee-ff"
// and "AA:BB:CC:DD:EE:FF" reach the same map entry. It does not validate; ParseMacAddress does
// that afterwards.
std::string BluetoothManager::NormalizeMacAddress(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (hexValue(c) >= 0) kept += char(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
        else if (c == ':' || c == '-') kept += ':';
    }
    // An address written without separators keeps 12 characters and gets its colons here:
    // "aabbccddeeff" becomes "AA:BB:CC:DD:EE:FF". One that already has them keeps 17 and is
    // returned as it is.
    if (kept.size() != 12) return kept;
    std::string grouped;
    for (std::size_t i = 0; i < 12; i += 2) {
        if (i > 0) grouped += ':';
        grouped += kept.substr(i, 2);
    }
    return grouped;
}

// Reads six fields of one or two hex digits with ':' between them, the first ending up in the
// highest byte: "1:2:3:4:5:6" gives 0x010203040506. Zero stands for failure, so an all-zero
// address is refused by the callers too.
std::uint64_t BluetoothManager::ParseMacAddress(std::string_view text) {
    std::uint64_t address = 0;
    std::size_t at = 0;
    for (int field = 0; field < 6; ++field) {
        if (field > 0) {
            if (at >= text.size() || text[at] != ':') return 0;
            ++at;
        }
        int value = 0;
        int digits = 0;
        while (digits < 2 && at < text.size() && hexValue(text[at]) >= 0) {
            value = value * 16 + hexValue(text[at]);
            ++at;
            ++digits;
        }
        if (digits == 0) return 0;
        address = (address << 8) | std::uint64_t(value);
    }
    return address;
}

std::string BluetoothManager::FormatAddress(std::uint64_t address) {
    // Six pairs of digits and five colons make 17 characters, plus the terminator. The result has
    // the spelling NormalizeMacAddress produces, so an address from the device list finds its
    // socket again.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned((address >> 40) & 0xFF),
                  unsigned((address >> 32) & 0xFF), unsigned((address >> 24) & 0xFF), unsigned((address >> 16) & 0xFF),
                  unsigned((address >> 8) & 0xFF), unsigned(address & 0xFF));
    return text;
}

// Creates the mutex on first use and returns it unlocked. The shared lock is released on return,
// before the caller locks the device; keep that order, because holding the shared lock while
// waiting for a busy printer would stall the others.
std::mutex& BluetoothManager::GetDeviceLock(const std::string& address) {
    const std::lock_guard guard(_lock);
    std::unique_ptr<std::mutex>& lock = _deviceLocks[address];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

// The caller owns the returned socket and has to store or close it. On failure nothing is left
// open and the result is kInvalidSocket.
BtSocket BluetoothManager::CreateRfcommSocket(std::uint64_t address) {
    Log(std::string(kLine) + "CreateRfcommSocket for " + FormatAddress(address));
    const BtSocket socket = _api->openSocket();
    if (socket == kInvalidSocket) {
        Log(std::string(kLine) + "socket() failed with error " + std::to_string(_api->lastError()));
        return kInvalidSocket;
    }
    Log(std::string(kLine) + "Socket created successfully");
    _api->setTimeouts(socket, kSocketTimeoutMs);
    Log(std::string(kLine) + "Attempting RFCOMM connect...");
    if (!_api->connect(socket, address)) {
        // Read before logging and closing, since later socket calls can overwrite the last error.
        const int error = _api->lastError();
        Log(std::string(kLine) + "connect() failed with error " + std::to_string(error) + connectErrorSuffix(error));
        _api->close(socket);
        return kInvalidSocket;
    }
    Log(std::string(kLine) + "RFCOMM connection successful!");
    return socket;
}

bool BluetoothManager::Connect(std::string_view address) {
    const std::string mac = NormalizeMacAddress(address);
    Log(std::string(kLine) + "Connecting to " + mac);
    const std::lock_guard device(GetDeviceLock(mac));
    {
        const std::lock_guard guard(_lock);
        // A stored socket counts as connected without probing the link. A printer switched off
        // meanwhile is noticed when a send in Print fails, which drops the entry.
        if (_sockets.contains(mac)) {
            Log(std::string(kLine) + "Already connected to " + mac);
            return true;
        }
    }
    const std::uint64_t parsed = ParseMacAddress(mac);
    if (parsed == 0) {
        Log(std::string(kLine) + "Invalid MAC address: " + mac);
        return false;
    }
    // This slow step runs under the device lock alone, so lookups and jobs for other printers go
    // on. The socket is stored only once connected.
    const BtSocket socket = CreateRfcommSocket(parsed);
    if (socket == kInvalidSocket) {
        Log(std::string(kLine) + "Failed to create RFCOMM socket");
        return false;
    }
    {
        const std::lock_guard guard(_lock);
        _sockets[mac] = socket;
    }
    Log(std::string(kLine) + "Connected successfully to " + mac);
    return true;
}

bool BluetoothManager::IsConnected(std::string_view address) {
    const std::string mac = NormalizeMacAddress(address);
    const std::lock_guard guard(_lock);
    return _sockets.contains(mac);
}

void BluetoothManager::Disconnect(std::string_view address) {
    const std::string mac = NormalizeMacAddress(address);
    Log(std::string(kLine) + "Disconnecting from " + mac);
    // Carries the outcome out of the locked block, so the message is logged after the shared lock
    // is released. An address without a socket changes nothing.
    bool closed = false;
    {
        const std::lock_guard guard(_lock);
        const auto found = _sockets.find(mac);
        if (found != _sockets.end()) {
            _api->close(found->second);
            _sockets.erase(found);
            closed = true;
        }
    }
    if (closed) Log(std::string(kLine) + "Disconnected from " + mac);
}

// Print calls this before each return of false, so a failed job is reported through the channel as
// well as by the result.
void BluetoothManager::printFailed(const std::string& jobUuid, const std::string& error) {
    if (_channel) _channel->printFailed(jobUuid, error);
}

bool BluetoothManager::Print(std::string_view address, const std::vector<std::uint8_t>& bytes,
                             const std::string& printerUuid, const std::string& jobUuid, bool* partlySent) {
    // Cleared first, so the early failures below report that nothing was sent. The pointer may be
    // null when the caller does not need the answer.
    if (partlySent) *partlySent = false;
    const std::string mac = NormalizeMacAddress(address);
    Log(std::string(kLine) + "Printing " + std::to_string(bytes.size()) + " bytes to " + mac);
    const std::lock_guard device(GetDeviceLock(mac));
    BtSocket socket = kInvalidSocket;
    {
        const std::lock_guard guard(_lock);
        const auto found = _sockets.find(mac);
        if (found != _sockets.end()) socket = found->second;
    }
    if (socket == kInvalidSocket) {
        const std::uint64_t parsed = ParseMacAddress(mac);
        if (parsed == 0) {
            Log(std::string(kLine) + "Invalid MAC address for print: " + mac);
            printFailed(jobUuid, "Invalid MAC address");
            return false;
        }
        // Connects directly and not through Connect, which would lock this device's mutex a second
        // time on the same thread. The new socket stays open after the job for the next one.
        socket = CreateRfcommSocket(parsed);
        if (socket == kInvalidSocket) {
            Log(std::string(kLine) + "Failed to connect for print");
            printFailed(jobUuid, "Connection failed");
            return false;
        }
        const std::lock_guard guard(_lock);
        _sockets[mac] = socket;
    }
    // Sent in pieces of at most INT_MAX bytes, so a count never overflows.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int length = int(std::min<std::size_t>(bytes.size() - sent, INT_MAX));
        const int taken = _api->send(socket, reinterpret_cast<const char*>(bytes.data()) + sent, length);
        if (taken < 0) {
            const int error = _api->lastError();
            Log(std::string(kLine) + "Send failed with error: " + std::to_string(error));
            // Tells the caller whether a repeat could print something twice. If 2000 of 5000 bytes
            // were taken before the error, this is true; an error on the first send gives false,
            // except a timeout, after which it is unknown how much went out.
            if (partlySent) *partlySent = sent > 0 || error == wsa::kTimedOut;
            {
                const std::lock_guard guard(_lock);
                // Removed from the map before it is closed, so no lookup finds a closed socket and
                // the next job connects anew.
                _sockets.erase(mac);
            }
            _api->close(socket);
            printFailed(jobUuid, "Send failed: " + std::to_string(error));
            return false;
        }
        // A send may take fewer bytes than offered; the next pass continues from the new offset.
        sent += std::size_t(taken);
    }
    Log(std::string(kLine) + "Print successful, sent " + std::to_string(sent) + " bytes");
    // Success means the socket took all the bytes, not that the paper came out. An empty job also
    // ends here, once a connection exists.
    if (_channel) _channel->printSucceeded(jobUuid, printerUuid);
    return true;
}

}  // namespace quenla::host
