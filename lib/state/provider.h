#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace quenla::state {

class ProviderContainer;

// Raised when a provider declared without a way to build it was read before it was overridden.
class UnimplementedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class ProviderBase {
public:
    explicit ProviderBase(QString name) : _name(std::move(name)) {}
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;
    const QString& name() const { return _name; }

private:
    QString _name;
};

// Declares one object of a container, built on first read by `create` (which may read other
// providers). A provider without `create` must be overridden before it is read.
template <class T>
class Provider : public ProviderBase {
public:
    using Create = std::function<std::shared_ptr<T>(ProviderContainer&)>;
    explicit Provider(QString name, Create create = {}) : ProviderBase(std::move(name)), _create(std::move(create)) {}
    const Create& create() const { return _create; }

private:
    Create _create;
};

// Holds the objects of providers: created on first read, one per provider, kept until the
// container goes. Tests use their own container and override what they fake.
class ProviderContainer {
public:
    ProviderContainer() = default;
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;
    ~ProviderContainer() {
        // Later objects may hold on to earlier ones: release in reverse order of creation.
        while (!_order.empty()) {
            _objects.erase(_order.back());
            _order.pop_back();
        }
    }

    template <class T>
    T& read(const Provider<T>& provider) {
        if (auto found = _objects.find(&provider); found != _objects.end())
            return *static_cast<T*>(found->second.get());
        if (!provider.create())
            throw UnimplementedError((provider.name() + QStringLiteral(" must be overridden at start-up")).toStdString());
        if (_building.contains(&provider))
            throw std::logic_error((provider.name() + QStringLiteral(" reads itself while being built")).toStdString());
        _building.emplace(&provider, true);
        std::shared_ptr<T> object;
        try {
            object = provider.create()(*this);
        } catch (...) {
            _building.erase(&provider);
            throw;
        }
        _building.erase(&provider);
        store(&provider, std::move(object));
        return *static_cast<T*>(_objects.at(&provider).get());
    }

    // Replaces what the provider builds; only before its first read.
    template <class T>
    void overrideWith(const Provider<T>& provider, std::shared_ptr<T> object) {
        if (_objects.contains(&provider))
            throw std::logic_error((provider.name() + QStringLiteral(" was read before its override")).toStdString());
        store(&provider, std::move(object));
    }

    bool exists(const ProviderBase& provider) const { return _objects.contains(&provider); }

private:
    void store(const ProviderBase* key, std::shared_ptr<void> object) {
        _objects.emplace(key, std::move(object));
        _order.push_back(key);
    }

    std::unordered_map<const ProviderBase*, std::shared_ptr<void>> _objects;
    std::unordered_map<const ProviderBase*, bool> _building;
    std::vector<const ProviderBase*> _order;
};

}  // namespace quenla::state
