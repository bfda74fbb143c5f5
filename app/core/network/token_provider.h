#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quenla {

// What the authorisation interceptor reads and calls of the login: the stored values for
// the request headers, one renewal of the access token, and ending the stored login.
class TokenProvider {
public:
    virtual ~TokenProvider() = default;

    virtual QCoro::Task<std::optional<QString>> getInstitutionToken() = 0;
    virtual QCoro::Task<std::optional<QString>> getAccessToken() = 0;
    virtual QCoro::Task<std::optional<QString>> getDeviceToken() = 0;
    virtual QCoro::Task<std::optional<qint64>> getCashRegisterId() = 0;
    // True when a new access token has been obtained and stored.
    virtual QCoro::Task<bool> refreshToken() = 0;
    // Forgets the login: no usable access token remains.
    virtual QCoro::Task<void> endSession() = 0;
};

}  // namespace quenla
