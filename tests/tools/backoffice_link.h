#pragma once
// What the tools that drive the repository against a back office share.

#include "core/network/api_client.h"
#include "core/network/session_cut_off.h"
#include "core/network/token_provider.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/ticket_repository.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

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

// A staff member's link to the back office at `url` on a register, and the till's owner record
// of the tickets it makes.
struct BackofficeLink {
    BackofficeLink(const QString& url, QString accessToken, const QString& institution, qint64 cashRegister)
        : client(ApiSettings{apiBase(url), 30000, 30000}), tokens(std::move(accessToken), cashRegister), remote(client) {
        client.setupAuthInterceptor(tokens, cutOff);
        owner = [institution, cashRegister]() -> QCoro::Task<QJsonObject> {
            QJsonObject record{{QStringLiteral("institution"), institution},
                               {QStringLiteral("cashRegisterId"), cashRegister},
                               {QStringLiteral("staffId"), QJsonValue()}};
            co_return record;
        };
    }

    static QUrl apiBase(const QString& url) {
        QUrl base(url);
        base.setPath(QStringLiteral("/pos-api"));
        return base;
    }

    ApiClient client;
    GivenTokens tokens;
    SessionCutOff cutOff;
    TicketRemoteDataSourceImpl remote;
    OwnerRecordProvider owner;
};

}  // namespace quenla::tools
