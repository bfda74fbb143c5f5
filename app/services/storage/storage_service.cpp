#include "services/storage/storage_service.h"

#include "core/constants/storage_keys.h"

namespace quenla {

using namespace storage_keys;

void StorageService::saveAccessToken(const QString& token) { _secure.write(kAccessToken, token); }
std::optional<QString> StorageService::getAccessToken() const { return _secure.read(kAccessToken); }
void StorageService::saveDeviceToken(const QString& token) { _secure.write(kDeviceToken, token); }
std::optional<QString> StorageService::getDeviceToken() const { return _secure.read(kDeviceToken); }
void StorageService::saveInstitutionToken(const QString& token) { _secure.write(kInstitutionToken, token); }
std::optional<QString> StorageService::getInstitutionToken() const { return _secure.read(kInstitutionToken); }
void StorageService::saveKitchenKey(const QString& key) { _secure.write(kKitchenKey, key); }
std::optional<QString> StorageService::getKitchenKey() const { return _secure.read(kKitchenKey); }
void StorageService::removeKitchenKey() { _secure.remove(kKitchenKey); }

void StorageService::saveSessionContext(const QString& json) { _prefs.setString(kSessionContextJson, json); }
std::optional<QString> StorageService::getSessionContext() const { return _prefs.getString(kSessionContextJson); }
void StorageService::saveUserId(const QString& id) { _prefs.setString(kUserId, id); }
std::optional<QString> StorageService::getUserId() const { return _prefs.getString(kUserId); }
void StorageService::saveShiftId(qint64 id) { _prefs.setInt(kShiftId, id); }
void StorageService::saveCashRegisterId(qint64 id) { _prefs.setInt(kCashRegisterId, id); }

void StorageService::saveCashRegisterInfo(qint64 id, bool isFiscal, const QString& name) {
    _prefs.setInt(kCashRegisterId, id);
    _prefs.setString(kCashRegisterName, name);
    _prefs.setBool(kCashRegisterIsFiscal, isFiscal);
}

std::optional<qint64> StorageService::getCashRegisterId() const { return _prefs.getInt(kCashRegisterId); }
std::optional<QString> StorageService::getCashRegisterName() const { return _prefs.getString(kCashRegisterName); }
bool StorageService::getCashRegisterIsFiscal() const { return _prefs.getBool(kCashRegisterIsFiscal).value_or(false); }
void StorageService::saveInstitutionId(qint64 id) { _prefs.setInt(kInstitutionId, id); }

void StorageService::saveInstitutionInfo(qint64 id, const QString& name, const QString& timezone) {
    _prefs.setInt(kInstitutionId, id);
    _prefs.setString(kInstitutionName, name);
    _prefs.setString(kInstitutionTimezone, timezone);
}

std::optional<StorageService::InstitutionIdValue> StorageService::getInstitutionId() const {
    if (const auto id = _prefs.getInt(kInstitutionId)) return InstitutionIdValue(*id);
    if (const auto text = _prefs.getString(kInstitutionId)) return InstitutionIdValue(*text);
    return std::nullopt;
}

std::optional<QString> StorageService::getInstitutionName() const { return _prefs.getString(kInstitutionName); }

QString StorageService::getInstitutionTimezone() const {
    return _prefs.getString(kInstitutionTimezone).value_or(kDefaultInstitutionTimezone);
}

std::optional<QString> StorageService::readString(const QString& key) const { return _prefs.getString(key); }
void StorageService::writeString(const QString& key, const QString& text) { _prefs.setString(key, text); }
std::optional<bool> StorageService::readBool(const QString& key) const { return _prefs.getBool(key); }
void StorageService::writeBool(const QString& key, bool value) { _prefs.setBool(key, value); }

bool StorageService::hasStoredSession() const {
    const auto access = getAccessToken();
    return access && !access->isEmpty() && getInstitutionToken().has_value() && getCashRegisterId().has_value();
}

bool StorageService::isLoggedIn() const {
    const auto access = getAccessToken();
    return access && !access->isEmpty();
}

void StorageService::forgetSession() {
    _secure.remove(kAccessToken);
    _prefs.remove(kUserId);
    _prefs.remove(kShiftId);
}

void StorageService::clearForLogout() {
    const bool privacyAccepted = _prefs.getBool(kPrivacyPolicyAccepted).value_or(false);
    const auto themeMode = _prefs.getString(kAppThemeMode);
    const auto locale = _prefs.getString(kLocale);

    _prefs.clear();
    _secure.removeAll();

    if (privacyAccepted) _prefs.setBool(kPrivacyPolicyAccepted, true);
    if (themeMode) _prefs.setString(kAppThemeMode, *themeMode);
    if (locale) _prefs.setString(kLocale, *locale);
}

}  // namespace quenla
