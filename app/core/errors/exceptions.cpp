/*
 * Gives errors their text form and type name: the application's own types answer through typeName
 * and toString, others through what() and run-time type information.
 */
#include "core/errors/exceptions.h"

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define QUENLA_HAS_CXXABI 1
#endif

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace quenla {

const char* AppException::what() const noexcept {
    try {
        // Kept in a member because what() returns a bare pointer, which holds until the next call
        // on this object or its destruction. Building the text may throw, hence the fixed literal
        // below.
        _what = toString().toStdString();
    } catch (...) {
        return "AppException";
    }
    return _what.c_str();
}

QString ServerException::toString() const {
    return QStringLiteral("ServerException: %1 (Status: %2)")
        .arg(message(), _statusCode ? QString::number(*_statusCode) : QStringLiteral("null"));
}

QString errorTypeName(const std::exception& error) {
    if (const auto* own = dynamic_cast<const AppException*>(&error)) return own->typeName();
    const char* mangled = typeid(error).name();
#ifdef QUENLA_HAS_CXXABI
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so std::free must release it. When it
    // fails, the mangled name is used.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
#else
    // Without the C++ ABI library (MSVC) the name is already readable.
    return QString::fromUtf8(mangled);
#endif
}

QString errorText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const AppException*>(&error)) return own->toString();
    return QString::fromUtf8(error.what());
}

QString describeError(std::exception_ptr error) {
    // Rethrowing a null pointer is undefined, so it is answered first.
    if (!error) return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace quenla
