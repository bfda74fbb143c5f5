/*
 * Asks the back office for product suggestions and turns the answer into Suggestions. ask builds
 * the query, awaits the response and hands it to fromAnswer, which requires a map and passes it to
 * Suggestions::fromJson, and from there to the reader of the single items. Reading is strict: one
 * item of the wrong shape throws FormatException, and no part of the answer is returned.
 */
#include "data/datasources/remote/suggestions_api.h"

#include "core/errors/exceptions.h"
#include "data/models/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QUrlQuery>

#include <cmath>

namespace quenla {

namespace {

// A whole number out of a JSON number, the fraction cut; none when it is no number or too big.
std::optional<qint64> suggestionNumber(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = std::trunc(value.toDouble());
    // Up to 2^53 - 1 a double holds whole numbers exactly; past that an id could turn into its
    // neighbour. The limit also keeps the cast below within qint64. By now 12.9 has become 12 and
    // -3.7 has become -3.
    if (!std::isfinite(number) || std::abs(number) > 9007199254740991.0) return std::nullopt;
    return qint64(number);
}

// Absent and null both give an empty list; `what` serves the error text alone.
QList<SuggestedProduct> suggestionList(const QJsonValue& value, const char* what) {
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isArray()) throw FormatException(QStringLiteral("Suggestions: \"%1\" is not a list").arg(QLatin1String(what)));
    QList<SuggestedProduct> productIds;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject()) throw FormatException(QStringLiteral("Suggestions: an item is not a map"));
        productIds << SuggestedProduct::fromJson(item.toObject());
    }
    return productIds;
}

}  // namespace

SuggestedProduct SuggestedProduct::fromJson(const QJsonObject& json) {
    const std::optional<qint64> id = suggestionNumber(json.value(QStringLiteral("id")));
    if (!id) throw FormatException(QStringLiteral("Suggestions: an item has no numeric id"));
    SuggestedProduct item;
    item.id = *id;
    const QJsonValue title = json.value(QStringLiteral("title"));
    if (title.isString()) item.title = json::text(title, QStringLiteral("title"));
    item.times = suggestionNumber(json.value(QStringLiteral("raz"))).value_or(0);
    return item;
}

Suggestions Suggestions::fromJson(const QJsonObject& json) {
    Suggestions suggestions;
    suggestions.together = suggestionList(json.value(QStringLiteral("vmeste")), "vmeste");
    const QJsonValue regular = json.value(QStringLiteral("postoyannyj"));
    // A map without "tovary" sets regular to an empty list, while an absent or null "postoyannyj"
    // leaves it unset.
    if (regular.isObject()) suggestions.regular = suggestionList(regular.toObject().value(QStringLiteral("tovary")), "tovary");
    else if (!regular.isUndefined() && !regular.isNull())
        throw FormatException(QStringLiteral("Suggestions: \"postoyannyj\" is not a map"));
    return suggestions;
}

Suggestions SuggestionsApi::fromAnswer(const ApiResponse& answer) {
    const std::optional<QJsonValue> body = answer.value();
    if (!body || !body->isObject()) throw FormatException(QStringLiteral("Suggestions: expected a map"));
    return Suggestions::fromJson(body->toObject());
}

QCoro::Task<Suggestions> SuggestionsApi::ask(std::optional<qint64> clientId, QList<qint64> productIds) {
    QUrlQuery query;
    // Ids 5 and 7 give "5,7", in the caller's order and with duplicates kept.
    if (!productIds.isEmpty()) {
        QStringList ids;
        for (const qint64 id : productIds) ids << QString::number(id);
        query.addQueryItem(QStringLiteral("products"), ids.join(u','));
    }
    if (clientId) query.addQueryItem(QStringLiteral("client"), QString::number(*clientId));
    const ApiResponse response = co_await _client.get(QStringLiteral("/suggestions"), query);
    co_return fromAnswer(response);
}

}  // namespace quenla
