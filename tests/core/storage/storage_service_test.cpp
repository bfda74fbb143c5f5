/*
 * Checks how the storage service divides its values between a secure store for tokens and keys and
 * a preferences store for settings and ids, both held in memory here. Tests write through the
 * service and look into the stores, or the other way round, which fixes the key and type of a
 * value as well as what the getters return. They also set apart two ways of forgetting:
 * forgetSession() drops the login only, while clearForLogout() empties nearly everything and can
 * hold the register back for takeHeldRegister() at the next login.
 */
#include "core/constants/storage_keys.h"
#include "services/storage/storage_service.h"

#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace quenla {
namespace {

using namespace storage_keys;

// The service is declared last because it is built on the two stores; tests use the stores
// directly to see what it wrote or to plant values behind its back.
class StorageServiceTest : public ::testing::Test {
protected:
    securestore::MemorySecureStore secure;
    prefs::MemoryPreferencesStore prefs;
    StorageService storage{secure, prefs};
};

// Two kinds of answer for a missing value: the time zone and the fiscal flag fall back to a fixed
// default, while ids and tokens report that there is none.
TEST_F(StorageServiceTest, DefaultsWhenNothingIsStored) {
    EXPECT_EQ(storage.getInstitutionTimezone(), QString("UTC"));
    EXPECT_FALSE(storage.getCashRegisterIsFiscal());
    EXPECT_FALSE(storage.getInstitutionId().has_value());
    EXPECT_FALSE(storage.getAccessToken().has_value());
    EXPECT_FALSE(storage.isLoggedIn());
    EXPECT_FALSE(storage.hasStoredSession());
}

// Being logged in depends on the access token alone; a stored session needs the access token, the
// institution token and the register id. An empty access token counts as missing, an empty
// institution token as present.
TEST_F(StorageServiceTest, SessionPresenceFollowsTheThreeValues) {
    struct Case {
        const char* name;
        std::optional<QString> access;
        std::optional<QString> institution;
        std::optional<qint64> register_;
        bool loggedIn;
        bool stored;
    };
    const Case cases[] = {
        {"all present", "acc", "inst", 3, true, true},
        {"empty institution token counts", "acc", "", 3, true, true},
        {"empty access token", "", "inst", 3, false, false},
        {"no register", "acc", "inst", std::nullopt, true, false},
        {"no institution token", "acc", std::nullopt, 3, true, false},
        {"no access token", std::nullopt, "inst", 3, false, false},
    };
    for (const Case& c : cases) {
        // Fresh stores for each row, so a value left out is really absent and not left over from
        // the row before.
        securestore::MemorySecureStore s;
        prefs::MemoryPreferencesStore p;
        StorageService service(s, p);
        // A nullopt skips the save altogether, which differs from saving an empty string.
        if (c.access) service.saveAccessToken(*c.access);
        if (c.institution) service.saveInstitutionToken(*c.institution);
        if (c.register_) service.saveCashRegisterId(*c.register_);
        EXPECT_EQ(service.isLoggedIn(), c.loggedIn) << c.name;
        EXPECT_EQ(service.hasStoredSession(), c.stored) << c.name;
    }
}

TEST_F(StorageServiceTest, TypedValuesLandUnderTheirKeys) {
    storage.saveCashRegisterInfo(7, true, "Bar");
    storage.saveInstitutionInfo(12, "Cafe", "Europe/Kyiv");
    storage.saveUserId("42");
    storage.saveShiftId(900);
    EXPECT_EQ(prefs.getInt(kCashRegisterId), 7);
    EXPECT_EQ(prefs.getString(kCashRegisterName), QString("Bar"));
    EXPECT_EQ(prefs.getBool(kCashRegisterIsFiscal), true);
    EXPECT_EQ(prefs.getString(kUserId), QString("42"));
    EXPECT_EQ(prefs.getInt(kShiftId), 900);
    // The institution id keeps its stored type. Saved as a number it reads back as the integer 12;
    // the string "12" planted below reads back as a string and is not converted.
    EXPECT_EQ(storage.getInstitutionId(), StorageService::InstitutionIdValue(qint64(12)));
    EXPECT_EQ(storage.getInstitutionTimezone(), QString("Europe/Kyiv"));

    prefs.setString(kInstitutionId, "12");
    EXPECT_EQ(storage.getInstitutionId(), StorageService::InstitutionIdValue(QString("12")));
}

// A key the back office gave (the access and device tokens, the kitchen key) is read back only
// as a key the till takes: printable ASCII up to kOutsideKeyChars. Anything else in the store
// (a file written by hand, a damaged one) reads as none, so no request carries it.
TEST_F(StorageServiceTest, AStoredKeyIsReadBackOnlyAsAKeyTheTillTakes) {
    // 16 * 1024 is 16384 characters, the longest key accepted; the row with one more, 16385, must
    // read as none.
    const QString longest(16 * 1024, u'a');
    struct Row {
        const char* name;
        QString stored;
        bool kept;
    };
    const Row rows[] = {
        {"a token", "eyJhbGciOi.x-y_z", true},
        {"the longest key taken", longest, true},
        {"one character more", longest + u'a', false},
        {"50 M characters", QString(50'000'000, u'a'), false},
        {"a line break", "abc\ndef", false},
        {"a blank", "abc def", false},
        {"not ASCII", QStringLiteral("токен"), false},
    };
    // Pairs each key with its getter, so the same rows run against all three and none can skip the
    // check.
    const std::pair<QString, std::function<std::optional<QString>()>> keys[] = {
        {kAccessToken, [&] { return storage.getAccessToken(); }},
        {kDeviceToken, [&] { return storage.getDeviceToken(); }},
        {kKitchenKey, [&] { return storage.getKitchenKey(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& [key, read] : keys) {
            SCOPED_TRACE(key.toStdString());
            // Written past the service's save methods, so it is the reading side that has to
            // refuse a bad value. Each row overwrites the one before.
            secure.write(key, row.stored);
            EXPECT_EQ(read(), row.kept ? std::optional<QString>(row.stored) : std::nullopt);
        }
        // The access token now holds this row's text. A refused token means not logged in, even
        // though something is stored under its key.
        EXPECT_EQ(storage.isLoggedIn(), row.kept);
    }
}

TEST_F(StorageServiceTest, ForgetSessionForgetsOnlyTheLogin) {
    storage.saveAccessToken("acc");
    storage.saveDeviceToken("dev");
    storage.saveInstitutionToken("inst");
    storage.saveCashRegisterId(3);
    storage.saveSessionContext("{\"user\":{}}");
    storage.saveUserId("42");
    storage.saveShiftId(5);

    // Removes the access token, the user id and the shift id. The institution token, device token,
    // register and session context stay, so a later login finds them.
    storage.forgetSession();

    EXPECT_FALSE(storage.isLoggedIn());
    // Looks into the store itself: the getter would also report none for a value that is present
    // but refused.
    EXPECT_FALSE(secure.read(kAccessToken).has_value());
    EXPECT_FALSE(prefs.contains(kUserId));
    EXPECT_FALSE(prefs.contains(kShiftId));
    EXPECT_EQ(storage.getInstitutionToken(), QString("inst"));
    EXPECT_EQ(storage.getDeviceToken(), QString("dev"));
    EXPECT_EQ(storage.getCashRegisterId(), 3);
    EXPECT_EQ(storage.getSessionContext(), QString("{\"user\":{}}"));
}

TEST_F(StorageServiceTest, ClearForLogoutKeepsExactlyTheThreeSettings) {
    storage.writeBool(kPrivacyPolicyAccepted, true);
    prefs.setString(kAppThemeMode, "dark");
    prefs.setString(kLocale, "uk_UA");
    prefs.setInt(kAutoLockTimeoutSeconds, 300);
    prefs.setBool(kAutoLockEnabled, false);
    prefs.setStringList(kPinnedProductIds, {"1"});
    storage.writeString(kKitchenVolume, "40");
    storage.saveCashRegisterInfo(7, true, "Bar");
    storage.saveAccessToken("acc");
    storage.saveInstitutionToken("inst");
    storage.saveKitchenKey("kitchen");
    // These keys are a prefix plus a suffix, so clearing a fixed list of names would miss them;
    // the empty readAll() at the end covers them.
    secure.write(kOfflinePinPrefix + "abc_7_1", "{}");
    secure.write(kOfflineAdmissionPrefix + "abc", "{}");

    storage.clearForLogout();

    QStringList kept = prefs.keys();
    // Sorted so that the check does not depend on the order in which the store lists its keys; the
    // expected list is in sorted order too.
    kept.sort();
    EXPECT_EQ(kept, (QStringList{kAppThemeMode, kLocale, kPrivacyPolicyAccepted}));
    EXPECT_EQ(prefs.getBool(kPrivacyPolicyAccepted), true);
    EXPECT_EQ(prefs.getString(kAppThemeMode), QString("dark"));
    EXPECT_EQ(prefs.getString(kLocale), QString("uk_UA"));
    // The stored 300 is gone, so the default of 60 seconds applies.
    EXPECT_EQ(prefs.getInt(kAutoLockTimeoutSeconds).value_or(kDefaultAutoLockTimeoutSeconds), 60);
    EXPECT_TRUE(secure.readAll().isEmpty());
}

// A register kept by a logout (its shift left open) goes only to the next login of the same
// institution, once; another institution's token forgets it. The token itself is never kept.
TEST(StorageHeldRegister, OnlyTheSameInstitutionTakesItAgainOnce) {
    // The last field is the register id expected after the next login: 7 only when it was kept and
    // the same institution token comes back.
    const struct Row {
        const char* name;
        bool keep;
        QString tokenAgain;
        std::optional<qint64> own;
    } rows[] = {
        {"kept, the same institution", true, QStringLiteral("token-a"), 7},
        {"kept, another institution", true, QStringLiteral("token-b"), std::nullopt},
        {"not kept", false, QStringLiteral("token-a"), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        securestore::MemorySecureStore secure;
        prefs::MemoryPreferencesStore prefs;
        StorageService storage(secure, prefs);
        storage.saveInstitutionToken(QStringLiteral("token-a"));
        storage.saveCashRegisterInfo(7, true, QStringLiteral("Main hall"));
        storage.clearForLogout(row.keep);
        // Even a kept register stops being the current one at logout; it waits under a separate
        // key.
        EXPECT_EQ(storage.getCashRegisterId(), std::nullopt);
        EXPECT_EQ(prefs.contains(kHeldRegister), row.keep);
        // The entry must not contain the institution token's text. The empty fallback lets the row
        // that kept nothing pass as well.
        EXPECT_FALSE(prefs.getString(kHeldRegister).value_or(QString()).contains(QStringLiteral("token-a")));
        storage.takeHeldRegister(row.tokenAgain);
        // The entry is gone after the call whether or not the token matched, so a later login
        // cannot take the register a second time.
        EXPECT_FALSE(prefs.contains(kHeldRegister));
        EXPECT_EQ(storage.getCashRegisterId(), row.own);
        // The name and the fiscal flag return together with the id.
        if (row.own) {
            EXPECT_EQ(storage.getCashRegisterName(), std::optional<QString>(QStringLiteral("Main hall")));
            EXPECT_TRUE(storage.getCashRegisterIsFiscal());
        }
    }
}

// A policy acceptance stored as false is not carried over, and the absent theme and locale are not
// written back as empty values, so no key remains.
TEST_F(StorageServiceTest, ClearForLogoutWritesNothingThatWasNotThere) {
    prefs.setBool(kPrivacyPolicyAccepted, false);
    storage.saveUserId("1");
    storage.clearForLogout();
    EXPECT_TRUE(prefs.keys().isEmpty());
}

}  // namespace
}  // namespace quenla
