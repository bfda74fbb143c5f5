#pragma once

#include "core/network/api_client.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quenla {

// The outcome of a resend of the receipts waiting for fiscalisation.
struct FiscalResendOutcome {
    int ok = 0;
    int failed = 0;
    // The error text of the first entry that failed.
    std::optional<QString> reason;

    bool operator==(const FiscalResendOutcome&) const = default;

    // One map per receipt tried ("ok" true counts as sent, anything else as failed); an element
    // that is not a map, or an "oshibka" that is not a text, throws FormatException.
    static FiscalResendOutcome fromAnswer(const QJsonValue& answer);
};

// The receipts the back office has not fiscalised yet, through the shared REST client.
class FiscalResendApi {
public:
    explicit FiscalResendApi(ApiClient& client) : _client(client) {}
    virtual ~FiscalResendApi() = default;

    // GET "/fiscal-pending": how many receipts wait (no body counts as none). Throws on failure.
    [[nodiscard]] virtual QCoro::Task<int> pendingCount();
    // POST "/fiscal-pending/resend". Throws on failure.
    [[nodiscard]] virtual QCoro::Task<FiscalResendOutcome> resendPending();

private:
    ApiClient& _client;
};

}  // namespace quenla
