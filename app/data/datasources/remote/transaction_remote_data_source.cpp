/*
 * Fetches cash accounts and their categories and records cash operations in the back office. Both
 * lists go through fetchList, which sends the request, turns a transport error into an exception
 * and parses the rows. createTransaction hands sendTransaction to sendChange as a repeatable
 * change, so one payload may go out more than once under one key. On both paths the transport
 * error is dealt with before the body is read.
 */
#include "data/datasources/remote/transaction_remote_data_source.h"

#include "core/errors/exceptions.h"
#include "core/network/change_road.h"
#include "core/utils/json_readers.h"
#include "data/datasources/remote/remote_answer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace quenla {

namespace {

// The body as JSON; Undefined when it is empty; a body that is not JSON is read as a text.
QJsonValue bodyJson(const ApiResponse& answer) {
    if (answer.body.trimmed().isEmpty()) return QJsonValue(QJsonValue::Undefined);
    // A body that is not JSON becomes an empty string value, and the two readers differ on it:
    // fetchList rejects it, readCreated takes it as an answer without details.
    return answer.value().value_or(QJsonValue(QString()));
}

// The list operations share everything but their texts and the row reader.
template <class T>
QCoro::Task<QList<T>> fetchList(ApiClient& client, const Logger& log, QString path, QString label, QString what,
                                T (*fromJson)(const QJsonObject&)) {
    // `label` and `what` are used after the co_await and are therefore taken by value; `client`
    // and `log` are references and must outlive the request.
    ApiRequest request;
    request.path = path;
    const remote::Outcome outcome = co_await remote::send(client, std::move(request));
    if (outcome.error) {
        log.error(QStringLiteral("New API failed - ") + outcome.error->message());
        std::rethrow_exception(transportFailure(*outcome.error, TransactionRemoteDataSourceImpl::failureTexts()));
    }
    const QList<T> rows = remote::read<QList<T>>(
        log, outcome, QStringLiteral("Unexpected error occurred while fetching ") + what, [&](const ApiResponse& response) {
            const QJsonValue body = bodyJson(response);
            // An empty body fails here too, so that a lost answer is not taken for an empty list
            // of accounts.
            if (!body.isArray() && !body.isObject())
                throw FormatException(QStringLiteral("Expected a list of ") + what + QStringLiteral(" but got ") +
                                      jsonTypeName(body));
            return parseListLenient<T>(label, TransactionRemoteDataSourceImpl::listRows(body), fromJson).second;
        });
    log.info(QStringLiteral("Fetched %1 %2 via New API").arg(rows.size()).arg(what));
    co_return rows;
}

}  // namespace

const FailureTexts& TransactionRemoteDataSourceImpl::failureTexts() {
    // Built once, on the first call; being static, it stays valid for callers that keep the
    // reference.
    static const FailureTexts texts = remote::plainTexts(QStringLiteral("Permission denied"));
    return texts;
}

// Takes both a bare list and an object with the list under "data". An object without "data" gives
// no rows, but {"data": null} throws, because null is not undefined.
QJsonArray TransactionRemoteDataSourceImpl::listRows(const QJsonValue& body) {
    if (body.isArray()) return body.toArray();
    if (!body.isObject()) return {};
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    if (data.isUndefined()) return {};
    if (!data.isArray()) throw FormatException(QStringLiteral("Expected a list under \"data\" but got ") + jsonTypeName(data));
    return data.toArray();
}

TransactionResponse TransactionRemoteDataSourceImpl::readCreated(const ApiResponse& body) {
    const QJsonValue answer = bodyJson(body);
    // The request was answered with success, so an empty or textual body gives a default response
    // instead of an exception that would make a recorded operation look failed. A list or a number
    // still throws.
    if (answer.isUndefined() || answer.isString()) return {};
    if (!answer.isObject())
        throw FormatException(QStringLiteral("Expected a transaction answer but got ") + jsonTypeName(answer));
    return TransactionResponse::fromJson(answer.toObject());
}

// Not a coroutine itself: it returns fetchList's task, which holds references to this object's
// `_log` and to the client, so the object must live until the task ends.
QCoro::Task<QList<CashAccount>> TransactionRemoteDataSourceImpl::getAccounts() {
    return fetchList<CashAccount>(_client, _log, QStringLiteral("/accounts"), QStringLiteral("CashAccount"),
                                  QStringLiteral("accounts"), &CashAccount::fromJson);
}

QCoro::Task<QList<AccountCategory>> TransactionRemoteDataSourceImpl::getCategories() {
    return fetchList<AccountCategory>(_client, _log, QStringLiteral("/accounts/categories"),
                                      QStringLiteral("AccountCategory"), QStringLiteral("categories"),
                                      &AccountCategory::fromJson);
}

QCoro::Task<TransactionResponse> TransactionRemoteDataSourceImpl::createTransaction(TransactionCreatePayload payload) {
    _log.info(QStringLiteral("Creating transaction of type: ") + wireString(payload.type) +
              QStringLiteral(" (New API)"));
    // The key is the operation's evidence: sent again under it, the back office answers the
    // first answer and records nothing more.
    const std::function<QCoro::Task<TransactionResponse>()> send = [this, payload] { return sendTransaction(payload); };
    Change<TransactionResponse> change = repeatedChange(QStringLiteral("Cash operation ") + payload.idempotencyKey, send);
    co_return co_await sendChange(std::move(change), _log);
}

// One single try; repeating is left to sendChange in createTransaction, which needs the exceptions
// thrown here to decide.
QCoro::Task<TransactionResponse> TransactionRemoteDataSourceImpl::sendTransaction(TransactionCreatePayload payload) {
    const OrderedJson body = payload.toJsonNew();
    ApiRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/accounts/transactions");
    request.body = body.toJsonValue();
    // Made from the same `body` as the JSON value above, so the two agree. The text can keep the
    // order of the members, which a QJsonObject loses by sorting its keys.
    request.jsonText = body.toCompactJson();
    const remote::Outcome outcome = co_await remote::send(_client, std::move(request));
    if (outcome.error) {
        _log.error(QStringLiteral("New API failed - ") + outcome.error->message());
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    co_return remote::read<TransactionResponse>(
        _log, outcome, QStringLiteral("Unexpected error occurred while creating transaction"),
        [](const ApiResponse& response) { return readCreated(response); });
}

}  // namespace quenla
