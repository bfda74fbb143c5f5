/*
 * Turns QtBluetooth's event-driven work into blocking calls: an operation is started on the layer,
 * then waitUntil runs events until the layer's state shows an outcome or a limit passes. Failures
 * leave a Winsock number in _lastError; success does not reset it, so it has meaning only right
 * after a failed call. Sockets can be opened only between startup and cleanup, and each number
 * keeps its send limit in _sendLimits until it is closed.
 */
#include "bluetooth/linux_bt_api.h"

#include "bluetooth/bluetooth_manager.h"

namespace quenla::host {

namespace {

constexpr std::chrono::milliseconds kDefaultSendLimit{BluetoothManager::kSocketTimeoutMs};

}  // namespace

LinuxBtApi::LinuxBtApi(std::unique_ptr<QtBluetoothLayer> layer) : _layer(std::move(layer)) {}

// The deadline is fixed once, so repeated wake-ups cannot stretch the wait. The condition is
// tested before the time, so one that already holds succeeds even with a limit of zero. The
// remainder is cut to whole milliseconds: with 0.4 ms left it counts as passed.
template <class Done>
bool LinuxBtApi::waitUntil(Done done, std::chrono::milliseconds limit) {
    const QtBluetoothLayer::TimePoint deadline = _layer->now() + limit;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - _layer->now());
        if (left.count() <= 0) return false;
        _layer->waitForEvents(left);
    }
    return true;
}

int LinuxBtApi::startup() {
    _started = true;
    return 0;
}

void LinuxBtApi::cleanup() { _started = false; }

bool LinuxBtApi::radioPresent() { return _layer->radioPowered(); }

// Major class 6 and minor class 32 without service bits give 0x600 | 0x80 = 0x680. Shifting that
// right by 8 and masking with 0x1F yields 6 again.
std::uint32_t LinuxBtApi::classOfDevice(const QBluetoothDeviceInfo& device) {
    return (std::uint32_t(device.serviceClasses().toInt()) << 13) | (std::uint32_t(device.majorDeviceClass()) << 8) |
           (std::uint32_t(device.minorDeviceClass()) << 2);
}

std::optional<std::vector<BtDevice>> LinuxBtApi::pairedDevices() {
    if (!_layer->radioPowered()) return std::nullopt;
    _layer->startDiscovery();
    // Running out of time is no failure: the search is stopped and the devices found so far are
    // used.
    if (!waitUntil([this] { return _layer->discoveryEnded(); }, kDiscoveryLimit)) _layer->stopDiscovery();
    const QList<QBluetoothAddress> connected = _layer->connectedDevices();
    std::vector<BtDevice> devices;
    for (const QBluetoothDeviceInfo& info : _layer->discoveredDevices()) {
        // Every status other than Unpaired counts as paired, so the entry below can set its paired
        // flag to a plain true.
        if (_layer->pairingStatus(info.address()) == QBluetoothLocalDevice::Unpaired) continue;
        devices.push_back({info.name().toStdString(), info.address().toUInt64(), classOfDevice(info), true,
                           connected.contains(info.address())});
    }
    return devices;
}

int LinuxBtApi::winsockError(QBluetoothSocket::SocketError error) {
    using E = QBluetoothSocket::SocketError;
    switch (error) {
    case E::HostNotFoundError: return wsa::kHostUnreachable;
    case E::ServiceNotFoundError: return wsa::kConnectionRefused;
    case E::NetworkError: return wsa::kNetworkDown;
    case E::RemoteHostClosedError: return wsa::kConnectionReset;
    case E::UnsupportedProtocolError: return wsa::kProtocolNotSupported;
    case E::MissingPermissionsError: return wsa::kAccessDenied;
    // These have no closer Winsock number and fall through to kInvalidArgument.
    case E::OperationError:
    case E::UnknownSocketError:
    case E::NoSocketError: break;
    }
    return wsa::kInvalidArgument;
}

BtSocket LinuxBtApi::openSocket() {
    if (!_started) {
        _lastError = wsa::kNotInitialised;
        return kInvalidSocket;
    }
    const BtSocket socket = BtSocket(_layer->openSocket());
    // Gives the socket a limit even when setTimeouts is not called for it.
    _sendLimits[socket] = kDefaultSendLimit;
    return socket;
}

void LinuxBtApi::setTimeouts(BtSocket socket, int milliseconds) {
    _sendLimits[socket] = std::chrono::milliseconds(milliseconds);
}

bool LinuxBtApi::connect(BtSocket socket, std::uint64_t address) {
    const int number = int(socket);
    _layer->connectToSerialPort(number, QBluetoothAddress(quint64(address)));
    using State = QBluetoothSocket::SocketState;
    // An unconnected state or a socket error also ends the wait, so a refused connect returns
    // early. Settled therefore does not mean connected, and the state is checked again below.
    const bool settled = waitUntil(
        [&] {
            const State state = _layer->socketState(number);
            return state == State::ConnectedState || state == State::UnconnectedState ||
                   _layer->socketError(number) != QBluetoothSocket::SocketError::NoSocketError;
        },
        kConnectLimit);
    if (!settled) {
        _lastError = wsa::kTimedOut;
        return false;
    }
    if (_layer->socketState(number) == State::ConnectedState &&
        _layer->socketError(number) == QBluetoothSocket::SocketError::NoSocketError)
        return true;
    _lastError = winsockError(_layer->socketError(number));
    return false;
}

int LinuxBtApi::send(BtSocket socket, const char* data, int length) {
    const int number = int(socket);
    using State = QBluetoothSocket::SocketState;
    auto failed = [&] {
        return _layer->socketError(number) != QBluetoothSocket::SocketError::NoSocketError ||
               _layer->socketState(number) != State::ConnectedState;
    };
    // A connection that dropped without a socket error is reported as a reset. Returning -1 from
    // here lets each failing path set the error and leave in one statement.
    auto failure = [&] {
        const QBluetoothSocket::SocketError error = _layer->socketError(number);
        _lastError = error == QBluetoothSocket::SocketError::NoSocketError ? wsa::kConnectionReset : winsockError(error);
        return -1;
    };
    if (failed()) return failure();
    const qint64 taken = _layer->write(number, data, length);
    // Taking nothing is a failure only if there was something to send; an empty send may go on.
    if (taken < 0 || (taken == 0 && length > 0)) return failure();
    const auto limit = _sendLimits.contains(socket) ? _sendLimits[socket] : kDefaultSendLimit;
    // The write only hands bytes to the socket's buffer, so success has to wait until that is
    // empty. On a timeout some bytes may already have left, and -1 does not tell how many.
    if (!waitUntil([&] { return _layer->bytesToWrite(number) == 0 || failed(); }, limit)) {
        _lastError = wsa::kTimedOut;
        return -1;
    }
    // The wait also ends on a failure, and an emptied buffer does not rule one out, so failure is
    // tested before the count is returned.
    if (failed()) return failure();
    return int(taken);
}

void LinuxBtApi::close(BtSocket socket) {
    _sendLimits.erase(socket);
    _layer->closeSocket(int(socket));
}

#ifndef _WIN32
std::unique_ptr<BtApi> makeSystemBtApi() { return std::make_unique<LinuxBtApi>(makeQtBluetoothLayer()); }
#endif

}  // namespace quenla::host
