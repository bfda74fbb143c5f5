#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace quenla::state {

// Ends a listener's subscription when destroyed; safe after the notifier is gone.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : _cancel(std::exchange(other._cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            _cancel = std::exchange(other._cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (_cancel) std::exchange(_cancel, {})();
    }

private:
    std::function<void()> _cancel;
};

// Owns one immutable state value and publishes a new one on every change.
// Listeners get the previous and the next state; an equal state is not published.
template <class State>
class StateNotifier {
public:
    using Listener = std::function<void(const State& previous, const State& next)>;

    explicit StateNotifier(State initial) : _state(std::move(initial)) {}
    virtual ~StateNotifier() = default;
    StateNotifier(const StateNotifier&) = delete;
    StateNotifier& operator=(const StateNotifier&) = delete;

    const State& state() const { return _state; }

    [[nodiscard]] Subscription listen(Listener listener) {
        const int id = _listeners->nextId++;
        _listeners->entries.emplace(id, std::move(listener));
        std::weak_ptr<Listeners> weak = _listeners;
        return Subscription([weak, id] {
            if (auto listeners = weak.lock()) listeners->entries.erase(id);
        });
    }

protected:
    void setState(State next) {
        if constexpr (std::equality_comparable<State>) {
            if (next == _state) return;
        }
        State previous = std::exchange(_state, std::move(next));
        // A copy: listeners may subscribe or cancel while being told.
        const auto entries = _listeners->entries;
        for (const auto& [id, listener] : entries) {
            if (_listeners->entries.contains(id)) listener(previous, _state);
        }
    }

private:
    struct Listeners {
        int nextId = 0;
        std::map<int, Listener> entries;
    };
    State _state;
    std::shared_ptr<Listeners> _listeners = std::make_shared<Listeners>();
};

// A state holder whose state anyone may set (counters, indexes, flags).
template <class State>
class ValueNotifier : public StateNotifier<State> {
public:
    using StateNotifier<State>::StateNotifier;
    void set(State next) { this->setState(std::move(next)); }
};

// A state computed from other holders; recomputed whenever one of them changes.
template <class State>
class DerivedNotifier : public StateNotifier<State> {
public:
    template <class... Sources>
    explicit DerivedNotifier(std::function<State()> compute, Sources&... sources)
        : StateNotifier<State>(compute()), _compute(std::move(compute)) {
        (_subscriptions.push_back(std::make_unique<Subscription>(
             sources.listen([this](const auto&, const auto&) { this->setState(_compute()); }))),
         ...);
    }

private:
    std::function<State()> _compute;
    std::vector<std::unique_ptr<Subscription>> _subscriptions;
};

}  // namespace quenla::state
