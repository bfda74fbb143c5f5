/*
 * Keeps the Qt objects behind plain socket numbers and lets a caller sleep until one of them
 * reports something. Signals carry no result to the caller: they set the discovery flag where
 * needed and call wake, which ends the event loop inside waitForEvents. The caller then reads the
 * state again through the getters and decides whether to wait once more. Objects and waits belong
 * to one thread, since its event loop delivers the signals.
 */
#include "bluetooth/qt_bluetooth_layer.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothUuid>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <map>

namespace quenla::host {

namespace {

class QtLayer final : public QtBluetoothLayer {
public:
    QtLayer() : _local(std::make_unique<QBluetoothLocalDevice>()) {}

    ~QtLayer() override {
        // Aborting here lets signals raised by it run while _waiting still exists; as a later
        // member it is destroyed before _sockets.
        for (auto& [number, socket] : _sockets) socket->abort();
    }

    bool radioPowered() override {
        return _local->isValid() && _local->hostMode() != QBluetoothLocalDevice::HostPoweredOff;
    }
    QBluetoothLocalDevice::Pairing pairingStatus(const QBluetoothAddress& address) override {
        return _local->pairingStatus(address);
    }
    QList<QBluetoothAddress> connectedDevices() override { return _local->connectedDevices(); }

    void startDiscovery() override {
        // Replacing the agent drops the earlier discovery together with its results and
        // connections.
        _agent = std::make_unique<QBluetoothDeviceDiscoveryAgent>();
        // Cleared before the start, so that an error signalled from within start() is not
        // overwritten.
        _discoveryEnded = false;
        QObject::connect(_agent.get(), &QBluetoothDeviceDiscoveryAgent::finished, _agent.get(), [this] { ended(); });
        QObject::connect(_agent.get(), &QBluetoothDeviceDiscoveryAgent::canceled, _agent.get(), [this] { ended(); });
        QObject::connect(_agent.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred, _agent.get(), [this] { ended(); });
        _agent->start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
        // An agent that did not become active may send no further signal; without this the caller
        // would wait out its whole limit.
        if (!_agent->isActive()) _discoveryEnded = true;
    }
    bool discoveryEnded() override { return !_agent || _discoveryEnded; }
    void stopDiscovery() override {
        if (_agent && _agent->isActive()) _agent->stop();
        // Set directly, so the discovery counts as ended without waiting for the canceled signal.
        _discoveryEnded = true;
    }
    QList<QBluetoothDeviceInfo> discoveredDevices() override {
        return _agent ? _agent->discoveredDevices() : QList<QBluetoothDeviceInfo>();
    }

    int openSocket() override {
        // Numbers begin at 1 and are not reused after a close, so an old number finds nothing
        // instead of a newer socket.
        const int number = ++_lastSocket;
        auto socket = std::make_unique<QBluetoothSocket>(QBluetoothServiceInfo::RfcommProtocol);
        QBluetoothSocket* raw = socket.get();
        // The socket is also the context object of these connections, so they vanish with it. Each
        // signal only wakes the waiter, which then looks at state, error and buffer itself.
        QObject::connect(raw, &QBluetoothSocket::connected, raw, [this] { wake(); });
        QObject::connect(raw, &QBluetoothSocket::errorOccurred, raw, [this] { wake(); });
        QObject::connect(raw, &QBluetoothSocket::stateChanged, raw, [this] { wake(); });
        QObject::connect(raw, &QBluetoothSocket::bytesWritten, raw, [this] { wake(); });
        _sockets[number] = std::move(socket);
        return number;
    }
    void connectToSerialPort(int number, const QBluetoothAddress& address) override {
        if (QBluetoothSocket* socket = find(number))
            socket->connectToService(address, QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort));
    }
    QBluetoothSocket::SocketState socketState(int number) override {
        QBluetoothSocket* socket = find(number);
        return socket ? socket->state() : QBluetoothSocket::SocketState::UnconnectedState;
    }
    QBluetoothSocket::SocketError socketError(int number) override {
        QBluetoothSocket* socket = find(number);
        // An unknown number reads as unconnected and in error, so a wait on it ends at once.
        return socket ? socket->error() : QBluetoothSocket::SocketError::OperationError;
    }
    qint64 write(int number, const char* data, qint64 length) override {
        QBluetoothSocket* socket = find(number);
        return socket ? socket->write(data, length) : -1;
    }
    qint64 bytesToWrite(int number) override {
        QBluetoothSocket* socket = find(number);
        return socket ? socket->bytesToWrite() : 0;
    }
    void closeSocket(int number) override {
        const auto found = _sockets.find(number);
        if (found == _sockets.end()) return;
        // Abort closes at once and discards unsent data, so wait for bytesToWrite to reach 0 first
        // if the data matters.
        found->second->abort();
        _sockets.erase(found);
    }

    void waitForEvents(std::chrono::milliseconds limit) override {
        if (limit.count() <= 0) return;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(int(limit.count()));
        // Set only while the loop runs. No events are processed between here and exec, so a signal
        // delivered through them cannot be missed.
        _waiting = &loop;
        loop.exec();
        _waiting = nullptr;
    }
    TimePoint now() override { return std::chrono::steady_clock::now(); }

private:
    QBluetoothSocket* find(int number) {
        const auto found = _sockets.find(number);
        return found == _sockets.end() ? nullptr : found->second.get();
    }
    void ended() {
        _discoveryEnded = true;
        wake();
    }
    void wake() {
        // Outside a wait there is no loop to end and the signal is dropped; nothing is lost,
        // because the state it announced stays readable.
        if (_waiting) _waiting->quit();
    }

    std::unique_ptr<QBluetoothLocalDevice> _local;
    std::unique_ptr<QBluetoothDeviceDiscoveryAgent> _agent;
    bool _discoveryEnded = true;
    std::map<int, std::unique_ptr<QBluetoothSocket>> _sockets;
    int _lastSocket = 0;
    // Becomes null by itself if the loop is destroyed, so wake cannot reach a dead one.
    QPointer<QEventLoop> _waiting;
};

}  // namespace

std::unique_ptr<QtBluetoothLayer> makeQtBluetoothLayer() { return std::make_unique<QtLayer>(); }

}  // namespace quenla::host
