/*
 * Turns the JSON of a kitchen board into records and back through one field table per record type.
 * KitchenBoard::fromJson runs the board table, whose list readers call KitchenItem::fromJson for
 * the object entries, and that table reads the modifiers the same way. Most kds readers are
 * lenient and put 0, an empty list or nothing in place of an unusable value; the required screen
 * and the ready time are strict and fail the read. The records are plain values without shared
 * state: withStatus and s return changed copies.
 */
#include "data/models/kitchen_board.h"

#include "core/errors/exceptions.h"
#include "data/models/record_bounds.h"
#include "data/models/record_table.h"

#include <QDateTime>

#include <cmath>

namespace quenla {

// Names are compared exactly, case included, so "Ready" reads as newItem just as an unknown name
// does. No input makes this fail.
KitchenStatus kitchenStatusFromWire(const QString& wire) {
    if (wire == QLatin1String("cooking")) return KitchenStatus::cooking;
    if (wire == QLatin1String("ready")) return KitchenStatus::ready;
    if (wire == QLatin1String("cancelled")) return KitchenStatus::cancelled;
    return KitchenStatus::newItem;
}

QString toWire(KitchenStatus status) {
    switch (status) {
    case KitchenStatus::cooking: return QStringLiteral("cooking");
    case KitchenStatus::ready: return QStringLiteral("ready");
    case KitchenStatus::cancelled: return QStringLiteral("cancelled");
    // newItem shares the return below the switch. With no default label, a compiler can warn when
    // a state added to the enum has no case here.
    case KitchenStatus::newItem: break;
    }
    return QStringLiteral("new");
}

size_t qHash(KitchenStatus value, size_t seed) { return ::qHash(int(value), seed); }

// The JSON form and the debug form both use the wire name, so a status written by a table is read
// back unchanged by kdsStatus.
static QJsonValue jsonValue(KitchenStatus value) { return toWire(value); }
static QString debugText(KitchenStatus value) { return toWire(value); }

namespace record {
namespace {

// Any number as it is; anything else by its text, 0 when that is no finite number.
double kdsNumber(const QJsonValue& value, const QString&) {
    if (value.isDouble()) return value.toDouble();
    bool ok = false;
    // Going through the text form lets " 2.5 " read as 2.5, while true becomes "true" and ends as
    // 0.
    const double parsed = json::textForm(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? parsed : 0;
}

// The whole part, toward zero; kept within what a double holds exactly.
qint64 kdsInteger(const QJsonValue& value, const QString& key) {
    constexpr double kLimit = 9007199254740992.0;
    // The clamp comes before the cast because converting a double beyond the range of qint64 is
    // undefined. 7.9 gives 7, -7.9 gives -7, and 1e300 gives 9007199254740992.
    return static_cast<qint64>(std::trunc(std::clamp(kdsNumber(value, key), -kLimit, kLimit)));
}

// Takes a value of any kind, so a name sent as the number 12 is kept as "12" where json::text
// would throw.
QString kdsText(const QJsonValue& value, const QString&) { return json::textForm(value); }

// Trimmed text form; blank reads as none.
std::optional<QString> kdsOptionalText(const QJsonValue& value, const QString&) {
    const QString text = json::textForm(value).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Matches the JSON value true alone: 1 and "true" read as false, where json::flag would throw
// FormatException.
bool kdsFlag(const QJsonValue& value, const QString&) { return value == QJsonValue(true); }

KitchenStatus kdsStatus(const QJsonValue& value, const QString&) {
    return value.isString() ? kitchenStatusFromWire(value.toString()) : KitchenStatus::newItem;
}

// A text, or a failure of the whole read for any other kind (null never gets here).
std::optional<QString> kdsReadyTime(const QJsonValue& value, const QString& key) {
    // kdsList catches nothing, so a number in the "gotovo" of one item ends the read of the whole
    // board, not just of that item.
    if (!value.isString())
        throw FormatException(QStringLiteral("\"%1\": expected a text or null but got %2").arg(key, json::textForm(value)));
    return json::text(value, key);
}

// Only an array counts; of its first `Bound` entries, those that are not objects are skipped.
template <class T, qsizetype Bound>
QList<T> kdsList(const QJsonValue& value, const QString& key) {
    QList<T> out;
    if (!value.isArray()) return out;
    const QJsonArray list = value.toArray();
    // The bound counts entries before the kind test, so skipped ones use up places: with a bound
    // of 3 and five entries, the second of them a text, two records come out. The order of the
    // list is kept.
    const qsizetype count = json::boundedCount(list, Bound, key);
    for (qsizetype i = 0; i < count; ++i)
        if (list.at(i).isObject()) out.append(T::fromJson(list.at(i).toObject()));
    return out;
}

constexpr auto kKdsWorkshop = table("CehKuhni",
    field("id", &KitchenWorkshop::id, "id", kdsInteger),
    field("nazvanie", &KitchenWorkshop::name, "nazvanie", kdsText));

// Minutes go through kdsInteger, so 7.5 is held as 7. The workshops are read by their own table,
// through KitchenWorkshop::fromJson.
constexpr auto kKdsScreen = table("EkranKuhni",
    field("id", &KitchenScreen::id, "id", kdsInteger),
    field("nazvanie", &KitchenScreen::name, "nazvanie", kdsText),
    field("preduprezhdenie", &KitchenScreen::warnMinutes, "preduprezhdenie", kdsInteger),
    field("opozdanie", &KitchenScreen::lateMinutes, "opozdanie", kdsInteger),
    field("ceha", &KitchenScreen::workshops, "ceha", kdsList<KitchenWorkshop, bounds::kKitchenWorkshops>));

// The quantity keeps its sign and fraction. Read as a whole number, 0.5 would become 0, which
// marks a modifier as taken off.
constexpr auto kKdsModifier = table("ModifikatorKuhni",
    field("nazvanie", &KitchenModifier::name, "nazvanie", kdsText),
    field("kolichestvo", &KitchenModifier::quantity, "kolichestvo", kdsNumber),
    field("izmeneno", &KitchenModifier::modified, "izmeneno", kdsFlag));

// "gotovo" has the one strict reader of this table. The optional texts treat blank as absent, so a
// table or waiter sent as "  " does not appear as an empty label.
constexpr auto kKdsItem = table("PoziciyaKuhni",
    field("id", &KitchenItem::id, "id", kdsInteger),
    field("runnerUuid", &KitchenItem::runnerUuid, "runnerUuid", kdsText),
    field("ticketUuid", &KitchenItem::ticketUuid, "ticketUuid", kdsText),
    field("ceh", &KitchenItem::workshop, "ceh", kdsInteger),
    field("kolichestvo", &KitchenItem::quantity, "kolichestvo", kdsNumber),
    field("status", &KitchenItem::status, "status", kdsStatus),
    field("gotovo", &KitchenItem::ready, "gotovo", kdsReadyTime),
    field("otpravleno", &KitchenItem::sentAt, "otpravleno", kdsText),
    field("kommentarijBegunka", &KitchenItem::runnerComment, "kommentarijBegunka", kdsOptionalText),
    field("nazvanie", &KitchenItem::name, "nazvanie", kdsText),
    field("vesovoj", &KitchenItem::weighed, "vesovoj", kdsFlag),
    field("kommentarij", &KitchenItem::comment, "kommentarij", kdsOptionalText),
    field("nomerCheka", &KitchenItem::ticketNumber, "nomerCheka", kdsOptionalText),
    field("vidCheka", &KitchenItem::ticketKind, "vidCheka", kdsOptionalText),
    field("stol", &KitchenItem::table, "stol", kdsOptionalText),
    field("oficiant", &KitchenItem::waiter, "oficiant", kdsOptionalText),
    field("modifikatory", &KitchenItem::modifiers, "modifikatory", kdsList<KitchenModifier, bounds::kLineModifiers>));

// The screen is the one required part. The two lists share a bound, but each is counted against it
// separately, so a long list of ready dishes takes no room from the open ones.
constexpr auto kKdsBoard = table("DoskaKuhni",
    field("ekran", &KitchenBoard::screen, "ekran", object<KitchenScreen>, required),
    field("sejchas", &KitchenBoard::serverNow, "sejchas", kdsText),
    field("pozicii", &KitchenBoard::items, "pozicii", kdsList<KitchenItem, bounds::kKitchenDishes>),
    field("nedavnoGotovye", &KitchenBoard::recentlyReady, "nedavnoGotovye", kdsList<KitchenItem, bounds::kKitchenDishes>));

}  // namespace
}  // namespace record

// Reading, writing, debug text and hash all go through the same table. A member added to a record
// therefore needs a row there too: the defaulted operator== compares it at once, but these four
// work from the rows.
KitchenWorkshop KitchenWorkshop::fromJson(const QJsonObject& json) { return record::kKdsWorkshop.fromJson(json); }
QJsonObject KitchenWorkshop::toJson() const { return record::kKdsWorkshop.toJson(*this); }
QString KitchenWorkshop::toString() const { return record::kKdsWorkshop.toString(*this); }
size_t qHash(const KitchenWorkshop& value, size_t seed) { return record::kKdsWorkshop.hash(value, seed); }

KitchenScreen KitchenScreen::fromJson(const QJsonObject& json) { return record::kKdsScreen.fromJson(json); }
QJsonObject KitchenScreen::toJson() const { return record::kKdsScreen.toJson(*this); }
QString KitchenScreen::toString() const { return record::kKdsScreen.toString(*this); }
size_t qHash(const KitchenScreen& value, size_t seed) { return record::kKdsScreen.hash(value, seed); }

KitchenModifier KitchenModifier::fromJson(const QJsonObject& json) { return record::kKdsModifier.fromJson(json); }
QJsonObject KitchenModifier::toJson() const { return record::kKdsModifier.toJson(*this); }
QString KitchenModifier::toString() const { return record::kKdsModifier.toString(*this); }
size_t qHash(const KitchenModifier& value, size_t seed) { return record::kKdsModifier.hash(value, seed); }

KitchenItem KitchenItem::fromJson(const QJsonObject& json) { return record::kKdsItem.fromJson(json); }
QJsonObject KitchenItem::toJson() const { return record::kKdsItem.toJson(*this); }
QString KitchenItem::toString() const { return record::kKdsItem.toString(*this); }
size_t qHash(const KitchenItem& value, size_t seed) { return record::kKdsItem.hash(value, seed); }

// Changes the status alone: `ready` keeps whatever time it held, even when the new status is not
// ready.
KitchenItem KitchenItem::withStatus(KitchenStatus newStatus) const {
    KitchenItem copy = *this;
    copy.status = newStatus;
    return copy;
}

KitchenBoard KitchenBoard::fromJson(const QJsonObject& json) { return record::kKdsBoard.fromJson(json); }
QJsonObject KitchenBoard::toJson() const { return record::kKdsBoard.toJson(*this); }
QString KitchenBoard::toString() const { return record::kKdsBoard.toString(*this); }
size_t qHash(const KitchenBoard& value, size_t seed) { return record::kKdsBoard.hash(value, seed); }

// The braces fill members in the order of their declaration. Both lists have the same type, so
// swapping them here or in the struct would still compile and would exchange open and finished
// dishes. Screen and server time are carried over from this board.
KitchenBoard KitchenBoard::s(QList<KitchenItem> newItems, QList<KitchenItem> newRecentlyReady) const {
    return KitchenBoard{screen, serverNow, std::move(newItems), std::move(newRecentlyReady)};
}

// The board keeps its times as text, so an unreadable one passes fromJson and shows up only here,
// as 0. Fractions count: two times differing only by .250 are 250 apart.
qint64 kitchenMs(const QString& time) {
    const QDateTime parsed = QDateTime::fromString(time.trimmed(), Qt::ISODateWithMs);
    return parsed.isValid() ? parsed.toMSecsSinceEpoch() : 0;
}

}  // namespace quenla
