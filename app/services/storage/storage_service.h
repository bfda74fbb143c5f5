#pragma once

#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"

#include <QString>

#include <optional>
#include <variant>

namespace quenla {

// Typed access to the keys of the login and the session (core/constants/storage_keys.h), over
// the secure store and the preferences store. Keeps no state of its own; errors of the stores
// reach the caller.
class StorageService {
public:
    // An institution id as stored: normally an integer; a value stored as text stays text.
    using InstitutionIdValue = std::variant<qint64, QString>;

    StorageService(securestore::SecureStore& secureStore, prefs::PreferencesStore& preferences)
        : _secure(secureStore), _prefs(preferences) {}

    // The keys the back office gave (the access and device tokens, the kitchen key) are read back
    // only as keys the till takes (isOutsideKey: printable ASCII up to kOutsideKeyChars); anything
    // else stored under them reads as none.
    void saveAccessToken(const QString& token);
    std::optional<QString> getAccessToken() const;
    void saveDeviceToken(const QString& token);
    std::optional<QString> getDeviceToken() const;
    void saveInstitutionToken(const QString& token);
    std::optional<QString> getInstitutionToken() const;
    void saveKitchenKey(const QString& key);
    std::optional<QString> getKitchenKey() const;
    void removeKitchenKey();

    void saveSessionContext(const QString& json);
    std::optional<QString> getSessionContext() const;
    void saveUserId(const QString& id);
    std::optional<QString> getUserId() const;
    void saveShiftId(qint64 id);
    void saveCashRegisterId(qint64 id);
    void saveCashRegisterInfo(qint64 id, bool isFiscal, const QString& name);
    std::optional<qint64> getCashRegisterId() const;
    std::optional<QString> getCashRegisterName() const;
    bool getCashRegisterIsFiscal() const;
    void saveInstitutionId(qint64 id);
    void saveInstitutionInfo(qint64 id, const QString& name, const QString& timezone);
    std::optional<InstitutionIdValue> getInstitutionId() const;
    std::optional<QString> getInstitutionName() const;
    QString getInstitutionTimezone() const;

    std::optional<QString> readString(const QString& key) const;
    void writeString(const QString& key, const QString& text);
    std::optional<bool> readBool(const QString& key) const;
    void writeBool(const QString& key, bool value);

    // A login can be restored: a non-empty access token, an institution token (even empty) and
    // a cash register id.
    bool hasStoredSession() const;
    // A non-empty access token is stored.
    bool isLoggedIn() const;

    // Forgets the login: the access token, "user_id" and "shift_id". Everything else stays.
    void forgetSession();
    // Empties both stores except the privacy acceptance, the theme mode and the language; with
    // `keepRegister` (its shift stays open), also the register this till held, for the next login
    // of the same institution (`takeHeldRegister`).
    void clearForLogout(bool keepRegister = false);
    // After the institution token: the register a logout kept becomes this till's again when it
    // was kept for this institution. The kept register is forgotten either way.
    void takeHeldRegister(const QString& institutionToken);

private:
    std::optional<QString> storedKey(const QString& name) const;

    securestore::SecureStore& _secure;
    prefs::PreferencesStore& _prefs;
};

}  // namespace quenla
