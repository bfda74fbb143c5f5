#pragma once

#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "data/models/receipt_template.h"

#include <QCoroTask>

namespace quenla {

// The institution's printout templates from the back office.
class ReceiptTemplateRemoteDataSource {
public:
    virtual ~ReceiptTemplateRemoteDataSource() = default;
    // Throws what the request throws, or FormatException for an answer that is no JSON.
    [[nodiscard]] virtual QCoro::Task<ReceiptTemplates> getTemplates() = 0;
};

class ReceiptTemplateRemoteDataSourceImpl final : public ReceiptTemplateRemoteDataSource {
public:
    explicit ReceiptTemplateRemoteDataSourceImpl(ApiClient& client,
                                                 Logger log = Logger(QStringLiteral("ReceiptTemplateRemoteDataSource")))
        : _client(client), _log(std::move(log)) {}

    // GET "/receipt-templates", read leniently.
    [[nodiscard]] QCoro::Task<ReceiptTemplates> getTemplates() override;

    // The templates of an answer body: any JSON value (a scalar too); an empty body is null.
    static ReceiptTemplates readBody(const ApiResponse& answer);
    static ReceiptTemplates readBody(const QByteArray& body) { return readBody(ApiResponse{200, body, {}}); }

private:
    ApiClient& _client;
    Logger _log;
};

}  // namespace quenla
