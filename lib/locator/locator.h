#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace quenla::locator {

class LocatorError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Long-lived objects by registered type: registered as they are (eager) or built by a
// factory on the first request and kept (created on first use). Factories request what
// they are built from, so objects come into being depth first.
class Locator {
public:
    Locator() = default;
    Locator(const Locator&) = delete;
    Locator& operator=(const Locator&) = delete;
    ~Locator() { reset(); }

    template <class T>
    void registerSingleton(std::shared_ptr<T> object) {
        if (!object) throw LocatorError("null object registered for " + typeName<T>());
        Entry& entry = add<T>();
        entry.object = std::move(object);
        _created.push_back(key<T>());
    }

    template <class T>
    void registerLazySingleton(std::function<std::shared_ptr<T>()> factory) {
        Entry& entry = add<T>();
        entry.factory = [factory = std::move(factory)]() -> std::shared_ptr<void> { return factory(); };
    }

    // The one object of T; runs its factory first when needed. Never returns nothing.
    template <class T>
    T& get() {
        auto found = _entries.find(key<T>());
        if (found == _entries.end()) throw LocatorError(typeName<T>() + " is not registered");
        if (!found->second.object) {
            if (found->second.building) throw LocatorError(typeName<T>() + " is built from itself");
            found->second.building = true;
            std::shared_ptr<void> object;
            try {
                object = found->second.factory();
            } catch (...) {
                _entries.at(key<T>()).building = false;
                throw;
            }
            Entry& entry = _entries.at(key<T>());
            entry.building = false;
            if (!object) throw LocatorError("the factory of " + typeName<T>() + " gave nothing");
            entry.object = std::move(object);
            _created.push_back(key<T>());
        }
        return *static_cast<T*>(_entries.at(key<T>()).object.get());
    }

    template <class T>
    bool isRegistered() const {
        return _entries.contains(key<T>());
    }

    // True once the object exists (eager, or built by a request).
    template <class T>
    bool exists() const {
        auto found = _entries.find(key<T>());
        return found != _entries.end() && found->second.object != nullptr;
    }

    // Registered types in order of registration (for logs and tests).
    const std::vector<std::type_index>& registrationOrder() const { return _order; }

    // Drops everything, newest object first. For tests; the process never calls it.
    void reset() {
        while (!_created.empty()) {
            _entries.at(_created.back()).object.reset();
            _created.pop_back();
        }
        _entries.clear();
        _order.clear();
    }

private:
    struct Entry {
        std::shared_ptr<void> object;
        std::function<std::shared_ptr<void>()> factory;
        bool building = false;
    };

    template <class T>
    static std::type_index key() {
        return std::type_index(typeid(T));
    }
    template <class T>
    static std::string typeName() {
        return typeid(T).name();
    }

    template <class T>
    Entry& add() {
        // Nothing is replaced: a second registration of one type is a wiring mistake.
        if (_entries.contains(key<T>())) throw LocatorError(typeName<T>() + " is already registered");
        _order.push_back(key<T>());
        return _entries[key<T>()];
    }

    std::unordered_map<std::type_index, Entry> _entries;
    std::vector<std::type_index> _order;
    std::vector<std::type_index> _created;
};

}  // namespace quenla::locator
