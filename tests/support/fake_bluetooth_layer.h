/*
 * Plays Bluetooth from one State that the test and the layer share: the test fills in the script,
 * and the layer notes what happened in the same object. Starting a discovery, a connect or a write
 * only records it. waitForEvents() then settles one due connect or write per call, or moves the
 * clock when none is due. Callers therefore alternate waits with the polling calls, and every
 * socket number has to come from openSocket() first.
 */
#pragma once

#include "bluetooth/qt_bluetooth_layer.h"

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quenla::test {

// QtBluetooth where no radio exists: a local device, a discovery, pairings and RFCOMM sockets
// played from a script, on a clock that moves only while the layer is waited on.
class FakeBluetoothLayer final : public host::QtBluetoothLayer {
public:
    using SocketError = QBluetoothSocket::SocketError;
    using SocketState = QBluetoothSocket::SocketState;

    // One write: the bytes it takes (-1: all); then the taken bytes leave, or stall, or the
    // socket fails with `error`.
    struct Write {
        // A count above the offered length is cut to it: take 10 against 4 bytes takes 4.
        qint64 take = -1;
        bool stall = false;
        // Shows in waitForEvents(), not in write(), and only while bytes are pending.
        std::optional<SocketError> error;
    };

    struct Socket {
        QBluetoothAddress address;
        SocketState state = SocketState::UnconnectedState;
        SocketError error = SocketError::NoSocketError;
        // Bytes taken by write() that have not left yet; a flush clears them all at once.
        qint64 pending = 0;
        bool stalled = false;
        std::optional<SocketError> failOnFlush;
        bool closed = false;
    };

    struct State {
        bool powered = true;
        QList<QBluetoothDeviceInfo> devices;
        QHash<quint64, QBluetoothLocalDevice::Pairing> pairing;  // by address; missing: unpaired
        QList<QBluetoothAddress> connected;
        // When the discovery ends after its start; nothing: it never ends by itself.
        std::optional<std::chrono::milliseconds> discoveryTakes = std::chrono::milliseconds(0);
        // By address. An entry is not used up, so each further connect to that address fails the
        // same way.
        std::map<quint64, SocketError> connectErrors;  // a connect that fails
        // Wins over connectErrors: the socket stays in the lookup state and waits let time pass.
        bool connectHangs = false;
        // One step per write() call, shared by all sockets in call order. Once it is empty, a
        // write takes everything and flushes normally.
        std::deque<Write> writes;

        // What happened.
        TimePoint now = TimePoint(std::chrono::hours(1));
        TimePoint discoveryStarted;
        bool discovering = false;
        bool discoveryStopped = false;
        // Closed sockets stay in the map, so a test can still inspect them.
        std::map<int, Socket> sockets;
        // Filled when write() takes the bytes, before any flush, so bytes of a write that later
        // stalls or fails are here too.
        QHash<quint64, QByteArray> written;  // by address
    };

    explicit FakeBluetoothLayer(std::shared_ptr<State> state) : _state(std::move(state)) {}

    bool radioPowered() override { return _state->powered; }
    QBluetoothLocalDevice::Pairing pairingStatus(const QBluetoothAddress& address) override {
        return _state->pairing.value(address.toUInt64(), QBluetoothLocalDevice::Unpaired);
    }
    QList<QBluetoothAddress> connectedDevices() override { return _state->connected; }

    void startDiscovery() override {
        _state->discovering = true;
        _state->discoveryStopped = false;
        _state->discoveryStarted = _state->now;
    }
    // The end is worked out when asked: a discovery that takes 500 ms ends at the first poll 500
    // ms or more after its start, and one that takes 0 ms at the first poll without a wait. Before
    // any start the answer is true.
    bool discoveryEnded() override {
        if (_state->discovering && _state->discoveryTakes &&
            _state->now >= _state->discoveryStarted + *_state->discoveryTakes)
            _state->discovering = false;
        return !_state->discovering;
    }
    void stopDiscovery() override {
        _state->discovering = false;
        _state->discoveryStopped = true;
    }
    QList<QBluetoothDeviceInfo> discoveredDevices() override { return _state->devices; }

    int openSocket() override {
        // Entries are never erased, so size plus one is always an unused number; the first socket
        // is 1.
        const int number = int(_state->sockets.size()) + 1;
        _state->sockets[number] = Socket{};
        return number;
    }
    void connectToSerialPort(int number, const QBluetoothAddress& address) override {
        Socket& socket = _state->sockets.at(number);
        socket.address = address;
        // The outcome comes with a later waitForEvents(), so the caller sees the lookup state
        // first.
        socket.state = SocketState::ServiceLookupState;
    }
    SocketState socketState(int number) override { return _state->sockets.at(number).state; }
    SocketError socketError(int number) override { return _state->sockets.at(number).error; }
    qint64 write(int number, const char* data, qint64 length) override {
        Socket& socket = _state->sockets.at(number);
        Write step;
        if (!_state->writes.empty()) {
            step = _state->writes.front();
            _state->writes.pop_front();
        }
        const qint64 taken = step.take < 0 ? length : std::min(step.take, length);
        _state->written[socket.address.toUInt64()].append(data, taken);
        socket.pending += taken;
        // The latest write decides for everything pending: a normal write after a stalled one lets
        // the next wait flush both.
        socket.stalled = step.stall;
        socket.failOnFlush = step.error;
        return taken;
    }
    qint64 bytesToWrite(int number) override { return _state->sockets.at(number).pending; }
    void closeSocket(int number) override {
        Socket& socket = _state->sockets.at(number);
        socket.closed = true;
        socket.state = SocketState::UnconnectedState;
    }

    // Whatever was due happens at once; with nothing due, the whole limit passes.
    void waitForEvents(std::chrono::milliseconds limit) override {
        // Open sockets are looked at in number order and the first one with something due ends the
        // call, with the clock unmoved. Two sockets connecting at once need two waits.
        for (auto& [number, socket] : _state->sockets) {
            if (socket.closed) continue;
            if (socket.state == SocketState::ServiceLookupState && !_state->connectHangs) {
                const auto failing = _state->connectErrors.find(socket.address.toUInt64());
                if (failing != _state->connectErrors.end()) {
                    socket.state = SocketState::UnconnectedState;
                    socket.error = failing->second;
                } else {
                    socket.state = SocketState::ConnectedState;
                }
                return;
            }
            // Tested before the flush, so a scripted error wins even over a stall. The pending
            // count stays, and bytesToWrite() still shows the unsent bytes.
            if (socket.pending > 0 && socket.failOnFlush) {
                socket.state = SocketState::UnconnectedState;
                socket.error = *socket.failOnFlush;
                return;
            }
            if (socket.pending > 0 && !socket.stalled) {
                socket.pending = 0;
                return;
            }
        }
        if (_state->discovering && _state->discoveryTakes) {
            const TimePoint end = _state->discoveryStarted + *_state->discoveryTakes;
            // Stops exactly at the discovery's end: with 250 ms to go and waits of 100 ms, the
            // clock moves 100, 100 and then 50. It stays there until discoveryEnded() or
            // stopDiscovery() clears the flag.
            _state->now = std::min(end, _state->now + limit);
            return;
        }
        // Also reached by a hanging connect, a stalled write or a discovery without an end, so a
        // caller measuring its timeout with now() does run into it.
        _state->now += limit;
    }
    TimePoint now() override { return _state->now; }

private:
    std::shared_ptr<State> _state;
};

}  // namespace quenla::test
