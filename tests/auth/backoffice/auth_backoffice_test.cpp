#include "auth_fixture.h"

#include "services/auth/pin_confirmation.h"
#include "support/backoffice_process.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::textOf;

const QString kDemoToken = QStringLiteral("demo-kavarnia-2024");

TEST(AuthAgainstBackoffice, LogsInOnlineThenOfflineOnceTheBackOfficeIsGone) {
    test::BackofficeProcess backoffice;
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    test::AuthRig rig(backoffice.baseUrl());

    const auto check = test::run(rig.auth.checkInstitution(kDemoToken));
    ASSERT_TRUE(check.value) << textOf(check.error);
    EXPECT_EQ(rig.storage.getInstitutionToken(), kDemoToken);
    EXPECT_EQ(rig.switched, QList<qint64>{check.value->id});
    EXPECT_EQ(textOf(test::run(rig.auth.checkInstitution("no-such-institution")).error),
              "ServerException: Institution not found (Status: 404)");

    const auto registers = test::run(rig.auth.getCashRegisters());
    ASSERT_TRUE(registers.value) << textOf(registers.error);
    ASSERT_EQ(registers.value->size(), 2);
    EXPECT_NE(registers.value->at(0).isFiscal, registers.value->at(1).isFiscal);
    const qint64 registerId = registers.value->at(0).id;

    // The cashier logs in online; the admission list follows in the background.
    const auto online = test::run(rig.auth.loginByPin(PinLoginRequest{"2222", kDemoToken, registerId, {}}));
    ASSERT_TRUE(online.value) << textOf(online.error);
    EXPECT_FALSE(online.value->user.role.isOwner);
    EXPECT_FALSE(online.value->accessToken.isEmpty());
    EXPECT_EQ(rig.storage.getAccessToken(), online.value->accessToken);
    EXPECT_TRUE(rig.storage.getDeviceToken());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.secure.read(OfflinePin::admissionKey(kDemoToken)).has_value(); }));
    EXPECT_EQ(textOf(test::run(rig.auth.loginByPin(PinLoginRequest{"9999", kDemoToken, registerId, {}})).error),
              "UnauthorizedException: Invalid PIN or cash register");

    backoffice.stop();

    struct Case {
        QString pin;
        std::optional<QString> accessToken;  // nothing: refused
    };
    const QList<Case> cases = {
        {"2222", online.value->accessToken},  // the cashier's own record, rights from the list
        {"3333", "twm-hbnv"},                 // the waiter never logged in here: the list alone
        {"9999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin.toStdString());
        const auto offline = test::run(rig.auth.loginByPin(PinLoginRequest{c.pin, kDemoToken, registerId, {}}));
        if (!c.accessToken) {
            EXPECT_EQ(textOf(offline.error), "NetworkException: No internet connection");
            continue;
        }
        ASSERT_TRUE(offline.value) << textOf(offline.error);
        EXPECT_EQ(offline.value->accessToken, *c.accessToken);
        EXPECT_EQ(rig.storage.getAccessToken(), *c.accessToken);
        EXPECT_TRUE(rig.auth.hasOfflineLogin());
    }
}

// A logout forgets every PIN record; a PIN that is to confirm an action (the lock screen's
// "Close all staff shifts") is then asked of the back office, which keeps nothing of it on the till.
TEST(AuthAgainstBackoffice, AfterALogoutAPinIsCheckedWithTheBackOffice) {
    test::BackofficeProcess backoffice;
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    test::AuthRig rig(backoffice.baseUrl());
    ASSERT_TRUE(test::run(rig.auth.checkInstitution(kDemoToken)).value);
    ASSERT_TRUE(test::run(rig.auth.loginByPin(PinLoginRequest{"2222", kDemoToken, 1, {}})).value);
    ASSERT_FALSE(test::runVoid(rig.auth.logout()));
    ASSERT_TRUE(test::run(rig.auth.checkInstitution(kDemoToken)).value);
    ASSERT_FALSE(rig.storage.getCashRegisterId());
    const auto check = [&](const QString& pin) {
        return test::run(checkPinForShiftRight(rig.storage.getCashRegisterId(), rig.offlinePins, &rig.auth, pin, kDemoToken)).value;
    };
    // The till alone knows no PIN now.
    ASSERT_EQ(test::run(checkPinOnTill(std::nullopt, rig.offlinePins, "2222", kDemoToken)).value, PinVerdict::unknown);

    struct Case {
        QString pin;
        PinVerdict verdict;
    };
    const Case cases[] = {{"1111", PinVerdict::allowed}, {"2222", PinVerdict::allowed},
                          {"5555", PinVerdict::noRight}, {"9999", PinVerdict::wrong}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin.toStdString());
        EXPECT_EQ(check(c.pin), c.verdict);
        EXPECT_FALSE(rig.storage.getAccessToken());
        EXPECT_FALSE(rig.storage.getCashRegisterId());
        EXPECT_FALSE(rig.offlinePins.hasRegisterRecords(1, kDemoToken));
    }
    // Without the back office nothing can be said.
    backoffice.stop();
    EXPECT_EQ(check("2222"), PinVerdict::unknown);
}

}  // namespace
}  // namespace quenla
