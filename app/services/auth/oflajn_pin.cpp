/*
 * Lets a till decide on a staff PIN without the back office, by deriving a PBKDF2 digest and
 * comparing it with stored ones. zapomnit and zapomnitDopusk fill the store; proverit searches the
 * records of one register, poDopusku the one list of an institution. Both searches begin with
 * proveritZaderzhku, which throws while a pause is in force. The caller has to report the outcome
 * through otmetitProverku, because the searches do not count mistakes themselves. The count and
 * the pause sit in the store beside the digests, under a key without institution or register, so
 * they hold for all of them together.
 */
#include "services/auth/oflajn_pin.h"

#include "core/utils/clock.h"
#include "core/constants/storage_keys.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPasswordDigestor>

#include <algorithm>
#include <utility>

namespace quenla {

namespace {

// Gives 64 lowercase hex characters, which keeps the token itself out of key names and leaves the
// underscore free as a separator behind it.
QString tokenHash(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Written in UTC with milliseconds, the format that the readers of "kogda" and "zapretDo" parse; a
// change here has to be made there as well.
QString nowUtcText() { return appClock().now().toUTC().toString(Qt::ISODateWithMs); }

// Members written in the given order (QJsonObject would sort them).
QString orderedJson(const QList<std::pair<QString, QJsonValue>>& members) {
    QString text = QStringLiteral("{");
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0) text += QLatin1Char(',');
        // Qt writes a single pair as a whole object, so names and values come out escaped. Cutting
        // the first and last character turns {"v":1} into "v":1.
        QString pair = QString::fromUtf8(
            QJsonDocument(QJsonObject{{members[i].first, members[i].second}}).toJson(QJsonDocument::Compact));
        text += pair.mid(1, pair.size() - 2);
    }
    return text + QLatin1Char('}');
}

std::optional<QJsonObject> parseMap(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // An array or a bare value parses without error, so the object test is needed as well before
    // members can be read.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

// Nothing for a missing member, another type or a character outside the alphabet. Callers take
// that as a malformed entry, not as a PIN that failed to match.
std::optional<QByteArray> base64(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// Good when "kogda" is a readable time no more than 30 days ago.
bool fresh(const QJsonValue& kogda) {
    if (!kogda.isString()) return false;
    const QDateTime when = QDateTime::fromString(kogda.toString(), Qt::ISODateWithMs);
    if (!when.isValid()) return false;
    // An age of exactly kSrokMs still counts as fresh.
    return when.msecsTo(appClock().now()) <= OflajnPin::kSrokMs;
}

// An iteration count within the accepted range, cut to an integer.
std::optional<int> iteracii(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double count = value.toDouble();
    // Adding 1 to the upper bound admits fractions that the cut brings back to the maximum itself.
    // Testing before the cut keeps numbers too large for an int away from the conversion.
    if (!(count >= OflajnPin::kMinIteracii && count < double(OflajnPin::kMaxIteracii) + 1)) return std::nullopt;
    return int(count);
}

}  // namespace

// Takes over the store but only borrows the generator, which has to live as long as this object.
// The iteration count applies to new records; proverit uses the one saved in each record.
OflajnPin::OflajnPin(ZashchishchyonnoeHranilishche hranilishche, int iteracii, QRandomGenerator* random)
    : _hranilishche(std::move(hranilishche)), _iteracii(iteracii), _random(random) {}

// The staff id comes last so that the part before it can serve as a search prefix for a whole
// register. A repeated login of the same person on the same register writes to the same key.
QString OflajnPin::klyuchZapisi(const QString& institutionToken, qint64 kassa, qint64 sotrudnik) {
    return storage_keys::kOflajnPinPrefix + tokenHash(institutionToken) + QLatin1Char('_') + QString::number(kassa) +
           QLatin1Char('_') + QString::number(sotrudnik);
}

// Without a register id in the key, the registers of one institution share a single list.
QString OflajnPin::klyuchDopuska(const QString& institutionToken) {
    return storage_keys::kOflajnDopuskPrefix + tokenHash(institutionToken);
}

// The 32 bytes asked for are the full length of a SHA-256 output. Digests already stored match
// only while the hash, the length and the PIN's UTF-8 encoding stay as they are.
QByteArray OflajnPin::svyortka(const QString& pin, const QByteArray& sol, int iteracii) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), sol, iteracii, 32);
}

bool OflajnPin::ravny(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // XOR leaves zero bits where two bytes agree, and OR keeps a difference once seen, so diff
    // ends as zero only if all bytes are equal. There is no early exit whose timing would reveal
    // the first mismatch.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void OflajnPin::zapomnit(qint64 kassa, const QJsonObject& otvet, const QString& pin, qint64 sotrudnik,
                         const QString& institutionToken) {
    QByteArray sol(16, Qt::Uninitialized);
    // bounded(256) yields 0 to 255, so a salt byte can take any value.
    for (char& byte : sol) byte = char(_random->bounded(256));
    QJsonObject answer = otvet;
    // Done on the copy before it is serialized, so the token reaches neither the record nor the
    // answer that proverit returns later.
    answer.remove(QStringLiteral("deviceToken"));
    const QByteArray digest = svyortka(pin, sol, _iteracii);

    const QString record = orderedJson({
        {QStringLiteral("v"), 1},
        {QStringLiteral("zavedenie"), institutionToken},
        {QStringLiteral("kassa"), kassa},
        {QStringLiteral("sotrudnik"), sotrudnik},
        {QStringLiteral("sol"), QString::fromLatin1(sol.toBase64())},
        {QStringLiteral("svyortka"), QString::fromLatin1(digest.toBase64())},
        {QStringLiteral("iteracii"), _iteracii},
        {QStringLiteral("kogda"), nowUtcText()},
        {QStringLiteral("otvet"), answer},
    });
    _hranilishche.write(klyuchZapisi(institutionToken, kassa, sotrudnik), record);
}

std::optional<QJsonObject> OflajnPin::proverit(qint64 kassa, const QString& pin, const QString& institutionToken) {
    // The exception leaves before any record is looked at; callers must expect it besides an empty
    // result.
    proveritZaderzhku();
    // Ends in an underscore, so a search for register 1 does not pick up keys of register 12.
    const QString prefix = storage_keys::kOflajnPinPrefix + tokenHash(institutionToken) + QLatin1Char('_') +
                           QString::number(kassa) + QLatin1Char('_');
    const auto entries = _hranilishche.readAll();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.key().startsWith(prefix)) continue;
        const auto record = parseMap(*it);
        // Age is tested before the other members, so an expired record is removed without a
        // warning even if it is also malformed.
        if (!record || !fresh(record->value(QStringLiteral("kogda")))) {
            _hranilishche.remove(it.key());
            continue;
        }
        const QJsonValue zavedenie = record->value(QStringLiteral("zavedenie"));
        const QJsonValue recordKassa = record->value(QStringLiteral("kassa"));
        // The body has to confirm what the key says. A mismatch only skips the record and does not
        // delete it.
        if (!zavedenie.isString() || zavedenie.toString() != institutionToken || !recordKassa.isDouble() ||
            recordKassa.toDouble() != double(kassa))
            continue;
        const auto sol = base64(record->value(QStringLiteral("sol")));
        const auto count = iteracii(record->value(QStringLiteral("iteracii")));
        const auto stored = base64(record->value(QStringLiteral("svyortka")));
        const QJsonValue otvet = record->value(QStringLiteral("otvet"));
        if (!sol || !count || !stored || !otvet.isObject()) {
            // Unusable: it could never match, and it must not block the records after it.
            _log.warning(QStringLiteral("Malformed offline PIN record of register ") + QString::number(kassa) +
                         QStringLiteral(" deleted"));
            _hranilishche.remove(it.key());
            continue;
        }
        // The saved salt and count are used, not _iteracii, so records written under another
        // setting still match. The first match ends the search and the records after it are not
        // examined.
        if (ravny(svyortka(pin, *sol, *count), *stored)) return otvet.toObject();
    }
    return std::nullopt;
}

// Reads no record bodies, so true does not promise that proverit will find a fresh one.
bool OflajnPin::estZapisiKassy(qint64 kassa, const QString& institutionToken) const {
    const QString prefix = storage_keys::kOflajnPinPrefix + tokenHash(institutionToken) + QLatin1Char('_') +
                           QString::number(kassa) + QLatin1Char('_');
    const auto entries = _hranilishche.readAll();
    return std::any_of(entries.keyBegin(), entries.keyEnd(), [&prefix](const QString& key) { return key.startsWith(prefix); });
}

// On a refused answer nothing is written, and the list from an earlier call stays in use until it
// expires. The time stored is the till's own, taken now, so the age runs from this call.
void OflajnPin::zapomnitDopusk(const QJsonObject& otvet, const QString& institutionToken) {
    const QJsonValue count = otvet.value(QStringLiteral("iteracii"));
    const QJsonValue sol = otvet.value(QStringLiteral("sol"));
    const QJsonValue sotrudniki = otvet.value(QStringLiteral("sotrudniki"));
    if (!count.isDouble() || !sol.isString() || !sotrudniki.isArray()) {
        _log.warning(QStringLiteral("Admission list not stored: malformed answer"));
        return;
    }
    // Only the range is tested; the number is stored as received and cut to an integer when
    // poDopusku reads it.
    if (!iteracii(count)) {
        _log.warning(QStringLiteral("Admission list not stored: iteration count out of range"));
        return;
    }
    const QString list = orderedJson({
        {QStringLiteral("v"), 1},
        {QStringLiteral("kogda"), nowUtcText()},
        {QStringLiteral("iteracii"), count},
        {QStringLiteral("sol"), sol},
        {QStringLiteral("sotrudniki"), sotrudniki},
    });
    _hranilishche.write(klyuchDopuska(institutionToken), list);
}

// An empty optional means there was no usable list, a result without staff means the list was read
// and nobody matched. Callers should count only the latter as a wrong PIN.
std::optional<DopuskRezultat> OflajnPin::poDopusku(const QString& pin, const QString& institutionToken) {
    proveritZaderzhku();
    const QString key = klyuchDopuska(institutionToken);
    const auto text = _hranilishche.read(key);
    if (!text) return std::nullopt;

    const auto unusable = [&](const QString& why) -> std::optional<DopuskRezultat> {
        _log.warning(QStringLiteral("Admission list deleted: ") + why);
        _hranilishche.remove(key);
        return std::nullopt;
    };

    const auto list = parseMap(*text);
    if (!list) return unusable(QStringLiteral("not a JSON object"));
    if (!fresh(list->value(QStringLiteral("kogda")))) return unusable(QStringLiteral("stale or undated"));
    const auto sol = base64(list->value(QStringLiteral("sol")));
    const auto count = iteracii(list->value(QStringLiteral("iteracii")));
    const QJsonValue sotrudniki = list->value(QStringLiteral("sotrudniki"));
    if (!sol || !count || !sotrudniki.isArray()) return unusable(QStringLiteral("malformed"));

    // All entries share the list's salt and count, so the costly derivation runs once however many
    // staff are listed.
    const QByteArray digest = svyortka(pin, *sol, *count);
    for (const QJsonValue& entry : sotrudniki.toArray()) {
        // Entries are checked in order up to the match, and one malformed entry on the way gives
        // up the whole list instead of being skipped.
        if (!entry.isObject()) return unusable(QStringLiteral("malformed entry"));
        const auto stored = base64(entry.toObject().value(QStringLiteral("svyortka")));
        if (!stored) return unusable(QStringLiteral("malformed entry"));
        if (ravny(digest, *stored)) {
            const QJsonValue staff = entry.toObject().value(QStringLiteral("staff"));
            if (!staff.isObject()) return unusable(QStringLiteral("malformed entry"));
            return DopuskRezultat{staff.toObject()};
        }
    }
    return DopuskRezultat{std::nullopt};
}

namespace {

struct Popytki {
    int oshibki = 0;
    QDateTime zapretDo;
};

// With no record, or one that is not a JSON object, counting starts from zero without a pause.
// Before the first pause "zapretDo" is absent, and its empty text gives an invalid date.
Popytki readPopytki(const ZashchishchyonnoeHranilishche& store) {
    Popytki state;
    const auto text = store.read(storage_keys::kOflajnPopytki);
    if (!text) return state;
    const auto map = parseMap(*text);
    if (!map) return state;
    state.oshibki = map->value(QStringLiteral("oshibki")).toInt();
    state.zapretDo = QDateTime::fromString(map->value(QStringLiteral("zapretDo")).toString(), Qt::ISODateWithMs);
    return state;
}

}  // namespace

// Nothing when no pause was recorded or its end has come. The record is not cleared at that point,
// so the count goes on from where it was.
std::optional<qint64> OflajnPin::ozhidanieMs() const {
    const Popytki state = readPopytki(_hranilishche);
    if (!state.zapretDo.isValid()) return std::nullopt;
    const qint64 left = appClock().now().msecsTo(state.zapretDo);
    if (left <= 0) return std::nullopt;
    // A clock set back must not stretch the pause beyond its longest step.
    return std::min(left, kMaxZaderzhkaMs);
}

void OflajnPin::proveritZaderzhku() const {
    // The remaining time travels in the exception, so the catcher need not ask ozhidanieMs again.
    if (const auto left = ozhidanieMs()) throw OflajnPinZaderzhka(*left);
}

// Returns a length only for the verdict that starts a pause; a wrong PIN below the threshold
// returns nothing, just as a correct one does.
std::optional<qint64> OflajnPin::otmetitProverku(bool verno) {
    if (verno) {
        if (_hranilishche.read(storage_keys::kOflajnPopytki)) _hranilishche.remove(storage_keys::kOflajnPopytki);
        return std::nullopt;
    }
    Popytki state = readPopytki(_hranilishche);
    state.oshibki += 1;
    QJsonObject map{{QStringLiteral("oshibki"), state.oshibki}};
    std::optional<qint64> started;
    if (state.oshibki >= kOshibokDoZaderzhki) {
        qint64 pause = kPervayaZaderzhkaMs;
        // At exactly kOshibokDoZaderzhki mistakes the loop does not run and the first pause
        // stands; two mistakes more double it twice, to four times its length. Growth stops at the
        // limit, and the min below trims a last doubling that overshoots.
        for (int i = kOshibokDoZaderzhki; i < state.oshibki && pause < kMaxZaderzhkaMs; ++i) pause *= 2;
        pause = std::min(pause, kMaxZaderzhkaMs);
        map.insert(QStringLiteral("zapretDo"), appClock().now().toUTC().addMSecs(pause).toString(Qt::ISODateWithMs));
        _log.warning(QStringLiteral("%1 wrong offline PINs in a row; offline checks paused for %2 s")
                         .arg(state.oshibki)
                         .arg(pause / 1000));
        started = pause;
    }
    // Replaces the whole record, so the new count and the new end of the pause are stored in one
    // write.
    _hranilishche.write(storage_keys::kOflajnPopytki,
                        QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)));
    return started;
}

}  // namespace quenla
