#pragma once

#include "state/state_notifier.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quenla::state {

// The state of a value that loads: loading, an error text, or the value.
template <class T>
struct AsyncValue {
    enum class Status { Loading, Error, Value };

    Status status = Status::Loading;
    std::optional<T> value;
    QString error;

    bool isLoading() const { return status == Status::Loading; }
    bool hasError() const { return status == Status::Error; }
    bool operator==(const AsyncValue&) const = default;
};

// One loaded value per key, kept only while someone watches it. The first watch of a key starts
// its load; later watches share it. When the last watch of a key ends, the entry goes, an answer
// that arrives for it afterwards is dropped, and the next watch loads again.
template <class Key, class T>
class KeyedFamily {
    struct Holder;

public:
    using Entry = StateNotifier<AsyncValue<T>>;

    // Hands the load's outcome to its entry; does nothing once the entry is gone.
    class Completer {
    public:
        void resolve(T value) const {
            if (auto entry = _entry.lock()) entry->publish({AsyncValue<T>::Status::Value, std::move(value), {}});
        }
        void fail(QString error) const {
            if (auto entry = _entry.lock()) entry->publish({AsyncValue<T>::Status::Error, std::nullopt, std::move(error)});
        }
        // The entry still waits for this answer.
        bool wanted() const { return !_entry.expired(); }

    private:
        friend class KeyedFamily;
        explicit Completer(std::weak_ptr<Holder> entry) : _entry(std::move(entry)) {}
        std::weak_ptr<Holder> _entry;
    };

    // Starts the load of a key and reports through the completer, now or later.
    using Start = std::function<void(const Key&, Completer)>;

    explicit KeyedFamily(Start start) : _start(std::move(start)) {}
    KeyedFamily(const KeyedFamily&) = delete;
    KeyedFamily& operator=(const KeyedFamily&) = delete;

    // Keeps one key's entry alive while it lives.
    class Watch {
    public:
        Watch() = default;
        Entry& entry() const { return *_holder; }
        const AsyncValue<T>& state() const { return _holder->state(); }
        explicit operator bool() const { return bool(_holder); }

    private:
        friend class KeyedFamily;
        explicit Watch(std::shared_ptr<Holder> holder) : _holder(std::move(holder)) {}
        std::shared_ptr<Holder> _holder;
    };

    Watch watch(const Key& key) {
        if (auto found = _entries.find(key); found != _entries.end()) {
            if (auto holder = found->second.lock()) return Watch(holder);
        }
        // The entry forgets itself in the family when its last watch goes.
        std::weak_ptr<Alive> alive = _alive;
        auto holder = std::shared_ptr<Holder>(new Holder(),
                                                                  [this, alive, key](Holder* gone) {
                                                                      if (alive.lock()) forget(key, gone);
                                                                      delete gone;
                                                                  });
        _entries[key] = holder;
        _start(key, Completer(holder));
        return Watch(holder);
    }

    // The key has an entry that someone watches.
    bool isWatched(const Key& key) const {
        const auto found = _entries.find(key);
        return found != _entries.end() && !found->second.expired();
    }

private:
    struct Alive {};

    void forget(const Key& key, const Holder* gone) {
        const auto found = _entries.find(key);
        if (found == _entries.end()) return;
        // A newer entry of the same key stays.
        const auto current = found->second.lock();
        if (!current || current.get() == gone) _entries.erase(found);
    }

    Start _start;
    std::map<Key, std::weak_ptr<Holder>> _entries;
    std::shared_ptr<Alive> _alive = std::make_shared<Alive>();
};

template <class Key, class T>
struct KeyedFamily<Key, T>::Holder : StateNotifier<AsyncValue<T>> {
    Holder() : StateNotifier<AsyncValue<T>>(AsyncValue<T>{}) {}
    void publish(AsyncValue<T> next) { this->setState(std::move(next)); }
};

}  // namespace quenla::state
