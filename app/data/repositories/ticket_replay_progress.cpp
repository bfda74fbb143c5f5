/*
 * Keeps the record of what the replay of one ticket has got through, and corrects it against the
 * copy the back office shows. read and toJson turn the record from and to its stored JSON, where
 * fields at their default may be left out. takeBackWhatIsNotIn removes entries the copy does not
 * confirm, so that they are sent again; takeInWhatIsIn adds entries the copy shows although no
 * answer confirmed them. Both work through the same maps from the uuid used here to the name used
 * there, and both treat refused parts as settled.
 */
#include "data/repositories/ticket_replay_progress.h"

#include "data/models/json_fields.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace quenla {

namespace {

// Anything but an object gives an empty map, so a damaged field reads as nothing sent and does not
// stop the replay.
QMap<QString, QString> asStringMap(const QJsonValue& value) {
    QMap<QString, QString> map;
    if (!value.isObject()) return map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), json::textForm(it.value()));
    return map;
}

// Keeps the stored order and drops repeats: ["a", "b", "a"] reads as a, b.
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

// A ticket without a stored record starts with an empty one, and a missing field takes its
// default, so records written with fewer fields can still be read.
TicketRepositoryImpl::Progress TicketRepositoryImpl::Progress::read(const std::optional<QJsonObject>& stored) {
    Progress progress;
    if (!stored) return progress;
    progress.guests = asStringMap(stored->value(QStringLiteral("guests")));
    progress.products = asStringMap(stored->value(QStringLiteral("products")));
    progress.modifiers = asStringList(stored->value(QStringLiteral("modifiers")));
    progress.refused = asStringList(stored->value(QStringLiteral("refused")));
    progress.incomplete = stored->value(QStringLiteral("incomplete")).toBool();
    progress.whyIncomplete = stored->value(QStringLiteral("whyIncomplete")).toString();
    progress.closeWithout = stored->value(QStringLiteral("closeWithout")).toBool();
    progress.runnerTried = stored->value(kRunnerTried).toArray();
    progress.forgotten = stored->value(QStringLiteral("forgotten")).toBool();
    progress.creatingAt = stored->value(QStringLiteral("creatingAt")).toString();
    progress.kitchenSent = stored->value(QStringLiteral("kitchenSent")).toArray();
    progress.created = stored->value(QStringLiteral("created")).toString();
    progress.creating = stored->value(QStringLiteral("creating")).toString();
    progress.firstTried = stored->value(QStringLiteral("firstTried")).toString();
    // Kept by an earlier version: the name of a send of the lines then stored.
    const QString legacy = stored->value(QStringLiteral("runnerUuid")).toString();
    // The old name joins the list as an entry with a uuid alone. toJson does not write runnerUuid,
    // so the entry is carried in runnerTried from the next store on and is not added twice.
    if (!legacy.isEmpty()) progress.runnerTried.append(QJsonObject{{QStringLiteral("uuid"), legacy}});
    const QJsonValue attempts = stored->value(QStringLiteral("attempts"));
    // The fraction is cut off, so 2.9 reads as 2; a value that is not a number leaves the count at
    // 0.
    if (attempts.isDouble()) progress.attempts = static_cast<int>(attempts.toDouble());
    return progress;
}

// The two maps, the modifiers list and the attempts are written even when empty or zero. The rest
// is written when set, which read takes as the same thing as the default.
QJsonObject TicketRepositoryImpl::Progress::toJson() const {
    QJsonObject object{{QStringLiteral("guests"), fromStringMap(guests)},
                       {QStringLiteral("products"), fromStringMap(products)},
                       {QStringLiteral("modifiers"), QJsonArray::fromStringList(modifiers)},
                       {QStringLiteral("attempts"), attempts}};
    if (!refused.isEmpty()) object.insert(QStringLiteral("refused"), QJsonArray::fromStringList(refused));
    if (incomplete) object.insert(QStringLiteral("incomplete"), true);
    if (!whyIncomplete.isEmpty()) object.insert(QStringLiteral("whyIncomplete"), whyIncomplete);
    if (closeWithout) object.insert(QStringLiteral("closeWithout"), true);
    if (!runnerTried.isEmpty()) object.insert(kRunnerTried, runnerTried);
    if (forgotten) object.insert(QStringLiteral("forgotten"), true);
    if (!creatingAt.isEmpty()) object.insert(QStringLiteral("creatingAt"), creatingAt);
    if (!kitchenSent.isEmpty()) object.insert(QStringLiteral("kitchenSent"), kitchenSent);
    if (!created.isEmpty()) object.insert(QStringLiteral("created"), created);
    if (!creating.isEmpty()) object.insert(QStringLiteral("creating"), creating);
    if (!firstTried.isEmpty()) object.insert(QStringLiteral("firstTried"), firstTried);
    return object;
}

// Runs in three passes, guests, lines, then modifiers, and changes this record as it goes. The
// uuids handed back are the ones used here, not the names used there.
TicketRepositoryImpl::Progress::TakenBack TicketRepositoryImpl::Progress::takeBackWhatIsNotIn(const TicketModel& mine,
                                                                                             const TicketModel& there) {
    QSet<QString> guestsThere;
    // Holds pointers into the copy, which must outlive this call's use of them.
    QHash<QString, const TicketProductModel*> linesThere;
    for (const TicketGuestModel& guest : there.guests) {
        guestsThere.insert(guest.uuid);
        for (const TicketProductModel& line : guest.products) linesThere.insert(line.uuid, &line);
    }
    TakenBack taken;
    // The value is the name there and the key the uuid here: with a1 -> b7 and no b7 in the copy,
    // a1 is erased and reported. erase returns the next entry, so the iterator is not advanced a
    // second time.
    for (auto it = guests.begin(); it != guests.end();) {
        if (guestsThere.contains(it.value())) {
            ++it;
            continue;
        }
        taken.uuids << it.key();
        it = guests.erase(it);
    }
    for (auto it = products.begin(); it != products.end();) {
        if (linesThere.contains(it.value())) {
            ++it;
            continue;
        }
        taken.uuids << it.key();
        // Modifiers go with their line. It also keeps the pass below from reporting the same line
        // twice.
        modifiers.removeAll(it.key());
        it = products.erase(it);
    }
    for (const TicketGuestModel& guest : mine.guests)
        for (const TicketProductModel& line : guest.products) {
            if (!modifiers.contains(line.uuid)) continue;
            // A line without an entry in the map is looked for under its own uuid.
            const TicketProductModel* held = linesThere.value(products.value(line.uuid, line.uuid));
            // A line counts as whole when each of its modifiers is in the copy or was refused for
            // good. Without the exception for refused ones, such a line would be taken back on
            // every check. Quantities are not compared.
            const bool whole = held && std::all_of(line.modifiers.begin(), line.modifiers.end(), [&](const TicketModifierModel& m) {
                return refused.contains(m.uuid) || std::any_of(held->modifiers.begin(), held->modifiers.end(),
                                                               [&](const TicketModifierModel& x) { return x.uuid == m.uuid; });
            });
            if (whole) continue;
            // Modifiers are recorded per line, so one missing modifier sends the line's whole set
            // back; the line itself stays recorded in products.
            taken.uuids << line.uuid;
            modifiers.removeAll(line.uuid);
        }
    // A copy without the lines that went and without a kitchen send lost that too.
    taken.kitchen = !kitchenSent.isEmpty() && there.runners.isEmpty() && !taken.uuids.isEmpty();
    return taken;
}

// Adds to the record and takes nothing off. The walk goes over this till's ticket, so guests and
// lines found in the copy alone are ignored.
bool TicketRepositoryImpl::Progress::takeInWhatIsIn(const TicketModel& mine, const TicketModel& there, const QString& firstGuest) {
    QHash<QString, const TicketGuestModel*> guestsThere;
    for (const TicketGuestModel& guest : there.guests) guestsThere.insert(guest.uuid, &guest);
    bool any = false;
    // The index is needed because the first guest alone falls back to the name its creation gave
    // it.
    for (int k = 0; k < mine.guests.size(); ++k) {
        const TicketGuestModel& guest = mine.guests.at(k);
        // A refused guest is passed over together with its lines.
        if (refused.contains(guest.uuid)) continue;
        // Guests go under their own names, the first under the creation's.
        const QString name = guests.value(guest.uuid, k == 0 ? firstGuest : guest.uuid);
        const TicketGuestModel* held = guestsThere.value(name);
        // Lines are looked for under their guest, so without the guest none of its lines can be
        // taken in.
        if (!held) continue;
        if (!guests.contains(guest.uuid)) {
            guests.insert(guest.uuid, name);
            any = true;
        }
        for (const TicketProductModel& line : guest.products) {
            if (refused.contains(line.uuid)) continue;
            const QString lineName = products.value(line.uuid, line.uuid);
            const auto found = std::find_if(held->products.begin(), held->products.end(),
                                            [&](const TicketProductModel& p) { return p.uuid == lineName; });
            // A line not in the copy leaves its modifiers out too, and an entry it already has in
            // the record stays.
            if (found == held->products.end()) continue;
            if (!products.contains(line.uuid)) {
                products.insert(line.uuid, lineName);
                any = true;
            }
            const bool whole = std::all_of(line.modifiers.begin(), line.modifiers.end(), [&](const TicketModifierModel& m) {
                return refused.contains(m.uuid) || std::any_of(found->modifiers.begin(), found->modifiers.end(),
                                                               [&](const TicketModifierModel& x) { return x.uuid == m.uuid; });
            });
            // all_of is true for an empty list, so the first test keeps lines without modifiers
            // from being recorded as having had theirs sent.
            if (!line.modifiers.isEmpty() && whole && !modifiers.contains(line.uuid)) {
                modifiers << line.uuid;
                any = true;
            }
        }
    }
    return any;
}

}  // namespace quenla
