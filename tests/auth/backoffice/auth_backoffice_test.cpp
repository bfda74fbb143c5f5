#include "auth_fixture.h"

#include "services/auth/pin_confirmation.h"
#include "support/backoffice_process.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::textOf;

using test::kDemoToken;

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.secure.read(OfflinePin::admissionKey(kDemoToken)).has_value(); }, 20000));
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

// A PIN the till cannot check is asked of the back office: its wrong answers count towards the
// same pause as the till's own, a paused till asks no one, and the login each check makes is
// ended with its own token, also while the till holds one of its own.
TEST(AuthAgainstBackoffice, PinChecksWithTheBackOfficePauseAfterFiveAndEndTheirLogin) {
    test::BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks")});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    test::AuthRig rig(backoffice.baseUrl());
    ASSERT_TRUE(test::run(rig.auth.checkInstitution(kDemoToken)).value);
    ASSERT_TRUE(test::run(rig.auth.loginByPin(PinLoginRequest{"2222", kDemoToken, 1, {}})).value);
    const QString own = rig.storage.getAccessToken().value_or(QString());
    ASSERT_FALSE(own.isEmpty());
    const auto tokens = [&] { return backoffice.hook("GET", QStringLiteral("tokens?token=") + own); };
    const auto pinLogins = [&] {
        int count = 0;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
            if (r["path"].toString() == QLatin1String("/auth/login-by-pin")) ++count;
        return count;
    };
    // No admission list, and register 2 has no PIN records on this till: the check goes to the
    // back office.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.secure.read(OfflinePin::admissionKey(kDemoToken)).has_value(); }, 20000));
    rig.secure.remove(OfflinePin::admissionKey(kDemoToken));
    const auto check = [&](const QString& pin) { return test::run(checkPinForShiftRight(2, rig.offlinePins, &rig.auth, pin, kDemoToken)); };
    const int live = tokens()["live"].toInt();

    const int asked0 = pinLogins();
    EXPECT_EQ(check("1111").value, PinVerdict::allowed);
    EXPECT_EQ(pinLogins(), asked0 + 1);
    EXPECT_EQ(tokens()["live"].toInt(), live);  // the check's login ended
    EXPECT_TRUE(tokens()["valid"].toBool());    // and the till's own did not

    for (int wrong = 1; wrong < 5; ++wrong) EXPECT_EQ(check("9999").value, PinVerdict::wrong) << wrong;
    const auto paused = [](const std::exception_ptr& error) { return textOf(error).rfind("OflajnPinZaderzhka", 0) == 0; };
    EXPECT_TRUE(paused(check("9999").error)) << "the fifth starts the pause";
    const int asked = pinLogins();
    EXPECT_TRUE(paused(check("1111").error));
    EXPECT_EQ(pinLogins(), asked);
    EXPECT_EQ(tokens()["live"].toInt(), live);
}

// The login a PIN check makes is ended with its own token, also when the first try to end it
// could not reach the back office: the repeat carries that token again, never the till's own.
TEST(AuthAgainstBackoffice, TheRepeatOfAPinChecksLogoutCarriesItsOwnToken) {
    test::BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks")});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    test::AuthRig rig(backoffice.baseUrl());
    ASSERT_TRUE(test::run(rig.auth.checkInstitution(kDemoToken)).value);
    ASSERT_TRUE(test::run(rig.auth.loginByPin(PinLoginRequest{"2222", kDemoToken, 1, {}})).value);
    const QString own = rig.storage.getAccessToken().value_or(QString());
    ASSERT_FALSE(own.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.secure.read(OfflinePin::admissionKey(kDemoToken)).has_value(); }, 20000));
    rig.secure.remove(OfflinePin::admissionKey(kDemoToken));
    const auto tokens = [&] { return backoffice.hook("GET", QStringLiteral("tokens?token=") + own); };
    const int live = tokens()["live"].toInt();

    // The institution token is read by the check itself, then for the logout as it goes (the back
    // office is taken off the line: nothing listens) and as the interceptor repeats it (back on).
    int reads = 0;
    bool offLine = false;
    bool backOn = false;
    rig.secure.onRead = [&](const QString& key) {
        if (key != QLatin1String("institution_token")) return;
        ++reads;
        if (reads == 2) offLine = backoffice.setOnLine(false);
        if (reads == 3) backOn = backoffice.setOnLine(true);
    };
    const auto verdict = test::run(checkPinForShiftRight(2, rig.offlinePins, &rig.auth, "1111", kDemoToken));
    rig.secure.onRead = nullptr;
    ASSERT_TRUE(offLine);
    ASSERT_TRUE(backOn);
    EXPECT_EQ(verdict.value, PinVerdict::allowed);
    EXPECT_TRUE(tokens()["valid"].toBool()) << "the till's own login was ended";
    EXPECT_EQ(tokens()["live"].toInt(), live) << "the check's login stays";
    EXPECT_EQ(rig.storage.getAccessToken(), own);
}

}  // namespace
}  // namespace quenla
