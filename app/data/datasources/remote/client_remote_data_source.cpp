/*
 * Lists, searches and adds the clients held by the back office. Both reads go through `list`,
 * which maps a failed request to a typed exception and parses the answer with `clientBody` and
 * `readList`. Adding is more careful, because a lost answer must not lead to the same client
 * twice: `addClient` notes which similar clients exist, sends through `sendChange`, and looks for
 * a new similar one when the outcome is in doubt. What stays unknown is kept in `RetryKeys`, so
 * that the next try for the same person starts by looking.
 */
#include "data/datasources/remote/client_remote_data_source.h"

#include "core/errors/exceptions.h"
#include "core/network/change_road.h"
#include "core/utils/json_readers.h"
#include "data/datasources/local/retry_keys.h"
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
    // The brackets let a bare value through, since QJsonDocument takes only an array or object at
    // the top: 42 becomes [42] and gives 42. The size check refuses a body such as 1,2, which
    // would otherwise parse as two elements.
    const QJsonDocument document = QJsonDocument::fromJson("[" + response.body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw FormatException(QStringLiteral("The clients answer is not JSON"));
    return document.array().first();
}

// The id of a bare creation answer, or none.
std::optional<qint64> clientBareId(const QJsonValue& body) {
    if (body.isDouble()) return json::integer(body, QStringLiteral("id"));
    if (body.isString()) {
        bool ok = false;
        // Surrounding blanks are allowed, other characters are not: " 57 " gives 57, "57a" gives
        // none.
        const qint64 id = body.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(id) : std::nullopt;
    }
    if (body.isObject()) return json::read<qint64>(body.toObject(), "id", json::integer);
    return std::nullopt;
}

}  // namespace

const FailureTexts& ClientRemoteDataSourceImpl::failureTexts() {
    static const FailureTexts texts = [] {
        FailureTexts t;
        t.lost = t.tooLarge = QStringLiteral("Network error: %1");
        t.byStatus.insert(404, QStringLiteral("Not found: %1"));
        return t;
    }();
    return texts;
}

QList<ClientModel> ClientRemoteDataSourceImpl::readList(const QJsonValue& body) {
    QJsonValue list = body;
    if (body.isObject()) {
        const QJsonObject object = body.toObject();
        // "data" wins when both members are there. An object with neither reads as an empty list,
        // but a "data" that is null is still chosen and fails the array check below, as an empty
        // body does.
        if (object.contains(QStringLiteral("data")))
            list = object.value(QStringLiteral("data"));
        else if (object.contains(QStringLiteral("clients")))
            list = object.value(QStringLiteral("clients"));
        else
            list = QJsonArray();
    }
    if (!list.isArray()) throw FormatException(QStringLiteral("Expected a list of clients but got ") + jsonTypeName(list));
    // One unreadable client does not fail the list: it is left out and counted, and the count is
    // logged.
    const auto [skipped, clients] =
        parseListLenient<ClientModel>(QStringLiteral("ClientModel"), list.toArray(), &ClientModel::fromJson);
    if (skipped > 0)
        Logger(QStringLiteral("ClientRemoteDataSource")).warning(QStringLiteral("%1 of %2 clients skipped").arg(skipped).arg(list.toArray().size()));
    return clients;
}

// Prefers the full record, under "data" or at the top, and falls back to a bare id. For an answer
// of just 57 the client gets id 57 and the values that were sent, with a discount of 0 when none
// was given. With no id at all it throws, as the client could not be named later.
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

// The query and text are taken by value because the callers return this task without awaiting it:
// their own locals are gone by the time the request finishes.
QCoro::Task<QList<ClientModel>> ClientRemoteDataSourceImpl::list(QUrlQuery query, QString unexpected) {
    ApiRequest request;
    request.path = QStringLiteral("/clients");
    request.query = std::move(query);
    const remote::Outcome outcome = co_await remote::send(_client, std::move(request));
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("Clients"), *outcome.error, false);
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    co_return remote::read<QList<ClientModel>>(_log, outcome, unexpected, [](const ApiResponse& response) {
        return readList(clientBody(response));
    });
}

QCoro::Task<QList<ClientModel>> ClientRemoteDataSourceImpl::getClients() {
    return list(QUrlQuery(), kClientsFetchUnexpected);
}

QCoro::Task<QList<ClientModel>> ClientRemoteDataSourceImpl::searchClients(QString query) {
    // Encoded whole: "&", "#", "+" and "%" belong to the text.
    QUrlQuery search;
    // For example "+7 900" goes out as "%2B7%20900"; a bare "+" could be read as a space at the
    // other end.
    search.addQueryItem(QStringLiteral("search"), QString::fromLatin1(QUrl::toPercentEncoding(query)));
    return list(std::move(search), kClientsSearchUnexpected);
}

QCoro::Task<ClientModel> ClientRemoteDataSourceImpl::addClient(CreateClientPayload payload) {
    // The client is its own evidence: found by phone (by name where it has none) among the
    // clients, and not one of those found so before it went.
    const QString search = payload.phone.trimmed().isEmpty()
                               ? (payload.firstName + u' ' + payload.lastName).trimmed()
                               : payload.phone.trimmed();
    // Narrows a search answer to clients that count as the same one. With a phone, only equal
    // trimmed phones match and names are ignored. Without one, the other client must have no phone
    // either, and both names must be equal, a missing surname counting as empty. The payload is
    // captured by copy because the read-back below uses this lambda again.
    const auto matching = [payload](const QList<ClientModel>& clients) {
        QList<ClientModel> same;
        for (const ClientModel& client : clients) {
            const QString phone = client.phone.value_or(QString()).trimmed();
            if (!payload.phone.trimmed().isEmpty() ? phone == payload.phone.trimmed()
                                                   : phone.isEmpty() && client.name == payload.firstName &&
                                                         client.surname.value_or(QString()) == payload.lastName)
                same << client;
        }
        return same;
    };
    // A client added before whose answer was lost and that could not be read back: the clients
    // found before that one went are kept with it, so a retry reads it back, never adds it twice.
    const RetryKeys unsettled(QStringLiteral("client"));
    // Lower case, so a retry typed as "anna li" finds what was kept for "Anna Li".
    const QString signature = search.toLower();
    const QString kept = unsettled.keyFor(signature, {});
    QList<qint64> before;
    if (!kept.isEmpty()) {
        // The form written at the end of this method: "-,12,40" gives 0, 12 and 40, the "-" mark
        // reading as 0.
        for (const QString& id : kept.split(u',', Qt::SkipEmptyParts)) before << id.toLongLong();
    } else {
        // A failed look does not stop the add. `before` then stays empty, and any similar client
        // found later counts as new.
        try {
            const QList<ClientModel> found = co_await searchClients(search);
            for (const ClientModel& client : matching(found)) before << client.id;
        } catch (...) {
            _log.info(QStringLiteral("Clients like a new one not read - ") + describeError(std::current_exception()));
        }
    }
    // Answered 2xx, it was added, and its record is the one like it found now; after any other
    // answer, a client like this one that was not there before may be another till's: only none
    // tells it was not added.
    auto added = std::make_shared<bool>(false);
    const std::function<QCoro::Task<ClientModel>()> send = [this, payload, added]() -> QCoro::Task<ClientModel> {
        try {
            co_return co_await sendAdd(payload);
        } catch (const AppException& error) {
            const std::optional<RequestFate> fate = error.fate();
            *added = fate && fate->reach == RequestFate::Reach::answered && fate->status >= 200 && fate->status <= 299;
            throw;
        }
    };
    // With 12 and 40 in `before` and 12, 40 and 57 found now, 57 is the new one: it is returned if
    // the add was answered 2xx, else it throws. None means no new similar client is there. A
    // failed search throws too, and so is never mistaken for none.
    const std::function<QCoro::Task<std::optional<ClientModel>>()> madeThere =
        [this, search, matching, before, added]() -> QCoro::Task<std::optional<ClientModel>> {
        const QList<ClientModel> found = co_await searchClients(search);
        for (const ClientModel& client : matching(found)) {
            if (before.contains(client.id)) continue;
            if (*added) co_return client;
            throw AlikeThereException(QStringLiteral("A client like this one is there now, added here or at another till"));
        }
        co_return std::nullopt;
    };
    if (!kept.isEmpty()) {
        // Told once more when one like it is there; the next add after that is the cashier's, who
        // looked for it.
        unsettled.settle(signature);
        co_await madeThere();
    }
    try {
        Change<ClientModel> change{QStringLiteral("New client"), send, madeThere};
        // This `added` is the client itself and hides the flag of the same name.
        ClientModel added = co_await sendChange(std::move(change), _log);
        unsettled.settle(signature);
        co_return added;
    } catch (const OutcomeUnknownException&) {
        // With 12 and 40 known before, "-,12,40" is kept; with no similar client, just "-". Only
        // an unknown outcome is kept: other failures pass through without leaving an entry.
        QStringList ids{QStringLiteral("-")};  // never empty: an empty key is none
        for (qint64 id : before) ids << QString::number(id);
        unsettled.keep(signature, ids.join(u','));
        throw;
    }
}

// Sends the client once, with no look for an earlier one; that is left to `addClient`. The payload
// is held by value so that it outlives the wait for the answer, when `readCreated` may need it to
// fill in the client.
QCoro::Task<ClientModel> ClientRemoteDataSourceImpl::sendAdd(CreateClientPayload payload) {
    const remote::Outcome outcome = co_await remote::post(_client, QStringLiteral("/clients"), QJsonValue(payload.toJson()));
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("Add client"), *outcome.error, false);
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    co_return remote::read<ClientModel>(_log, outcome, kClientAddUnexpected, [&payload](const ApiResponse& response) {
        return readCreated(clientBody(response), payload);
    });
}

}  // namespace quenla
