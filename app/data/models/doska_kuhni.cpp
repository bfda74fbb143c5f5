/*
 * Turns the kitchen board's JSON into structs and back. Each struct has a record table that pairs
 * its members with reader functions, and its fromJson, toJson, toString and qHash run on that
 * table. DoskaKuhni::fromJson works downward through the tables: the board to its screen and two
 * lists of lines, the screen to its workshops, a line to its modifiers. The readers here put a
 * default in place of an odd value, except that a screen that is no object or a "gotovo" of the
 * wrong kind throws and so fails the whole board.
 */
#include "data/models/doska_kuhni.h"

#include "core/errors/exceptions.h"
#include "data/models/record_table.h"

#include <QDateTime>

#include <cmath>

namespace quenla {

// Compared exactly, case included, so "Ready" gives novoe just as an unknown word does. The
// original word is not kept: "paused" is read as novoe and written back as "new".
StatusKuhni statusKuhniFromWire(const QString& wire) {
    if (wire == QLatin1String("cooking")) return StatusKuhni::gotovitsya;
    if (wire == QLatin1String("ready")) return StatusKuhni::gotovo;
    if (wire == QLatin1String("cancelled")) return StatusKuhni::otmeneno;
    return StatusKuhni::novoe;
}

QString toWire(StatusKuhni status) {
    switch (status) {
    case StatusKuhni::gotovitsya: return QStringLiteral("cooking");
    case StatusKuhni::gotovo: return QStringLiteral("ready");
    case StatusKuhni::otmeneno: return QStringLiteral("cancelled");
    // Leaves the switch for the return below it, which also gives a value outside the enum a wire
    // name. With no default label, a compiler can warn when a new state is not handled here.
    case StatusKuhni::novoe: break;
    }
    return QStringLiteral("new");
}

// The leading :: is needed: inside quenla the plain name would find only the overloads for these
// types, and none of them takes an int.
size_t qHash(StatusKuhni value, size_t seed) { return ::qHash(int(value), seed); }

// Both overloads give the wire name, so a status appears as "cooking" and not as the enum's
// number.
static QJsonValue jsonValue(StatusKuhni value) { return toWire(value); }
static QString debugText(StatusKuhni value) { return toWire(value); }

namespace {
using namespace record;

// Any number as it is; anything else by its text, 0 when that is no finite number.
double kdsChislo(const QJsonValue& value, const QString&) {
    if (value.isDouble()) return value.toDouble();
    bool ok = false;
    const double parsed = json::textForm(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? parsed : 0;
}

// The whole part, toward zero; kept within what a double holds exactly.
qint64 kdsCeloe(const QJsonValue& value, const QString& key) {
    // The limit is 2^53. Clamping comes before the cast because casting a double outside the
    // qint64 range is undefined. "12.9" gives 12, -2.7 gives -2 and 1e20 gives 9007199254740992.
    constexpr double kLimit = 9007199254740992.0;
    return static_cast<qint64>(std::trunc(std::clamp(kdsChislo(value, key), -kLimit, kLimit)));
}

// Takes other kinds too: the number 12 becomes "12". Blanks at the ends are not trimmed here,
// unlike in kdsNeobTekst.
QString kdsTekst(const QJsonValue& value, const QString&) { return json::textForm(value); }

// Trimmed text form; blank reads as none.
std::optional<QString> kdsNeobTekst(const QJsonValue& value, const QString&) {
    const QString text = json::textForm(value).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Only a JSON true counts. The number 1 and the text "true" both read as false, without an error.
bool kdsFlag(const QJsonValue& value, const QString&) { return value == QJsonValue(true); }

// A status that is not text counts as new, the same as an unknown word, so it does not fail the
// read.
StatusKuhni kdsStatus(const QJsonValue& value, const QString&) {
    return value.isString() ? statusKuhniFromWire(value.toString()) : StatusKuhni::novoe;
}

// A text, or a failure of the whole read for any other kind (null never gets here).
std::optional<QString> kdsGotovo(const QJsonValue& value, const QString& key) {
    // Unlike the other readers this one refuses. The exception passes through kdsSpisok, which
    // catches nothing, so one bad line stops the read of the board.
    if (!value.isString())
        throw FormatException(QStringLiteral("\"%1\": expected a text or null but got %2").arg(key, json::textForm(value)));
    return value.toString();
}

// Only an array counts; its entries that are not objects are skipped.
template <class T>
QList<T> kdsSpisok(const QJsonValue& value, const QString&) {
    // Entries keep their order. A value that is no array gives an empty list, but an object entry
    // that T::fromJson refuses still throws out of here.
    QList<T> out;
    if (!value.isArray()) return out;
    for (const QJsonValue& entry : value.toArray())
        if (entry.isObject()) out.append(T::fromJson(entry.toObject()));
    return out;
}

// A new member needs an entry in its struct's table. The defaulted operator== would compare it
// without one, but it would be neither read nor written.
constexpr auto kKdsCeh = table("CehKuhni",
    field("id", &CehKuhni::id, "id", kdsCeloe),
    field("nazvanie", &CehKuhni::nazvanie, "nazvanie", kdsTekst));

constexpr auto kKdsEkran = table("EkranKuhni",
    field("id", &EkranKuhni::id, "id", kdsCeloe),
    field("nazvanie", &EkranKuhni::nazvanie, "nazvanie", kdsTekst),
    field("preduprezhdenie", &EkranKuhni::preduprezhdenie, "preduprezhdenie", kdsCeloe),
    field("opozdanie", &EkranKuhni::opozdanie, "opozdanie", kdsCeloe),
    field("ceha", &EkranKuhni::ceha, "ceha", kdsSpisok<CehKuhni>));

constexpr auto kKdsModifikator = table("ModifikatorKuhni",
    field("nazvanie", &ModifikatorKuhni::nazvanie, "nazvanie", kdsTekst),
    field("kolichestvo", &ModifikatorKuhni::kolichestvo, "kolichestvo", kdsChislo),
    field("izmeneno", &ModifikatorKuhni::izmeneno, "izmeneno", kdsFlag));

// "ceh" is optional in the struct, yet a value that is present but unreadable becomes 0, not none.
// "kolichestvo" goes through kdsChislo, which keeps fractions and the minus sign of a line taken
// back. "gotovo" is the one strict field.
constexpr auto kKdsPoziciya = table("PoziciyaKuhni",
    field("id", &PoziciyaKuhni::id, "id", kdsCeloe),
    field("runnerUuid", &PoziciyaKuhni::runnerUuid, "runnerUuid", kdsTekst),
    field("ticketUuid", &PoziciyaKuhni::ticketUuid, "ticketUuid", kdsTekst),
    field("ceh", &PoziciyaKuhni::ceh, "ceh", kdsCeloe),
    field("kolichestvo", &PoziciyaKuhni::kolichestvo, "kolichestvo", kdsChislo),
    field("status", &PoziciyaKuhni::status, "status", kdsStatus),
    field("gotovo", &PoziciyaKuhni::gotovo, "gotovo", kdsGotovo),
    field("otpravleno", &PoziciyaKuhni::otpravleno, "otpravleno", kdsTekst),
    field("kommentarijBegunka", &PoziciyaKuhni::kommentarijBegunka, "kommentarijBegunka", kdsNeobTekst),
    field("nazvanie", &PoziciyaKuhni::nazvanie, "nazvanie", kdsTekst),
    field("vesovoj", &PoziciyaKuhni::vesovoj, "vesovoj", kdsFlag),
    field("kommentarij", &PoziciyaKuhni::kommentarij, "kommentarij", kdsNeobTekst),
    field("nomerCheka", &PoziciyaKuhni::nomerCheka, "nomerCheka", kdsNeobTekst),
    field("vidCheka", &PoziciyaKuhni::vidCheka, "vidCheka", kdsNeobTekst),
    field("stol", &PoziciyaKuhni::stol, "stol", kdsNeobTekst),
    field("oficiant", &PoziciyaKuhni::oficiant, "oficiant", kdsNeobTekst),
    field("modifikatory", &PoziciyaKuhni::modifikatory, "modifikatory", kdsSpisok<ModifikatorKuhni>));

// The screen is the required part, read as an object by its own table. Both lists of lines use the
// same reader, so a bad "gotovo" in either one fails the board.
constexpr auto kKdsDoska = table("DoskaKuhni",
    field("ekran", &DoskaKuhni::ekran, "ekran", object<EkranKuhni>, required),
    field("sejchas", &DoskaKuhni::sejchas, "sejchas", kdsTekst),
    field("pozicii", &DoskaKuhni::pozicii, "pozicii", kdsSpisok<PoziciyaKuhni>),
    field("nedavnoGotovye", &DoskaKuhni::nedavnoGotovye, "nedavnoGotovye", kdsSpisok<PoziciyaKuhni>));

}  // namespace

CehKuhni CehKuhni::fromJson(const QJsonObject& json) { return kKdsCeh.fromJson(json); }
QJsonObject CehKuhni::toJson() const { return kKdsCeh.toJson(*this); }
QString CehKuhni::toString() const { return kKdsCeh.toString(*this); }
size_t qHash(const CehKuhni& value, size_t seed) { return kKdsCeh.hash(value, seed); }

EkranKuhni EkranKuhni::fromJson(const QJsonObject& json) { return kKdsEkran.fromJson(json); }
QJsonObject EkranKuhni::toJson() const { return kKdsEkran.toJson(*this); }
QString EkranKuhni::toString() const { return kKdsEkran.toString(*this); }
size_t qHash(const EkranKuhni& value, size_t seed) { return kKdsEkran.hash(value, seed); }

ModifikatorKuhni ModifikatorKuhni::fromJson(const QJsonObject& json) { return kKdsModifikator.fromJson(json); }
QJsonObject ModifikatorKuhni::toJson() const { return kKdsModifikator.toJson(*this); }
QString ModifikatorKuhni::toString() const { return kKdsModifikator.toString(*this); }
size_t qHash(const ModifikatorKuhni& value, size_t seed) { return kKdsModifikator.hash(value, seed); }

PoziciyaKuhni PoziciyaKuhni::fromJson(const QJsonObject& json) { return kKdsPoziciya.fromJson(json); }
QJsonObject PoziciyaKuhni::toJson() const { return kKdsPoziciya.toJson(*this); }
QString PoziciyaKuhni::toString() const { return kKdsPoziciya.toString(*this); }
size_t qHash(const PoziciyaKuhni& value, size_t seed) { return kKdsPoziciya.hash(value, seed); }

// Changes the status alone. "gotovo" stays as it was, so a line set to ready here does not gain a
// time from this call.
PoziciyaKuhni PoziciyaKuhni::sStatusom(StatusKuhni newStatus) const {
    PoziciyaKuhni copy = *this;
    copy.status = newStatus;
    return copy;
}

DoskaKuhni DoskaKuhni::fromJson(const QJsonObject& json) { return kKdsDoska.fromJson(json); }
QJsonObject DoskaKuhni::toJson() const { return kKdsDoska.toJson(*this); }
QString DoskaKuhni::toString() const { return kKdsDoska.toString(*this); }
size_t qHash(const DoskaKuhni& value, size_t seed) { return kKdsDoska.hash(value, seed); }

// Keeps the screen and the clock of the read and replaces both lists. The braces fill the members
// in the order of their declaration, so reordering them in the struct means changing this line
// too. The lists are taken by value and moved in, which spares a second copy.
DoskaKuhni DoskaKuhni::s(QList<PoziciyaKuhni> newPozicii, QList<PoziciyaKuhni> newNedavnoGotovye) const {
    return DoskaKuhni{ekran, sejchas, std::move(newPozicii), std::move(newNedavnoGotovye)};
}

// Blanks around the time are dropped before parsing. "1970-01-01T00:00:01.250Z" gives 1250. Since
// 0 also stands for an unreadable time, a caller cannot tell that from the epoch itself.
qint64 msKuhni(const QString& time) {
    const QDateTime parsed = QDateTime::fromString(time.trimmed(), Qt::ISODateWithMs);
    return parsed.isValid() ? parsed.toMSecsSinceEpoch() : 0;
}

}  // namespace quenla
