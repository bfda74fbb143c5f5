#pragma once

#include "bluetooth/bt_api.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quenla::test {

// The manager's Bluetooth layer as a script: a radio with its devices, connects that fail with a
// given Winsock error, sends that take part of the bytes or fail, a failing start. What the
// manager did is kept in the shared state, which outlives the layer the manager owns.
class ScriptedBtApi final : public host::BtApi {
public:
    // One send: how many bytes it takes (-1: all), or the error it fails with.
    struct Send {
        int take = -1;
        int error = 0;
    };

    struct State {
        int startupError = 0;
        bool radio = true;
        std::vector<host::BtDevice> devices;
        std::map<std::uint64_t, int> connectErrors;  // by address
        std::deque<Send> sends;                      // in order; then every send takes all
        // Called (without the state's lock) inside connect and send, for the tests of the locks.
        std::function<void(std::uint64_t address)> during;

        // What happened.
        int startups = 0;
        int cleanups = 0;
        int socketsOpened = 0;
        std::vector<std::uint64_t> connects;
        std::vector<int> sendSizes;
        std::vector<host::BtSocket> closed;
        std::map<std::uint64_t, std::string> received;  // bytes by address
        std::map<host::BtSocket, std::uint64_t> open;    // connected sockets

        std::mutex mutex;
    };

    explicit ScriptedBtApi(std::shared_ptr<State> state) : _state(std::move(state)) {}

    int startup() override {
        const std::lock_guard lock(_state->mutex);
        ++_state->startups;
        if (_state->startupError != 0) return _state->startupError;
        _started = true;
        return 0;
    }
    void cleanup() override {
        const std::lock_guard lock(_state->mutex);
        ++_state->cleanups;
        _started = false;
    }
    bool radioPresent() override { return _state->radio; }
    std::optional<std::vector<host::BtDevice>> pairedDevices() override {
        if (!_state->radio) return std::nullopt;
        return _state->devices;
    }
    host::BtSocket openSocket() override {
        const std::lock_guard lock(_state->mutex);
        if (!_started) {
            error() = host::wsa::kNotInitialised;
            return host::kInvalidSocket;
        }
        ++_state->socketsOpened;
        return host::BtSocket(100 + _state->socketsOpened);
    }
    void setTimeouts(host::BtSocket, int) override {}
    bool connect(host::BtSocket socket, std::uint64_t address) override {
        if (_state->during) _state->during(address);
        const std::lock_guard lock(_state->mutex);
        _state->connects.push_back(address);
        const auto failing = _state->connectErrors.find(address);
        if (failing != _state->connectErrors.end()) {
            error() = failing->second;
            return false;
        }
        _state->open[socket] = address;
        return true;
    }
    int send(host::BtSocket socket, const char* data, int length) override {
        std::uint64_t address = 0;
        {
            const std::lock_guard lock(_state->mutex);
            address = _state->open.at(socket);
        }
        if (_state->during) _state->during(address);
        const std::lock_guard lock(_state->mutex);
        _state->sendSizes.push_back(length);
        Send step;
        if (!_state->sends.empty()) {
            step = _state->sends.front();
            _state->sends.pop_front();
        }
        if (step.error != 0) {
            error() = step.error;
            return -1;
        }
        const int taken = step.take < 0 ? length : std::min(step.take, length);
        _state->received[address].append(data, std::size_t(taken));
        return taken;
    }
    void close(host::BtSocket socket) override {
        const std::lock_guard lock(_state->mutex);
        _state->closed.push_back(socket);
        _state->open.erase(socket);
    }
    int lastError() override { return error(); }

private:
    // Per thread, as WSAGetLastError.
    static int& error() {
        thread_local int last = 0;
        return last;
    }

    std::shared_ptr<State> _state;
    bool _started = false;
};

}  // namespace quenla::test
