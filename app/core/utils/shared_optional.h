#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace quenla {

// An optional value that is rarely there, held behind a shared pointer: a record of many
// thousands takes two pointers for it instead of the whole value. Read-only once set; copies
// share the value; compared by value like std::optional.
template <class T>
class SharedOptional {
public:
    SharedOptional() = default;
    SharedOptional(std::nullopt_t) {}
    SharedOptional(T value) : _value(std::make_shared<const T>(std::move(value))) {}
    SharedOptional(const std::optional<T>& value) {
        if (value) _value = std::make_shared<const T>(*value);
    }

    bool has_value() const { return _value != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *_value; }
    const T* operator->() const { return _value.get(); }
    void reset() { _value.reset(); }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
        if (a._value == b._value) return true;
        return a._value && b._value && *a._value == *b._value;
    }

private:
    std::shared_ptr<const T> _value;
};

}  // namespace quenla
