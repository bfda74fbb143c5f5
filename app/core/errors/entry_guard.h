#pragma once

#include <QString>

#include <exception>
#include <utility>

namespace quenla {

namespace detail {
void reportEntryFailure(const char* where, std::exception_ptr error) noexcept;
}  // namespace detail

// Runs the body of an entry point that Qt calls (a Q_INVOKABLE, slot, property setter or
// signal handler). Qt ends the process on an exception that reaches it, so one is logged and
// written to the crash trail here instead, and what is shown stays as it was.
template <class F>
void guardEntry(const char* where, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        detail::reportEntryFailure(where, std::current_exception());
    }
}

// The same for an entry point with a result: `fallback` when the body throws.
template <class T, class F>
T guardEntry(const char* where, T fallback, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        detail::reportEntryFailure(where, std::current_exception());
        return fallback;
    }
}

}  // namespace quenla
