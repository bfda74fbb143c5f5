// Winsock and the Windows Bluetooth API under the manager; no Qt here.
#include "bluetooth/bt_api.h"

// winsock2.h before windows.h, and ws2bth.h after both.
#include <winsock2.h>
#include <windows.h>
#include <ws2bth.h>
#include <bluetoothapis.h>

namespace quenla::host {

namespace {

// The Serial Port Profile's service class, 00001101-0000-1000-8000-00805F9B34FB.
constexpr GUID kSerialPortService = {0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

// Converts in two passes: the first call has no buffer and only measures, the second writes. The
// length -1 makes the count include the terminating zero, so "abc" measures 4 and the string gets
// 3 characters. A size of 1 is empty text and 0 is a failed conversion; both give an empty string.
std::string toUtf8(const wchar_t* text) {
    if (!text) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string result(std::size_t(size - 1), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr) == 0) return {};
    return result;
}

// The first radio: its search and its handle, closed together.
struct FirstRadio {
    HBLUETOOTH_RADIO_FIND search = nullptr;
    HANDLE radio = nullptr;

    FirstRadio() {
        BLUETOOTH_FIND_RADIO_PARAMS params{};
        params.dwSize = sizeof params;
        search = BluetoothFindFirstRadio(&params, &radio);
    }
    // The search and the radio are separate handles, each with its own closing call. When no radio
    // was found both are still null and nothing is closed.
    ~FirstRadio() {
        if (search) BluetoothFindRadioClose(search);
        if (radio) CloseHandle(radio);
    }
    // A copy would close the same two handles a second time.
    FirstRadio(const FirstRadio&) = delete;
    FirstRadio& operator=(const FirstRadio&) = delete;
    bool found() const { return search != nullptr; }
};

class WindowsBtApi final : public BtApi {
public:
    // WSAStartup hands back its error directly, so a failed start is read from this result and not
    // from lastError.
    int startup() override {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }
    void cleanup() override { WSACleanup(); }

    // The temporary lives until the end of the statement, so both handles are closed again before
    // the answer is returned.
    bool radioPresent() override { return FirstRadio().found(); }

    std::optional<std::vector<BtDevice>> pairedDevices() override {
        const FirstRadio first;
        // No radio gives nullopt, while a radio without matching devices gives an empty list
        // further down; callers can tell the two apart.
        if (!first.found()) return std::nullopt;
        BLUETOOTH_DEVICE_SEARCH_PARAMS search{};
        search.dwSize = sizeof search;
        search.fReturnAuthenticated = TRUE;
        search.fReturnRemembered = TRUE;
        search.fReturnUnknown = FALSE;
        search.fReturnConnected = TRUE;
        // Without an inquiry Windows answers from the devices it already knows and does not scan
        // the air. Remembered devices need not be authenticated, which is why the paired flag is
        // taken from each entry.
        search.fIssueInquiry = FALSE;
        search.cTimeoutMultiplier = 0;
        search.hRadio = first.radio;
        BLUETOOTH_DEVICE_INFO info{};
        info.dwSize = sizeof info;
        std::vector<BtDevice> devices;
        HBLUETOOTH_DEVICE_FIND found = BluetoothFindFirstDevice(&search, &info);
        if (!found) return devices;
        do {
            devices.push_back({toUtf8(info.szName), info.Address.ullLong, info.ulClassofDevice,
                               info.fAuthenticated != FALSE, info.fConnected != FALSE});
            // Clears the previous device's fields before the next one is read. The reset also
            // zeroes dwSize, which the call needs, so it is set again.
            info = BLUETOOTH_DEVICE_INFO{};
            info.dwSize = sizeof info;
        } while (BluetoothFindNextDevice(found, &info));
        BluetoothFindDeviceClose(found);
        return devices;
    }

    BtSocket openSocket() override {
        const SOCKET s = socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
        return s == INVALID_SOCKET ? kInvalidSocket : BtSocket(s);
    }

    void setTimeouts(BtSocket socket, int milliseconds) override {
        // Winsock takes these two limits as a DWORD of milliseconds, so 15000 is passed as it is
        // for fifteen seconds.
        const DWORD limit = DWORD(milliseconds);
        setsockopt(SOCKET(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
        setsockopt(SOCKET(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    }

    bool connect(BtSocket socket, std::uint64_t address) override {
        SOCKADDR_BTH target{};
        target.addressFamily = AF_BTH;
        target.btAddr = address;
        target.serviceClassId = kSerialPortService;
        target.port = BT_PORT_ANY;
        // The leading :: is needed: inside the class, plain connect would name this member.
        return ::connect(SOCKET(socket), reinterpret_cast<const sockaddr*>(&target), sizeof target) != SOCKET_ERROR;
    }

    int send(BtSocket socket, const char* data, int length) override {
        const int sent = ::send(SOCKET(socket), data, length, 0);
        // A count smaller than length is passed on unchanged, so sending the rest is up to the
        // caller.
        return sent == SOCKET_ERROR ? -1 : sent;
    }

    void close(BtSocket socket) override { closesocket(SOCKET(socket)); }

    // Winsock keeps this number per thread, so read it on the thread of the failed call and before
    // another Winsock call.
    int lastError() override { return WSAGetLastError(); }
};

}  // namespace

std::unique_ptr<BtApi> makeSystemBtApi() { return std::make_unique<WindowsBtApi>(); }

}  // namespace quenla::host
