#pragma once

#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "data/models/client_model.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>

#include <exception>

namespace quenla {

// The customers of the back office ("/clients").
class ClientRemoteDataSource {
public:
    virtual ~ClientRemoteDataSource() = default;
    // Every customer; unreadable ones are skipped.
    [[nodiscard]] virtual QCoro::Task<QList<ClientModel>> getClients() = 0;
    // The back office's own search (card, name, surname, phone); the text goes whole as a query value.
    [[nodiscard]] virtual QCoro::Task<QList<ClientModel>> searchClients(QString query) = 0;
    // The customer the back office created; an answer without its id fails.
    [[nodiscard]] virtual QCoro::Task<ClientModel> addClient(CreateClientPayload payload) = 0;
};

class ClientRemoteDataSourceImpl final : public ClientRemoteDataSource {
public:
    explicit ClientRemoteDataSourceImpl(ApiClient& client, Logger log = Logger(QStringLiteral("ClientRemoteDataSource")))
        : _client(client), _log(std::move(log)) {}

    [[nodiscard]] QCoro::Task<QList<ClientModel>> getClients() override;
    [[nodiscard]] QCoro::Task<QList<ClientModel>> searchClients(QString query) override;
    [[nodiscard]] QCoro::Task<ClientModel> addClient(CreateClientPayload payload) override;

    // The texts of a failed request (transportFailure), shared by the three operations.
    static const FailureTexts& failureTexts();
    // The customers of a list answer: a list, or the "data" (else "clients") list of an object;
    // an object with neither is empty. FormatException for any other body.
    static QList<ClientModel> readList(const QJsonValue& body);
    // The customer of a creation answer: the "data" object, else the answer itself, read whole;
    // a bare id (number or its text) stands for a customer with the payload's fields.
    // FormatException when no id comes back: the till makes none up.
    static ClientModel readCreated(const QJsonValue& body, const CreateClientPayload& payload);

private:
    QCoro::Task<QList<ClientModel>> list(QUrlQuery query, QString unexpected);
    // The creation request itself, once.
    QCoro::Task<ClientModel> sendAdd(CreateClientPayload payload);

    ApiClient& _client;
    Logger _log;
};

}  // namespace quenla
