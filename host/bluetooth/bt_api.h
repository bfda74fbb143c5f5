#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenla::host {

// A socket of the Bluetooth layer: a Winsock SOCKET on Windows, a number of the Linux layer.
using BtSocket = std::uintptr_t;
inline constexpr BtSocket kInvalidSocket = ~BtSocket(0);

// Winsock error numbers the manager names in its log; the Linux layer answers with them too.
namespace wsa {
inline constexpr int kNotInitialised = 10093;
inline constexpr int kAddressNotAvailable = 10049;
inline constexpr int kNetworkDown = 10050;
inline constexpr int kNetworkUnreachable = 10051;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
inline constexpr int kHostUnreachable = 10065;
inline constexpr int kProtocolNotSupported = 10043;
inline constexpr int kInvalidArgument = 10022;
inline constexpr int kAccessDenied = 10013;
}  // namespace wsa

// A device the system knows, as the radio reports it.
struct BtDevice {
    std::string name;  // UTF-8
    std::uint64_t address = 0;  // the 48-bit device address, first pair in bits 47-40
    std::uint32_t classOfDevice = 0;
    bool paired = false;
    bool connected = false;
    bool operator==(const BtDevice&) const = default;
};

// The few system calls the Bluetooth manager makes, shaped as Winsock's: start and stop, the
// radio, the paired devices, an RFCOMM socket to a device's Serial Port service, blocking sends,
// and the error number of the last failed call.
class BtApi {
public:
    virtual ~BtApi() = default;

    // 0, or the error number of the failed start (WSAStartup).
    virtual int startup() = 0;
    virtual void cleanup() = 0;
    virtual bool radioPresent() = 0;
    // The devices the first radio already knows; nothing when there is no radio.
    virtual std::optional<std::vector<BtDevice>> pairedDevices() = 0;
    // An RFCOMM stream socket, or kInvalidSocket (see lastError).
    virtual BtSocket openSocket() = 0;
    // Receive and send limits of the socket.
    virtual void setTimeouts(BtSocket socket, int milliseconds) = 0;
    // Connects to the device's Serial Port service; false: see lastError.
    virtual bool connect(BtSocket socket, std::uint64_t address) = 0;
    // Bytes taken, or -1 (see lastError).
    virtual int send(BtSocket socket, const char* data, int length) = 0;
    virtual void close(BtSocket socket) = 0;
    virtual int lastError() = 0;
};

// The system's own layer: Winsock on Windows, QtBluetooth elsewhere.
std::unique_ptr<BtApi> makeSystemBtApi();

}  // namespace quenla::host
