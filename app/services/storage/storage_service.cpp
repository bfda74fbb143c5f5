/*
 * Reads and writes the login and session values, with the tokens and the kitchen key going to the
 * secure store and the rest to the preferences store. Values the back office gave pass a check on
 * the way out rather than on the way in, so a damaged entry reads as none. Logout empties both
 * stores and writes back a few values read beforehand. It can also leave a record of the cash
 * register, which the next login takes up once its institution token is known.
 */
#include "services/storage/storage_service.h"

#include "core/constants/storage_keys.h"
#include "core/utils/logger.h"
#include "core/utils/outside_text.h"
#include "core/utils/stable_hash.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quenla {

namespace {

const Logger kStorageLog(QStringLiteral("StorageService"));

}  // namespace

// Reads a key and drops it when isOutsideKey refuses it. The refused value stays in the secure
// store; callers see none, the same as for a key that was not stored.
std::optional<QString> StorageService::storedKey(const QString& name) const {
    std::optional<QString> key = _secure.read(name);
    if (key && !isOutsideKey(*key)) {
        // Only its length: whatever it holds may be a secret.
        kStorageLog.warning(QStringLiteral("The stored \"%1\" (%2 characters) is no key the till takes; it is not used")
                                .arg(name)
                                .arg(key->size()));
        return std::nullopt;
    }
    return key;
}

void StorageService::saveAccessToken(const QString& token) { _secure.write(storage_keys::kAccessToken, token); }
std::optional<QString> StorageService::getAccessToken() const { return storedKey(storage_keys::kAccessToken); }
void StorageService::saveDeviceToken(const QString& token) { _secure.write(storage_keys::kDeviceToken, token); }
std::optional<QString> StorageService::getDeviceToken() const { return storedKey(storage_keys::kDeviceToken); }
void StorageService::saveInstitutionToken(const QString& token) { _secure.write(storage_keys::kInstitutionToken, token); }
// Read as stored, without the storedKey check, so an empty token still comes back as a value.
// hasStoredSession relies on that.
std::optional<QString> StorageService::getInstitutionToken() const { return _secure.read(storage_keys::kInstitutionToken); }
void StorageService::saveKitchenKey(const QString& key) { _secure.write(storage_keys::kKitchenKey, key); }
std::optional<QString> StorageService::getKitchenKey() const { return storedKey(storage_keys::kKitchenKey); }
void StorageService::removeKitchenKey() { _secure.remove(storage_keys::kKitchenKey); }

void StorageService::saveSessionContext(const QString& json) { _prefs.setString(storage_keys::kSessionContextJson, json); }
std::optional<QString> StorageService::getSessionContext() const { return _prefs.getString(storage_keys::kSessionContextJson); }
void StorageService::saveUserId(const QString& id) { _prefs.setString(storage_keys::kUserId, id); }
std::optional<QString> StorageService::getUserId() const { return _prefs.getString(storage_keys::kUserId); }
void StorageService::saveShiftId(qint64 id) { _prefs.setInt(storage_keys::kShiftId, id); }
// Changes the id alone: a name and fiscal flag stored earlier stay and would then describe another
// register. Use saveCashRegisterInfo when the register itself changes.
void StorageService::saveCashRegisterId(qint64 id) { _prefs.setInt(storage_keys::kCashRegisterId, id); }

void StorageService::saveCashRegisterInfo(qint64 id, bool isFiscal, const QString& name) {
    _prefs.setInt(storage_keys::kCashRegisterId, id);
    _prefs.setString(storage_keys::kCashRegisterName, name);
    _prefs.setBool(storage_keys::kCashRegisterIsFiscal, isFiscal);
}

std::optional<qint64> StorageService::getCashRegisterId() const { return _prefs.getInt(storage_keys::kCashRegisterId); }
std::optional<QString> StorageService::getCashRegisterName() const { return _prefs.getString(storage_keys::kCashRegisterName); }
// A flag that was not stored reads as not fiscal.
bool StorageService::getCashRegisterIsFiscal() const { return _prefs.getBool(storage_keys::kCashRegisterIsFiscal).value_or(false); }
void StorageService::saveInstitutionId(qint64 id) { _prefs.setInt(storage_keys::kInstitutionId, id); }

void StorageService::saveInstitutionInfo(qint64 id, const QString& name, const QString& timezone) {
    _prefs.setInt(storage_keys::kInstitutionId, id);
    _prefs.setString(storage_keys::kInstitutionName, name);
    _prefs.setString(storage_keys::kInstitutionTimezone, timezone);
}

// Tries the integer first and then the text under the same key, so 42 saved by saveInstitutionId
// comes back as qint64 and a value stored as text comes back as QString.
std::optional<StorageService::InstitutionIdValue> StorageService::getInstitutionId() const {
    if (const auto id = _prefs.getInt(storage_keys::kInstitutionId)) return InstitutionIdValue(*id);
    if (const auto text = _prefs.getString(storage_keys::kInstitutionId)) return InstitutionIdValue(*text);
    return std::nullopt;
}

std::optional<QString> StorageService::getInstitutionName() const { return _prefs.getString(storage_keys::kInstitutionName); }

QString StorageService::getInstitutionTimezone() const {
    return _prefs.getString(storage_keys::kInstitutionTimezone).value_or(storage_keys::kDefaultInstitutionTimezone);
}

std::optional<QString> StorageService::readString(const QString& key) const { return _prefs.getString(key); }
void StorageService::writeString(const QString& key, const QString& text) { _prefs.setString(key, text); }
std::optional<bool> StorageService::readBool(const QString& key) const { return _prefs.getBool(key); }
void StorageService::writeBool(const QString& key, bool value) { _prefs.setBool(key, value); }

// The access token goes through storedKey, so a refused one counts as no session. The register id
// is checked for presence only.
bool StorageService::hasStoredSession() const {
    const auto access = getAccessToken();
    return access && !access->isEmpty() && getInstitutionToken().has_value() && getCashRegisterId().has_value();
}

bool StorageService::isLoggedIn() const {
    const auto access = getAccessToken();
    return access && !access->isEmpty();
}

// The device token, the kitchen key, the institution and the register stay, so the same till can
// log in again without being set up anew.
void StorageService::forgetSession() {
    _secure.remove(storage_keys::kAccessToken);
    _prefs.remove(storage_keys::kUserId);
    _prefs.remove(storage_keys::kShiftId);
}

// Everything to be kept has to be read before the stores are emptied, the institution token
// included, since the register's record is built from it.
void StorageService::clearForLogout(bool keepRegister) {
    const bool privacyAccepted = _prefs.getBool(storage_keys::kPrivacyPolicyAccepted).value_or(false);
    const auto themeMode = _prefs.getString(storage_keys::kAppThemeMode);
    const auto locale = _prefs.getString(storage_keys::kLocale);
    QString held;
    if (keepRegister) {
        const std::optional<QString> token = getInstitutionToken();
        const std::optional<qint64> id = getCashRegisterId();
        // The record needs both a non-empty token and a register id. It holds a digest of the
        // token, not the token, because it goes to the preferences store.
        if (token && !token->isEmpty() && id) {
            const QJsonObject kept{{QStringLiteral("institution"), secretDigest(*token)},
                                   {QStringLiteral("id"), *id},
                                   {QStringLiteral("name"), getCashRegisterName().value_or(QString())},
                                   {QStringLiteral("fiscal"), getCashRegisterIsFiscal()}};
            held = QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
        }
    }

    _prefs.clear();
    _secure.removeAll();

    // Written back only when it was true; a refusal and a missing value both end up as no entry.
    if (privacyAccepted) _prefs.setBool(storage_keys::kPrivacyPolicyAccepted, true);
    if (themeMode) _prefs.setString(storage_keys::kAppThemeMode, *themeMode);
    if (locale) _prefs.setString(storage_keys::kLocale, *locale);
    if (!held.isEmpty()) _prefs.setString(storage_keys::kHeldRegister, held);
}

void StorageService::takeHeldRegister(const QString& institutionToken) {
    const std::optional<QString> held = _prefs.getString(storage_keys::kHeldRegister);
    if (!held) return;
    // Removed before it is checked, so a record for another institution or a damaged one cannot
    // come up again at a later login.
    _prefs.remove(storage_keys::kHeldRegister);
    const QJsonObject kept = QJsonDocument::fromJson(held->toUtf8()).object();
    const QJsonValue id = kept.value(QStringLiteral("id"));
    // Text that is not JSON gives an empty object, whose missing id fails isDouble, so nothing is
    // restored.
    if (kept.value(QStringLiteral("institution")).toString() != secretDigest(institutionToken) || !id.isDouble()) return;
    // A record with id 7, name "Bar" and fiscal true restores just these three values; the shift
    // id is not part of it.
    saveCashRegisterInfo(id.toInteger(), kept.value(QStringLiteral("fiscal")).toBool(), kept.value(QStringLiteral("name")).toString());
}

}  // namespace quenla
