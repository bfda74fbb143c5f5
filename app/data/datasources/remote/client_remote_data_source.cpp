#include "data/datasources/remote/client_remote_data_source.h"

#include "core/errors/exceptions.h"
#include "core/utils/json_readers.h"
#include "data/datasources/remote/remote_answer.h"
#include "data/models/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace quenla {

namespace {

const QString kClientsFetchUnexpected = QStringLiteral("Unexpected error occurred while fetching clients");
const QString kClientsSearchUnexpected = QStringLiteral("Unexpected error occurred while searching clients");
const QString kClientAddUnexpected = QStringLiteral("Unexpected error occurred while adding client");

// The body as JSON; Undefined for an empty body, FormatException for one that is not JSON.
QJsonValue clientBody(const ApiResponse& response) {
    if (response.body.trimmed().isEmpty()) return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + response.body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw FormatException(QStringLiteral("The clients answer is not JSON"));
    return document.array().first();
}

// What `parse` reads from an answer of an accepted status; anything else is logged and becomes
// ServerException(unexpected) without status.
template <class T, class Parse>
T readClientAnswer(const Logger& log, const remote::Outcome& outcome, std::initializer_list<int> accepted,
                   const QString& unexpected, Parse&& parse) {
    try {
        if (outcome.other) std::rethrow_exception(outcome.other);
        const ApiResponse& response = *outcome.response;
        if (std::find(accepted.begin(), accepted.end(), response.status) == accepted.end())
            throw FormatException(QStringLiteral("Unexpected status %1").arg(response.status));
        return parse(response);
    } catch (...) {
        log.error(unexpected + QStringLiteral(" - ") + describeError(std::current_exception()));
    }
    throw ServerException(unexpected);
}

// The id of a bare creation answer, or none.
std::optional<qint64> clientBareId(const QJsonValue& body) {
    if (body.isDouble()) return json::integer(body, QStringLiteral("id"));
    if (body.isString()) {
        bool ok = false;
        const qint64 id = body.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(id) : std::nullopt;
    }
    if (body.isObject()) return json::read<qint64>(body.toObject(), "id", json::integer);
    return std::nullopt;
}

}  // namespace

std::exception_ptr ClientRemoteDataSourceImpl::transportFailure(const ApiError& error) {
    const QString message = error.message();
    switch (error.kind()) {
    case ApiError::Kind::connectTimeout:
    case ApiError::Kind::sendTimeout:
    case ApiError::Kind::receiveTimeout:
        return std::make_exception_ptr(TimeoutException(QStringLiteral("Request timeout: ") + message));
    case ApiError::Kind::badCertificate:
        return std::make_exception_ptr(NetworkException(QStringLiteral("SSL certificate error")));
    case ApiError::Kind::cancel:
        return std::make_exception_ptr(NetworkException(QStringLiteral("Request cancelled")));
    case ApiError::Kind::badResponse: {
        QString detail;
        const std::optional<QJsonValue> body = error.responseJson();
        if (body && body->isObject() && body->toObject().contains(QStringLiteral("message")))
            detail = remote::jsonValueText(body->toObject().value(QStringLiteral("message")));
        else if (!message.isEmpty())
            detail = message;
        else
            detail = QStringLiteral("Unknown error");
        const std::optional<int> status = error.status();
        if (status == 401) return std::make_exception_ptr(UnauthorizedException(QStringLiteral("Unauthorized: ") + detail));
        if (status == 404) return std::make_exception_ptr(ServerException(QStringLiteral("Not found: ") + detail, 404));
        return std::make_exception_ptr(ServerException(QStringLiteral("Server error: ") + detail, status));
    }
    default:
        break;
    }
    return std::make_exception_ptr(
        NetworkException(QStringLiteral("Network error: ") + (message.isEmpty() ? QStringLiteral("No connection") : message)));
}

QList<ClientModel> ClientRemoteDataSourceImpl::readList(const QJsonValue& body) {
    QJsonValue list = body;
    if (body.isObject()) {
        const QJsonObject object = body.toObject();
        if (object.contains(QStringLiteral("data")))
            list = object.value(QStringLiteral("data"));
        else if (object.contains(QStringLiteral("clients")))
            list = object.value(QStringLiteral("clients"));
        else
            list = QJsonArray();
    }
    if (!list.isArray()) throw FormatException(QStringLiteral("Expected a list of clients but got ") + jsonTypeName(list));
    const auto [skipped, clients] =
        parseListLenient<ClientModel>(QStringLiteral("ClientModel"), list.toArray(), &ClientModel::fromJson);
    if (skipped > 0)
        Logger(QStringLiteral("ClientRemoteDataSource")).warning(QStringLiteral("%1 of %2 clients skipped").arg(skipped).arg(list.toArray().size()));
    return clients;
}

ClientModel ClientRemoteDataSourceImpl::readCreated(const QJsonValue& body, const CreateClientPayload& payload) {
    if (body.isObject()) {
        const QJsonObject object = body.toObject();
        const QJsonValue client =
            object.contains(QStringLiteral("data")) ? object.value(QStringLiteral("data")) : QJsonValue(object);
        if (client.isObject() && client.toObject().contains(QStringLiteral("id")))
            return ClientModel::fromJson(client.toObject());
    }
    const std::optional<qint64> id = clientBareId(body);
    if (!id) throw FormatException(QStringLiteral("The creation answer names no client id"));
    ClientModel client;
    client.id = *id;
    client.name = payload.firstName;
    client.surname = payload.lastName;
    client.phone = payload.phone;
    client.sex = payload.sex;
    client.comment = payload.comment;
    client.personalDiscount = payload.personalDiscount.value_or(0);
    return client;
}

QCoro::Task<QList<ClientModel>> ClientRemoteDataSourceImpl::list(QUrlQuery query, QString unexpected) {
    ApiRequest request;
    request.path = QStringLiteral("/clients");
    request.query = std::move(query);
    const remote::Outcome outcome = co_await remote::send(_client, std::move(request));
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("Clients"), *outcome.error, false);
        std::rethrow_exception(transportFailure(*outcome.error));
    }
    co_return readClientAnswer<QList<ClientModel>>(_log, outcome, {200}, unexpected, [](const ApiResponse& response) {
        return readList(clientBody(response));
    });
}

QCoro::Task<QList<ClientModel>> ClientRemoteDataSourceImpl::getClients() {
    return list(QUrlQuery(), kClientsFetchUnexpected);
}

QCoro::Task<QList<ClientModel>> ClientRemoteDataSourceImpl::searchClients(QString query) {
    // Encoded whole: "&", "#", "+" and "%" belong to the text.
    QUrlQuery search;
    search.addQueryItem(QStringLiteral("search"), QString::fromLatin1(QUrl::toPercentEncoding(query)));
    return list(std::move(search), kClientsSearchUnexpected);
}

QCoro::Task<ClientModel> ClientRemoteDataSourceImpl::addClient(CreateClientPayload payload) {
    const remote::Outcome outcome = co_await remote::post(_client, QStringLiteral("/clients"), QJsonValue(payload.toJson()));
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("Add client"), *outcome.error, false);
        std::rethrow_exception(transportFailure(*outcome.error));
    }
    co_return readClientAnswer<ClientModel>(_log, outcome, {200, 201}, kClientAddUnexpected,
                                            [&payload](const ApiResponse& response) {
                                                return readCreated(clientBody(response), payload);
                                            });
}

}  // namespace quenla
