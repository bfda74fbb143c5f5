#pragma once
// What the tools that drive the repository against a back office share.

#include "core/network/token_provider.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quenla::tools {

// A staff member's access token on a register, given on the command line.
class GivenTokens final : public TokenProvider {
public:
    GivenTokens(QString accessToken, qint64 cashRegisterId)
        : _accessToken(std::move(accessToken)), _cashRegisterId(cashRegisterId) {}
    QCoro::Task<std::optional<QString>> getInstitutionToken() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getAccessToken() override {
        QString token = _accessToken;  // g++ 12 moves a member named in co_return
        co_return token;
    }
    QCoro::Task<std::optional<QString>> getDeviceToken() override { co_return std::nullopt; }
    QCoro::Task<std::optional<qint64>> getCashRegisterId() override { co_return _cashRegisterId; }
    QCoro::Task<bool> refreshToken() override { co_return false; }
    QCoro::Task<void> endSession() override { co_return; }

private:
    QString _accessToken;
    qint64 _cashRegisterId;
};

}  // namespace quenla::tools
