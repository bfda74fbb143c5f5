/*
 * Decides whether a kitchen send shows in the list read back, and does the arithmetic on lines
 * still owed. Listed JSON lines and payload lines are both turned into one text key, so they can
 * be compared as strings; the key without its quantity groups lines that may be added up. sendSeen
 * counts equal keys before and after the send, while without nets quantities per group. Both drop
 * lines of quantity 0 first, through sendable. The last functions write lines to JSON and read
 * them back strictly, where lineKey fills gaps with defaults.
 */
#include "data/repositories/kitchen_read_back.h"

#include "core/errors/exceptions.h"
#include "data/models/json_fields.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quenla::kitchen {

namespace {

// A control character between the fields keeps neighbours from running together: 1 and 23 stay
// apart from 12 and 3.
const QChar kSeparator(0x1f);

bool missing(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

// The first of the keys present (not null).
QJsonValue firstOf(const QJsonObject& object, std::initializer_list<const char*> keys) {
    // A key that holds null is passed over like an absent one: {"modifierId": null, "id": 7} gives
    // 7. With no key present the result is a null value, which wholeOf turns into its default.
    for (const char* key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!missing(value)) return value;
    }
    return {};
}

qint64 wholeOf(const QJsonValue& value, qint64 otherwise) {
    // Cuts towards zero, so 2.9 gives 2 and -2.9 gives -2. A number written as a string is not
    // converted: "7" gives the default.
    return value.isDouble() ? static_cast<qint64>(std::trunc(value.toDouble())) : otherwise;
}

QString modifierKey(const QString& uuid, qint64 modifierId, qint64 quantity) {
    return uuid + QLatin1Char(':') + QString::number(modifierId) + QLatin1Char(':') + QString::number(quantity);
}

// Ticket line, product, workshop and modifiers: all but the quantity.
QString identity(const QString& uuid, qint64 productId, qint64 workShop, QStringList modifiers) {
    // Sorted as text on this function's own copy. The order itself means nothing; it only has to
    // come out the same for both sides of a comparison.
    std::sort(modifiers.begin(), modifiers.end());
    return QStringList{uuid, QString::number(productId), QString::number(workShop), modifiers.join(QLatin1Char(','))}.join(kSeparator);
}

QString identity(const RunnerProductPayload& line) {
    QStringList modifiers;
    for (const RunnerModifierPayload& m : line.modifiers) modifiers << modifierKey(m.uuid, m.modifierId, m.quantity);
    return identity(line.uuid, line.productId, line.workShop, modifiers);
}

QString withQuantity(const QString& identity, qint64 quantity) {
    return identity + kSeparator + QString::number(quantity);
}

// Counts matter because equal lines can appear more than once: keys A, A, B give A 2 and B 1.
QHash<QString, int> counted(const QList<QString>& keys) {
    QHash<QString, int> counts;
    for (const QString& key : keys) counts[key] += 1;
    return counts;
}

}  // namespace

QString lineKey(const QJsonObject& listed) {
    QStringList modifiers;
    const QJsonValue list = listed.value(QStringLiteral("modifiers"));
    if (list.isArray()) {
        for (const QJsonValue& item : list.toArray()) {
            // An entry that is no object is skipped rather than failing the whole line.
            if (!item.isObject()) continue;
            const QJsonObject m = item.toObject();
            const qint64 modifierId = wholeOf(firstOf(m, {"modifierId", "id", "modifier_id"}), 0);
            const qint64 quantity = wholeOf(firstOf(m, {"quantity", "qty"}), 1);
            const QJsonValue uuid = m.value(QStringLiteral("uuid"));
            // Without a uuid string the modifier gets one made from its id: id 7 with no quantity
            // gives "mod_7:7:1".
            modifiers << modifierKey(uuid.isString() ? uuid.toString() : QStringLiteral("mod_%1").arg(modifierId), modifierId, quantity);
        }
    }
    const QJsonValue quantity = listed.value(QStringLiteral("quantity"));
    // The line's quantity is rounded, not cut like the ids, so 1.9999 counts as 2. A missing one
    // gives 0, and such a key matches no line of a send, since those never have quantity 0.
    const qint64 units = quantity.isDouble() ? static_cast<qint64>(std::llround(quantity.toDouble())) : 0;
    const QString uuid = json::textForm(listed.value(QStringLiteral("uuid")));
    return withQuantity(identity(uuid, wholeOf(listed.value(QStringLiteral("productId")), 0),
                                 wholeOf(listed.value(QStringLiteral("workShop")), 0), modifiers),
                        units);
}

QString lineKey(const RunnerProductPayload& line) { return withQuantity(identity(line), line.quantity); }

Seen sendSeen(const std::optional<QList<QJsonObject>>& before, const QList<QJsonObject>& after,
              const QList<RunnerProductPayload>& lines) {
    QList<QString> wanted;
    for (const RunnerProductPayload& line : sendable(lines)) wanted << lineKey(line);
    // With nothing to send there is nothing to miss, so the send counts as arrived.
    if (wanted.isEmpty()) return Seen::there;
    QList<QString> listed;
    for (const QJsonObject& entry : after) listed << lineKey(entry);
    // Starts as the counts of the whole later list; the earlier counts are taken off below, which
    // leaves what was added between the two reads. Before [A] and after [A, A, B] leave A 1 and B
    // 1.
    QHash<QString, int> fresh = counted(listed);
    if (before) {
        QList<QString> earlier;
        for (const QJsonObject& entry : *before) earlier << lineKey(entry);
        const QHash<QString, int> was = counted(earlier);
        for (auto it = was.cbegin(); it != was.cend(); ++it) {
            // The index operator inserts 0 for a key that is gone from the later list, so a
            // vanished line also falls under the check below.
            int& left = fresh[it.key()];
            if (left < it.value()) return Seen::unknown;  // the list lost lines: not comparable
            left -= it.value();
        }
    }
    const QHash<QString, int> sent = counted(wanted);
    int found = 0;
    // The smaller count is taken, so extra copies on the list cannot make up for another line that
    // is absent. Sent [A, B] against fresh A 2 finds 1 of 2, which is unknown.
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) found += std::min(it.value(), fresh.value(it.key()));
    // This holds without an earlier list too: the whole later list was searched and shows none of
    // the lines.
    if (found == 0) return Seen::notThere;
    // Without the earlier list a match could be an older, equal line, so even a full match stays
    // unknown.
    if (before && found == wanted.size()) return Seen::there;
    return Seen::unknown;
}

QList<RunnerProductPayload> without(const QList<RunnerProductPayload>& owed, const QList<RunnerProductPayload>& went) {
    // What is owed of each line as one entry: a line sent, then taken back, comes to what is
    // left of it, so a send that carried both takes both off.
    QList<RunnerProductPayload> left;
    // Lines are grouped by identity, which leaves the quantity out: owed A 2 and A -1 become one
    // entry of A 1, with the other fields of the first.
    for (const RunnerProductPayload& line : sendable(owed)) {
        const QString same = identity(line);
        const auto match = std::find_if(left.begin(), left.end(), [&same](const RunnerProductPayload& l) { return identity(l) == same; });
        if (match == left.end()) left << line;
        else match->quantity += line.quantity;
    }
    // With A 1 left, a send of A 2 and A -1 brings the entry to -1 and then to 0, so it may pass
    // below 0 on the way. Zeros are therefore dropped only at the end.
    for (const RunnerProductPayload& line : sendable(went)) {
        const QString same = identity(line);
        const auto match = std::find_if(left.begin(), left.end(), [&same](const RunnerProductPayload& l) { return identity(l) == same; });
        if (match == left.end()) {
            // Later lines of the same identity find this negative entry and add to it: B 2 and B 1
            // that were not owed come to B -3.
            RunnerProductPayload back = line;
            back.quantity = -line.quantity;
            left << back;
        } else {
            match->quantity -= line.quantity;
        }
    }
    return sendable(left);
}

QList<RunnerProductPayload> sendable(const QList<RunnerProductPayload>& lines) {
    QList<RunnerProductPayload> out;
    for (const RunnerProductPayload& line : lines)
        if (line.quantity != 0) out << line;
    return out;
}

bool sameSend(const QList<RunnerProductPayload>& a, const QList<RunnerProductPayload>& b) {
    const QList<RunnerProductPayload> x = sendable(a);
    const QList<RunnerProductPayload> y = sendable(b);
    if (x.size() != y.size()) return false;
    // Compared place by place, so the same lines in another order are a different send. Lines of
    // quantity 0 are already out and do not shift the places.
    for (qsizetype k = 0; k < x.size(); ++k)
        if (lineKey(x.at(k)) != lineKey(y.at(k))) return false;
    return true;
}

QJsonArray toJson(const QList<RunnerProductPayload>& lines) {
    QJsonArray out;
    for (const RunnerProductPayload& line : lines) out.append(line.toJson());
    return out;
}

RunnerProductPayload lineFromJson(const QJsonObject& stored) {
    const auto needed = [&stored](const char* key) {
        const QJsonValue value = stored.value(QLatin1String(key));
        // A stored null counts as a missing key, as in the rest of the file.
        if (missing(value)) json::missingKey(QLatin1String(key));
        return value;
    };
    RunnerProductPayload line;
    line.uuid = json::text(needed("uuid"), QStringLiteral("uuid"));
    line.productId = json::truncated(needed("productId"), QStringLiteral("productId"));
    line.quantity = json::truncated(needed("quantity"), QStringLiteral("quantity"));
    const QJsonValue workShop = stored.value(QStringLiteral("workShop"));
    // The workshop may be absent and is then 0, the same default lineKey uses for a listed line,
    // so the keys still agree.
    line.workShop = missing(workShop) ? 0 : json::truncated(workShop, QStringLiteral("workShop"));
    const QJsonValue modifiers = stored.value(QStringLiteral("modifiers"));
    if (!missing(modifiers)) {
        for (const QJsonObject& m : json::objects(modifiers, QStringLiteral("modifiers"))) {
            const QJsonValue uuid = m.value(QStringLiteral("uuid"));
            const QJsonValue id = m.value(QStringLiteral("modifierId"));
            const QJsonValue quantity = m.value(QStringLiteral("quantity"));
            // Unlike in lineKey, nothing is made up here: a stored modifier must have all three
            // fields.
            if (missing(uuid)) json::missingKey(QStringLiteral("uuid"));
            if (missing(id)) json::missingKey(QStringLiteral("modifierId"));
            if (missing(quantity)) json::missingKey(QStringLiteral("quantity"));
            line.modifiers << RunnerModifierPayload{json::text(uuid, QStringLiteral("uuid")),
                                                    json::truncated(id, QStringLiteral("modifierId")),
                                                    json::truncated(quantity, QStringLiteral("quantity"))};
        }
    }
    return line;
}

QList<RunnerProductPayload> linesFromJson(const QJsonValue& stored) {
    QList<RunnerProductPayload> lines;
    // A line that throws ends the whole read, so a caller never gets part of a stored list.
    for (const QJsonObject& line : json::objects(stored, QStringLiteral("lines"))) lines << lineFromJson(line);
    return lines;
}

}  // namespace quenla::kitchen
