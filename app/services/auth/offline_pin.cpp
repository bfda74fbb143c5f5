/*
 * Checks staff PINs against salted PBKDF2 digests in the secure store, by two routes: the
 * per-register records that remember writes and the admission list that rememberAdmission saves.
 * checkPin hands back the login answer kept in the matching record, byAdmission the staff object
 * of the matching list entry, and both throw through checkPause while a pause runs. Neither counts
 * its own outcome: the caller must pass it to recordVerdict, which keeps the count and the end of
 * the pause in the same store. Records and lists carry their own salt, iteration count and time of
 * writing, so a check needs nothing from the constructor's settings.
 */
#include "services/auth/offline_pin.h"

#include "core/utils/clock.h"
#include "core/constants/storage_keys.h"
#include "core/utils/stable_hash.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPasswordDigestor>

#include <algorithm>
#include <utility>

namespace quenla {

namespace {

// Key names are built from this text, so the same token must give the same result in later runs,
// or entries already stored are no longer found.
QString tokenHash(const QString& token) { return secretDigest(token); }

// UTC text ends in Z, so it reads back as the same instant even if the till's time zone has
// changed in between.
QString nowUtcText() { return appClock().now().toUTC().toString(Qt::ISODateWithMs); }

// Members written in the given order (QJsonObject would sort them).
QString orderedJson(const QList<std::pair<QString, QJsonValue>>& members) {
    QString text = QStringLiteral("{");
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0) text += QLatin1Char(',');
        // Going through a one-member object leaves quoting and escaping to Qt: {"v":1} loses its
        // outer braces and "v":1 is joined to the rest by commas.
        QString pair = QString::fromUtf8(
            QJsonDocument(QJsonObject{{members[i].first, members[i].second}}).toJson(QJsonDocument::Compact));
        text += pair.mid(1, pair.size() - 2);
    }
    return text + QLatin1Char('}');
}

// Broken JSON and valid JSON whose top level is not an object, such as [1], both give nothing, so
// callers handle them as one case.
std::optional<QJsonObject> parseMap(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

std::optional<QByteArray> base64(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    // Without the abort option Qt skips characters outside the alphabet and returns other bytes;
    // with it a damaged salt or digest is noticed and its record can be dropped.
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// Good when "kogda" is a readable time no more than 30 days ago.
bool fresh(const QJsonValue& writtenAt) {
    if (!writtenAt.isString()) return false;
    const QDateTime when = QDateTime::fromString(writtenAt.toString(), Qt::ISODateWithMs);
    if (!when.isValid()) return false;
    // The limit is inclusive: an entry exactly 2592000000 ms old still passes, one millisecond
    // more does not.
    return when.msecsTo(appClock().now()) <= OfflinePin::kLifetimeMs;
}

// An iteration count within the accepted range, cut to an integer.
std::optional<int> iterations(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double count = value.toDouble();
    // The range is tested on the double, before the cut to int, which a huge number would
    // overflow. 1000000.9 passes and becomes 1000000; 999.9 and 1000001 are refused.
    if (!(count >= OfflinePin::kMinIterations && count < double(OfflinePin::kMaxIterations) + 1)) return std::nullopt;
    return int(count);
}

}  // namespace

// The generator is not owned and must outlive this object. The count should lie within
// kMinIterations and kMaxIterations: remember stores it unchecked, and checkPin deletes a record
// whose count is out of range.
OfflinePin::OfflinePin(PinSecureStore store, int iterations, QRandomGenerator* random)
    : _store(std::move(store)), _iterations(iterations), _random(random) {}

// The underscore after the register id keeps the prefix of register 4 from matching keys of
// register 42. checkPin and hasRegisterRecords build that prefix themselves, so the three must
// change together.
QString OfflinePin::recordKey(const QString& institutionToken, qint64 registerId, qint64 staff) {
    return storage_keys::kOfflinePinPrefix + tokenHash(institutionToken) + QLatin1Char('_') + QString::number(registerId) +
           QLatin1Char('_') + QString::number(staff);
}

QString OfflinePin::admissionKey(const QString& institutionToken) {
    return storage_keys::kOfflineAdmissionPrefix + tokenHash(institutionToken);
}

// Salt and count shape the result as much as the PIN does, so a check has to pass the values
// stored beside the digest it compares with.
QByteArray OfflinePin::pinDigest(const QString& pin, const QByteArray& sol, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), sol, iterations, 32);
}

bool OfflinePin::equalBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differences are collected with OR instead of stopping at the first one, so the time taken
    // does not show how many leading bytes agree.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void OfflinePin::remember(qint64 registerId, const QJsonObject& loginAnswer, const QString& pin, qint64 staff,
                          const QString& institutionToken) {
    // Left uninitialized because the loop below fills all 16 bytes. A new salt for each write
    // gives two people with the same PIN different digests.
    QByteArray sol(16, Qt::Uninitialized);
    for (char& byte : sol) byte = char(_random->bounded(256));
    QJsonObject answer = loginAnswer;
    answer.remove(QStringLiteral("deviceToken"));
    const QByteArray digest = pinDigest(pin, sol, _iterations);

    const QString record = orderedJson({
        {QStringLiteral("v"), 1},
        {QStringLiteral("zavedenie"), institutionToken},
        {QStringLiteral("kassa"), registerId},
        {QStringLiteral("sotrudnik"), staff},
        {QStringLiteral("sol"), QString::fromLatin1(sol.toBase64())},
        {QStringLiteral("svyortka"), QString::fromLatin1(digest.toBase64())},
        {QStringLiteral("iteracii"), _iterations},
        {QStringLiteral("kogda"), nowUtcText()},
        {QStringLiteral("otvet"), answer},
    });
    _store.write(recordKey(institutionToken, registerId, staff), record);
}

std::optional<QJsonObject> OfflinePin::checkPin(qint64 registerId, const QString& pin, const QString& institutionToken) {
    // Stands before the records are read, so during a pause no digest is derived and no record is
    // deleted.
    checkPause();
    const QString prefix = storage_keys::kOfflinePinPrefix + tokenHash(institutionToken) + QLatin1Char('_') +
                           QString::number(registerId) + QLatin1Char('_');
    // The loop walks this local result, so removing an entry from the store does not disturb the
    // iterator.
    const auto entries = _store.readAll();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.key().startsWith(prefix)) continue;
        const auto record = parseMap(*it);
        if (!record || !fresh(record->value(QStringLiteral("kogda")))) {
            _store.remove(it.key());
            continue;
        }
        const QJsonValue institution = record->value(QStringLiteral("zavedenie"));
        const QJsonValue recordRegister = record->value(QStringLiteral("kassa"));
        // A readable record that names another institution or register than its key is passed over
        // and stays in the store, unlike the stale and malformed ones.
        if (!institution.isString() || institution.toString() != institutionToken || !recordRegister.isDouble() ||
            recordRegister.toDouble() != double(registerId))
            continue;
        const auto sol = base64(record->value(QStringLiteral("sol")));
        const auto count = iterations(record->value(QStringLiteral("iteracii")));
        const auto stored = base64(record->value(QStringLiteral("svyortka")));
        const QJsonValue loginAnswer = record->value(QStringLiteral("otvet"));
        if (!sol || !count || !stored || !loginAnswer.isObject()) {
            // Unusable: it could never match, and it must not block the records after it.
            _log.warning(QStringLiteral("Malformed offline PIN record of register ") + QString::number(registerId) +
                         QStringLiteral(" deleted"));
            _store.remove(it.key());
            continue;
        }
        // Salts differ between records, so the PIN is derived again for each one and a failed
        // check takes longer the more records the register has.
        if (equalBytes(pinDigest(pin, *sol, *count), *stored)) return loginAnswer.toObject();
    }
    // Stands for no records as well as for no match; hasRegisterRecords can tell the two apart.
    return std::nullopt;
}

// Looks at key names alone: a stale or malformed record still counts until checkPin removes it. It
// ignores the pause.
bool OfflinePin::hasRegisterRecords(qint64 registerId, const QString& institutionToken) const {
    const QString prefix = storage_keys::kOfflinePinPrefix + tokenHash(institutionToken) + QLatin1Char('_') +
                           QString::number(registerId) + QLatin1Char('_');
    const auto entries = _store.readAll();
    return std::any_of(entries.keyBegin(), entries.keyEnd(), [&prefix](const QString& key) { return key.startsWith(prefix); });
}

// Only the outer shape is checked here. The salt's encoding and the single entries are checked in
// byAdmission, which drops the whole list if they turn out bad.
void OfflinePin::rememberAdmission(const QJsonObject& loginAnswer, const QString& institutionToken) {
    const QJsonValue count = loginAnswer.value(QStringLiteral("iteracii"));
    const QJsonValue sol = loginAnswer.value(QStringLiteral("sol"));
    const QJsonValue staffList = loginAnswer.value(QStringLiteral("sotrudniki"));
    if (!count.isDouble() || !sol.isString() || !staffList.isArray()) {
        _log.warning(QStringLiteral("Admission list not stored: malformed answer"));
        return;
    }
    // Refusing the count now keeps the list stored earlier; once written, byAdmission would delete
    // the list for the same reason.
    if (!iterations(count)) {
        _log.warning(QStringLiteral("Admission list not stored: iteration count out of range"));
        return;
    }
    const QString list = orderedJson({
        {QStringLiteral("v"), 1},
        {QStringLiteral("kogda"), nowUtcText()},
        {QStringLiteral("iteracii"), count},
        {QStringLiteral("sol"), sol},
        {QStringLiteral("sotrudniki"), staffList},
    });
    _store.write(admissionKey(institutionToken), list);
}

std::optional<AdmissionResult> OfflinePin::byAdmission(const QString& pin, const QString& institutionToken) {
    checkPause();
    const QString key = admissionKey(institutionToken);
    const auto text = _store.read(key);
    if (!text) return std::nullopt;

    // Deletes the list and returns the empty result, so each failed check below can end the method
    // in one statement.
    const auto unusable = [&](const QString& why) -> std::optional<AdmissionResult> {
        _log.warning(QStringLiteral("Admission list deleted: ") + why);
        _store.remove(key);
        return std::nullopt;
    };

    const auto list = parseMap(*text);
    if (!list) return unusable(QStringLiteral("not a JSON object"));
    if (!fresh(list->value(QStringLiteral("kogda")))) return unusable(QStringLiteral("stale or undated"));
    const auto sol = base64(list->value(QStringLiteral("sol")));
    const auto count = iterations(list->value(QStringLiteral("iteracii")));
    const QJsonValue staffList = list->value(QStringLiteral("sotrudniki"));
    if (!sol || !count || !staffList.isArray()) return unusable(QStringLiteral("malformed"));

    // The list has one salt and count for all its entries, so a single derivation serves the whole
    // loop.
    const QByteArray digest = pinDigest(pin, *sol, *count);
    for (const QJsonValue& entry : staffList.toArray()) {
        // A bad entry ahead of the match discards the list; one behind it goes unnoticed, because
        // the loop has already returned.
        if (!entry.isObject()) return unusable(QStringLiteral("malformed entry"));
        const auto stored = base64(entry.toObject().value(QStringLiteral("svyortka")));
        if (!stored) return unusable(QStringLiteral("malformed entry"));
        if (equalBytes(digest, *stored)) {
            const QJsonValue staff = entry.toObject().value(QStringLiteral("staff"));
            if (!staff.isObject()) return unusable(QStringLiteral("malformed entry"));
            return AdmissionResult{staff.toObject()};
        }
    }
    // A usable list without this PIN is a definite no, which the caller can tell from the empty
    // optional that means there was no list to ask.
    return AdmissionResult{std::nullopt};
}

namespace {

// An invalid pausedUntil means that no pause is recorded.
struct Attempts {
    int wrongPins = 0;
    QDateTime pausedUntil;
};

Attempts readAttempts(const PinSecureStore& store) {
    Attempts state;
    const auto text = store.read(storage_keys::kOfflinePinAttempts);
    if (!text) return state;
    const auto map = parseMap(*text);
    if (!map) return state;
    state.wrongPins = map->value(QStringLiteral("oshibki")).toInt();
    state.pausedUntil = QDateTime::fromString(map->value(QStringLiteral("zapretDo")).toString(), Qt::ISODateWithMs);
    return state;
}

}  // namespace

// A pause ends by the clock alone. The stored count stays, so the first wrong PIN after it starts
// another pause at once, longer until the limit is reached.
std::optional<qint64> OfflinePin::waitMs() const {
    const Attempts state = readAttempts(_store);
    if (!state.pausedUntil.isValid()) return std::nullopt;
    const qint64 left = appClock().now().msecsTo(state.pausedUntil);
    if (left <= 0) return std::nullopt;
    // A clock set back must not stretch the pause beyond its longest step.
    return std::min(left, kMaxPauseMs);
}

void OfflinePin::checkPause() const {
    if (const auto left = waitMs()) throw OfflinePinPause(*left);
}

std::optional<qint64> OfflinePin::recordVerdict(bool correct) {
    if (correct) {
        // Reading first spares the store a removal when there were no mistakes to forget.
        if (_store.read(storage_keys::kOfflinePinAttempts)) _store.remove(storage_keys::kOfflinePinAttempts);
        return std::nullopt;
    }
    Attempts state = readAttempts(_store);
    state.wrongPins += 1;
    QJsonObject map{{QStringLiteral("oshibki"), state.wrongPins}};
    std::optional<qint64> started;
    if (state.wrongPins >= kWrongPinsBeforePause) {
        qint64 pause = kFirstPauseMs;
        // The fifth wrong PIN skips the loop and gives 30 s, the sixth 60 s, the ninth 480 s. The
        // tenth doubles to 960 s, which the min below cuts to 900 s; from there the loop stops
        // early, so a long run cannot overflow.
        for (int i = kWrongPinsBeforePause; i < state.wrongPins && pause < kMaxPauseMs; ++i) pause *= 2;
        pause = std::min(pause, kMaxPauseMs);
        map.insert(QStringLiteral("zapretDo"), appClock().now().toUTC().addMSecs(pause).toString(Qt::ISODateWithMs));
        _log.warning(QStringLiteral("%1 wrong offline PINs in a row; offline checks paused for %2 s")
                         .arg(state.wrongPins)
                         .arg(pause / 1000));
        started = pause;
    }
    // Written below the threshold too, since the count is kept nowhere else and the next verdict
    // starts from it.
    _store.write(storage_keys::kOfflinePinAttempts,
                 QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)));
    return started;
}

}  // namespace quenla
