#include "data/repositories/ticket_replay_progress.h"

#include "data/models/json_fields.h"

namespace quenla {

namespace {

QMap<QString, QString> asStringMap(const QJsonValue& value) {
    QMap<QString, QString> map;
    if (!value.isObject()) return map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), json::textForm(it.value()));
    return map;
}

QStringList asStringList(const QJsonValue& value) {
    QStringList list;
    if (!value.isArray()) return list;
    for (const QJsonValue& item : value.toArray()) {
        const QString text = json::textForm(item);
        if (!list.contains(text)) list << text;
    }
    return list;
}

QJsonObject fromStringMap(const QMap<QString, QString>& map) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) object.insert(it.key(), it.value());
    return object;
}

}  // namespace

TicketRepositoryImpl::Progress TicketRepositoryImpl::Progress::read(const std::optional<QJsonObject>& stored) {
    Progress progress;
    if (!stored) return progress;
    progress.guests = asStringMap(stored->value(QStringLiteral("guests")));
    progress.products = asStringMap(stored->value(QStringLiteral("products")));
    progress.modifiers = asStringList(stored->value(QStringLiteral("modifiers")));
    progress.refused = asStringList(stored->value(QStringLiteral("refused")));
    progress.incomplete = stored->value(QStringLiteral("incomplete")).toBool();
    progress.runnerTried = stored->value(kRunnerTried).toArray();
    progress.forgotten = stored->value(QStringLiteral("forgotten")).toBool();
    progress.absentSince = stored->value(QStringLiteral("absentSince")).toString();
    // Kept by an earlier version: the name of a send of the lines then stored.
    const QString legacy = stored->value(QStringLiteral("runnerUuid")).toString();
    if (!legacy.isEmpty()) progress.runnerTried.append(QJsonObject{{QStringLiteral("uuid"), legacy}});
    const QJsonValue attempts = stored->value(QStringLiteral("attempts"));
    if (attempts.isDouble()) progress.attempts = static_cast<int>(attempts.toDouble());
    return progress;
}

QJsonObject TicketRepositoryImpl::Progress::toJson() const {
    QJsonObject object{{QStringLiteral("guests"), fromStringMap(guests)},
                       {QStringLiteral("products"), fromStringMap(products)},
                       {QStringLiteral("modifiers"), QJsonArray::fromStringList(modifiers)},
                       {QStringLiteral("attempts"), attempts}};
    if (!refused.isEmpty()) object.insert(QStringLiteral("refused"), QJsonArray::fromStringList(refused));
    if (incomplete) object.insert(QStringLiteral("incomplete"), true);
    if (!runnerTried.isEmpty()) object.insert(kRunnerTried, runnerTried);
    if (forgotten) object.insert(QStringLiteral("forgotten"), true);
    if (!absentSince.isEmpty()) object.insert(QStringLiteral("absentSince"), absentSince);
    return object;
}

}  // namespace quenla
