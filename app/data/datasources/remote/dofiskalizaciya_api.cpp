/*
 * Counts the receipts still waiting for fiscalisation and asks the back office to send them again.
 * Both calls turn the answer into a list first; the count is that list's size, and the resend
 * result is tallied entry by entry.
 */
#include "data/datasources/remote/dofiskalizaciya_api.h"

#include "core/errors/exceptions.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quenla {

namespace {
// The answer as a list; an empty body is an empty list.
QJsonArray spysok(const ApiResponse& response, const QString& what) {
    if (response.body.trimmed().isEmpty()) return {};
    const QJsonValue json = response.json();
    if (json.isNull()) return {};
    if (!json.isArray()) throw FormatException(what + QStringLiteral(": expected a list"));
    return json.toArray();
}
}  // namespace

// Tallies failures and derives successes: five entries of which two are not ok give ne = 2 and ok
// = 3. An empty list or a null answer leaves the result at its defaults.
ItogDofiskalizacii ItogDofiskalizacii::izOtveta(const QJsonValue& answer) {
    ItogDofiskalizacii itog;
    if (answer.isUndefined() || answer.isNull()) return itog;
    if (!answer.isArray()) throw FormatException(QStringLiteral("Resend answer: expected a list"));
    const QJsonArray entries = answer.toArray();
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject()) throw FormatException(QStringLiteral("Resend answer: an entry is not a map"));
        const QJsonObject map = entry.toObject();
        const QJsonValue ok = map.value(QStringLiteral("ok"));
        // Only a boolean true is a success; a missing "ok", the text "true" or the number 1 counts
        // as a failure.
        if (ok.isBool() && ok.toBool()) continue;
        ++itog.ne;
        const QJsonValue oshibka = map.value(QStringLiteral("oshibka"));
        if (!oshibka.isUndefined() && !oshibka.isNull() && !oshibka.isString())
            throw FormatException(QStringLiteral("Resend answer: the error is not a text"));
        // Only the first failure may set the reason; if it has no text, later ones do not fill it
        // in.
        if (itog.ne == 1 && oshibka.isString()) itog.prichina = oshibka.toString();
    }
    itog.ok = static_cast<int>(entries.size()) - itog.ne;
    return itog;
}

QCoro::Task<int> DofiskalizaciyaApi::skolko() {
    const ApiResponse response = co_await _client.get(QStringLiteral("/fiscal-pending"));
    co_return static_cast<int>(spysok(response, QStringLiteral("Pending receipts")).size());
}

QCoro::Task<ItogDofiskalizacii> DofiskalizaciyaApi::doslat() {
    const ApiResponse response = co_await _client.post(QStringLiteral("/fiscal-pending/resend"));
    co_return ItogDofiskalizacii::izOtveta(spysok(response, QStringLiteral("Resend answer")));
}

}  // namespace quenla
