/*
 * Asks for product suggestions for a basket, a client or both, and turns the answer into two
 * lists. sprosit builds the query and passes the raw body to izOtveta, which parses it and hands
 * the object down to the fromJson functions. Wrong shapes and missing ids throw FormatException
 * and fail the whole answer, whereas a missing title or count falls back to a default.
 */
#include "data/datasources/remote/podskazki_api.h"

#include "core/errors/exceptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QUrlQuery>

#include <cmath>

namespace quenla {

namespace {

// A whole number out of a JSON number, the fraction cut; none when it is no number or too big.
std::optional<qint64> celoePodskazki(const QJsonValue& value) {
    // Text is not converted, so "7" in quotes gives none, while 7.9 gives 7 and -7.9 gives -7.
    if (!value.isDouble()) return std::nullopt;
    const double number = std::trunc(value.toDouble());
    // The bound is 2^53 - 1, up to which a double holds each whole number exactly. Checking it
    // first also keeps the cast below within qint64, as casting a double beyond that range is
    // undefined behaviour.
    if (!std::isfinite(number) || std::abs(number) > 9007199254740991.0) return std::nullopt;
    return qint64(number);
}

QList<TovarPodskazki> spisokPodskazok(const QJsonValue& value, const char* what) {
    // A missing list and a null one both mean no suggestions; any other non-list throws, with the
    // name from the caller in the message.
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isArray()) throw FormatException(QStringLiteral("Suggestions: \"%1\" is not a list").arg(QLatin1String(what)));
    QList<TovarPodskazki> tovary;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject()) throw FormatException(QStringLiteral("Suggestions: an item is not a map"));
        tovary << TovarPodskazki::fromJson(item.toObject());
    }
    return tovary;
}

}  // namespace

TovarPodskazki TovarPodskazki::fromJson(const QJsonObject& json) {
    const std::optional<qint64> id = celoePodskazki(json.value(QStringLiteral("id")));
    if (!id) throw FormatException(QStringLiteral("Suggestions: an item has no numeric id"));
    TovarPodskazki tovar;
    tovar.id = *id;
    const QJsonValue title = json.value(QStringLiteral("title"));
    if (title.isString()) tovar.title = title.toString();
    // An absent or unreadable count becomes 0, so it cannot be told from a real 0.
    tovar.raz = celoePodskazki(json.value(QStringLiteral("raz"))).value_or(0);
    return tovar;
}

Podskazki Podskazki::fromJson(const QJsonObject& json) {
    Podskazki podskazki;
    podskazki.vmeste = spisokPodskazok(json.value(QStringLiteral("vmeste")), "vmeste");
    const QJsonValue postoyannyj = json.value(QStringLiteral("postoyannyj"));
    // The list sits one level deeper here, and an object without "tovary" gives an empty list.
    if (postoyannyj.isObject()) podskazki.postoyannyj = spisokPodskazok(postoyannyj.toObject().value(QStringLiteral("tovary")), "tovary");
    else if (!postoyannyj.isUndefined() && !postoyannyj.isNull())
        throw FormatException(QStringLiteral("Suggestions: \"postoyannyj\" is not a map"));
    return podskazki;
}

Podskazki PodskazkiApi::izOtveta(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An empty body is a parse error for QJsonDocument, so it throws too and does not count as no
    // suggestions.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw FormatException(QStringLiteral("Suggestions: expected a map"));
    return Podskazki::fromJson(document.object());
}

QCoro::Task<Podskazki> PodskazkiApi::sprosit(std::optional<qint64> klient, QList<qint64> tovary) {
    QUrlQuery query;
    // Ids 3 and 15 are sent as one parameter, products=3,15. With no products the parameter is
    // left out entirely, as is the client parameter when no client is given.
    if (!tovary.isEmpty()) {
        QStringList ids;
        for (const qint64 id : tovary) ids << QString::number(id);
        query.addQueryItem(QStringLiteral("products"), ids.join(u','));
    }
    if (klient) query.addQueryItem(QStringLiteral("client"), QString::number(*klient));
    const ApiResponse response = co_await _client.get(QStringLiteral("/suggestions"), query);
    co_return izOtveta(response.body);
}

}  // namespace quenla
