#pragma once

#include "state/state_notifier.h"

#include <QString>
#include <QtGlobal>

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

    // Hands the load's outcome to its entry; does nothing once the entry is gone or a newer load
    // of it has started.
    class Completer {
    public:
        void resolve(T value) const {
            if (auto entry = waiting()) entry->publish({AsyncValue<T>::Status::Value, std::move(value), {}});
        }
        void fail(QString error) const {
            if (auto entry = waiting()) entry->publish({AsyncValue<T>::Status::Error, std::nullopt, std::move(error)});
        }
        // The entry still waits for this answer.
        bool wanted() const { return bool(waiting()); }

    private:
        friend class KeyedFamily;
        Completer(std::weak_ptr<Holder> entry, quint64 load) : _entry(std::move(entry)), _load(load) {}
        std::shared_ptr<Holder> waiting() const {
            auto entry = _entry.lock();
            return entry && entry->load == _load ? entry : nullptr;
        }
        std::weak_ptr<Holder> _entry;
        quint64 _load = 0;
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
        _start(key, Completer(holder, holder->load));
        return Watch(holder);
    }

    // Loads a watched key again: the entry shows loading, keeping the value it had, and an answer
    // of an earlier load is dropped. An unwatched key has nothing to load.
    void invalidate(const Key& key) {
        const auto found = _entries.find(key);
        if (found == _entries.end()) return;
        const auto holder = found->second.lock();
        if (!holder) return;
        ++holder->load;
        AsyncValue<T> loading = holder->state();
        loading.status = AsyncValue<T>::Status::Loading;
        loading.error.clear();
        holder->publish(std::move(loading));
        _start(key, Completer(holder, holder->load));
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
    // The load whose answer the entry waits for.
    quint64 load = 0;
};

}  // namespace quenla::state
