#include "lock_rig.h"

#include "core/di/service_locator.h"
#include "core/errors/access_loss.h"
#include "data/datasources/remote/receipt_template_remote_data_source.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/screens/home/home_screen_controller.h"
#include "presentation/screens/home/home_tabs.h"
#include "presentation/screens/shift/close_shift_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "core/constants/storage_keys.h"
#include "services/auth/offline_pin.h"
#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "support/waits.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::LockRig;
using test::notice;

using test::kDemoToken;
constexpr qint64 kMainHall = 1;
constexpr qint64 kBar = 2;  // fiscal

// The demo back office started with its test hooks, and a till that knows the institution and
// keeps its push channel to it, as the app does.
class LockRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ToastNotification::dismiss();
        backoffice.setArguments({QStringLiteral("--test-hooks")});
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        rig = std::make_unique<LockRig>(backoffice.baseUrl(), test::ShiftDialogKind::fake, test::PushChannel::backOffice);
        ASSERT_FALSE(test::run(rig->auth.auth.checkInstitution(kDemoToken)).error);
    }
    void TearDown() override { ToastNotification::dismiss(); }

    const CashRegister* entry(LockScreenController& screen, qint64 id) {
        for (const CashRegister& r : screen.cashRegisters())
            if (r.id == id) return &r;
        return nullptr;
    }
    // From the lock screen to home on a register, with the PIN of the cashier.
    void loginOn(qint64 registerId, const QString& pin = QStringLiteral("2222")) {
        auto screen = rig->lockScreen();
        if (screen->selectedCashRegister()->id != registerId) LockRig::choose(*screen, registerId);
        LockRig::typePin(*screen, pin);
        ASSERT_EQ(rig->router().location(), "/home") << notice().toStdString();
    }

    // Where a logout is asked for.
    enum class LogoutRoad { moreTab, lockScreen };
    // "Log out" with the PIN (from the more tab, or from the lock screen after a lock), then the
    // institution token again: the register list.
    std::unique_ptr<LockScreenController> logoutAndTokenAgain(LogoutRoad road = LogoutRoad::moreTab) {
        rig->prompts->pinAnswer = true;
        rig->prompts->askAnswer = true;
        if (road == LogoutRoad::moreTab) {
            MoreTabController more(rig->container);
            QSignalSpy loggedOut(&more, &MoreTabController::logoutEnded);
            more.logout();
            if (!QTest::qWaitFor([&] { return loggedOut.size() == 1; }, 20000)) return nullptr;
        } else {
            auto locked = rig->lockScreen();
            QSignalSpy loggedOut(locked.get(), &LockScreenController::logoutEnded);
            locked->logout();
            if (!QTest::qWaitFor([&] { return loggedOut.size() == 1; }, 20000)) return nullptr;
        }
        if (!QTest::qWaitFor([&] { return rig->router().location() != "/home" && rig->router().location() != "/lock"; }, 20000))
            return nullptr;
        if (test::run(rig->auth.auth.checkInstitution(kDemoToken)).error) return nullptr;
        return rig->lockScreen(paths::cashRegisterSelection);
    }

    // How often the back office was asked "GET path".
    int askedFor(const QString& path) {
        int count = 0;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
            if (r["method"].toString() == "GET" && r["path"].toString() == path) ++count;
        return count;
    }

    test::BackofficeProcess backoffice;
    std::unique_ptr<LockRig> rig;
};

TEST_F(LockRoad, FromTheInstitutionTokenToHomeThenLockUnlockAndSwitch) {
    test::FakeClock clock(QDateTime::currentDateTimeUtc());
    auto screen = rig->lockScreen(paths::cashRegisterSelection);
    ASSERT_EQ(screen->cashRegisters().size(), 2);
    EXPECT_EQ(screen->deviceCashRegisterId(), std::nullopt);
    EXPECT_EQ(screen->selectedCashRegister()->id, kMainHall);  // nothing stored: the first
    EXPECT_TRUE(screen->switchPending());

    // A wrong PIN: red dots, the shake, then the PIN is emptied 600 ms later.
    QSignalSpy shakes(screen.get(), &LockScreenController::shakeRequested);
    LockRig::typePin(*screen, "9999");
    EXPECT_EQ(notice(), translate("auth.passcode.incorrect"));
    EXPECT_EQ(shakes.size(), 1);
    EXPECT_TRUE(screen->hasError());
    EXPECT_FALSE(screen->isLoading());
    screen->onNumberTap("1");  // the PIN still holds 4 digits
    EXPECT_EQ(screen->pin(), "9999");
    clock.advance(599);
    EXPECT_EQ(screen->pinLength(), 4);
    clock.advance(1);
    EXPECT_EQ(screen->pinLength(), 0);
    EXPECT_FALSE(screen->hasError());

    // The cashier picks the bar, logs in, is offered the open-shift dialog and opens a shift.
    LockRig::choose(*screen, kBar);
    EXPECT_EQ(screen->selectedCashRegister()->id, kBar);
    LockRig::typePin(*screen, "2222");
    EXPECT_EQ(rig->router().location(), "/home");
    EXPECT_EQ(rig->container.read(currentTabProvider).state(), 1);
    EXPECT_EQ(rig->dialogs->offers, 1);
    EXPECT_EQ(rig->auth.storage.getCashRegisterId(), kBar);
    EXPECT_EQ(rig->auth.storage.getCashRegisterName(), "Bar");
    EXPECT_TRUE(rig->auth.storage.getCashRegisterIsFiscal());
    const auto session = rig->container.read(currentSessionProvider).state();
    ASSERT_TRUE(session && session->shift);
    EXPECT_TRUE(session->shift->isOpen());
    EXPECT_EQ(session->cashRegister.id, kBar);
    EXPECT_EQ(session->user.name, "Ivan");
    EXPECT_FALSE(rig->container.read(autoLockProvider).state().isLocked);

    // Home locks; back on the lock screen the bar is the till's own, open, and not in use.
    HomeScreenController home(rig->container);
    home.start();
    EXPECT_TRUE(home.shiftOpen());
    home.lock();
    EXPECT_EQ(rig->router().location(), "/lock");
    screen = rig->lockScreen();
    EXPECT_EQ(screen->selectedCashRegister()->id, kBar);
    EXPECT_FALSE(screen->switchPending());
    EXPECT_EQ(LockScreenController::labelsOf(*entry(*screen, kBar), screen->deviceCashRegisterId()),
              (RegisterLabels{true, true, false}));

    // Unlocking the own register with its shift open goes straight home, without the offer.
    LockRig::typePin(*screen, "2222");
    EXPECT_EQ(rig->router().location(), "/home");
    EXPECT_EQ(rig->dialogs->offers, 1);
    EXPECT_EQ(notice(), translate("lock.welcomeBack", {{"name", "Ivan"}}));

    // Leaving the bar while its shift is open and nobody else works on it: a refused PIN keeps it.
    home.lock();
    screen = rig->lockScreen();
    rig->prompts->pinAnswer = false;
    LockRig::choose(*screen, kMainHall);
    EXPECT_EQ(screen->selectedCashRegister()->id, kBar);
    EXPECT_EQ(rig->prompts->purposes, QStringList{translate("pinPidtverdzhennya.dlyaZakryttyaSvoyeyi")});
    EXPECT_TRUE(rig->dialogs->closes.isEmpty());

    // Confirmed: the close-shift dialog closes the shift, the list reloads, the hall is selected.
    rig->prompts->pinAnswer = true;
    LockRig::choose(*screen, kMainHall);
    EXPECT_EQ(rig->dialogs->closes, QList<bool>{false});
    EXPECT_EQ(screen->selectedCashRegister()->id, kMainHall);
    EXPECT_FALSE(entry(*screen, kBar)->hasActiveShift());
    EXPECT_TRUE(screen->switchPending());

    // The login on the hall offers the open-shift dialog: the register was switched.
    rig->dialogs->openOnOffer = false;
    LockRig::typePin(*screen, "1111");
    EXPECT_EQ(rig->router().location(), "/home");  // reached though no shift was opened
    EXPECT_EQ(rig->dialogs->offers, 2);
    EXPECT_EQ(rig->auth.storage.getCashRegisterId(), kMainHall);
}

// A login on a register new to the till whose shift another till opened takes that shift, as the
// register list shows it: no open-shift dialog (its "Open shift" could only be refused), whoever
// logs in. A register without a shift offers the dialog. The hall is shown free; another till
// opens its shift before the PIN is typed.
TEST_F(LockRoad, TheOpenShiftOfferGoesOnlyToWhomItCanServe) {
    struct Row {
        const char* name;
        const char* pin;
        bool shiftOpen;
        bool offered;
    };
    const Row rows[] = {
        {"a waiter on the open shift of a register new to the till", "3333", true, false},
        {"a cashier on the open shift of a register new to the till", "2222", true, false},
        {"the owner on the open shift of a register new to the till", "1111", true, false},
        {"a waiter on a register without a shift", "3333", false, true},
    };
    ApiClient other(test::settingsFor(backoffice.baseUrl()));
    const auto otherTill = [&](const QString& path, const QJsonObject& body) {
        const auto login = test::run(other.post(QStringLiteral("/auth/login-by-pin"),
                                                QJsonObject{{"pin", "1111"}, {"institution", "demo-kavarnia-2024"}, {"cashRegisterId", kMainHall}}));
        ASSERT_TRUE(login.value) << test::textOf(login.error);
        ApiRequest request;
        request.method = "POST";
        request.path = path;
        request.body = body;
        request.headers.set("Authorization", "Bearer " + login.value->json()["accessToken"].toString().toUtf8());
        request.headers.set("Cashregister", QByteArray::number(kMainHall));
        request.headers.set("Institution", "demo-kavarnia-2024");
        EXPECT_FALSE(test::run(other.send(std::move(request))).error);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rig->auth.prefs.remove(QStringLiteral("cash_register_id"));
        rig->router().go(paths::lock);
        auto screen = rig->lockScreen();
        ASSERT_FALSE(screen->deviceCashRegisterId());
        if (screen->selectedCashRegister()->id != kMainHall) LockRig::choose(*screen, kMainHall);
        ASSERT_EQ(screen->selectedCashRegister()->id, kMainHall);
        if (row.shiftOpen) otherTill(QStringLiteral("/shifts/open"), QJsonObject{{"amount", 300}});
        rig->dialogs->openOnOffer = false;
        const int before = rig->dialogs->offers;
        LockRig::typePin(*screen, QString::fromLatin1(row.pin));
        EXPECT_EQ(rig->router().location(), "/home") << notice().toStdString();
        EXPECT_EQ(rig->dialogs->offers - before, row.offered ? 1 : 0);
        const std::optional<SessionContext> session = rig->container.read(currentSessionProvider).state();
        ASSERT_TRUE(session);
        EXPECT_EQ(session->shift && session->shift->isOpen(), row.shiftOpen) << "the register's open shift is this till's";
        if (row.shiftOpen) {
            ApiRequest listing;
            listing.method = "GET";
            listing.path = QStringLiteral("/cashRegisters");
            listing.headers.set("Institution", "demo-kavarnia-2024");
            const auto listed = test::run(other.send(std::move(listing)));
            ASSERT_TRUE(listed.value) << test::textOf(listed.error);
            const QJsonArray registers = listed.value->json()["data"].toArray();
            for (const QJsonValue& r : registers) {
                if (r["id"].toInteger() == kMainHall && session->shift) {
                    EXPECT_EQ(r["shifts"][0]["id"].toInteger(), session->shift->id);
                }
            }
        }
        if (row.shiftOpen) otherTill(QStringLiteral("/shifts/close"), QJsonObject{{"amount", 300}, {"closeStaffShift", false}});
    }
}

// Logout from the more tab: a refused PIN keeps the till as it is; the PIN and yes tell the back
// office, and the router takes the till off home; the privacy acceptance stays.
TEST_F(LockRoad, LogoutFromTheMoreTabAsksThePinThenTheQuestion) {
    loginOn(kMainHall);
    rig->auth.storage.writeBool(storage_keys::kPrivacyPolicyAccepted, true);
    const auto logouts = [&] {
        int count = 0;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
            if (r["method"].toString() == "POST" && r["path"].toString().endsWith("/auth/logout")) ++count;
        return count;
    };
    MoreTabController more(rig->container);
    QSignalSpy ended(&more, &MoreTabController::logoutEnded);
    rig->prompts->pinAnswer = false;
    more.logout();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }, 20000));
    EXPECT_TRUE(rig->prompts->questions.isEmpty());
    EXPECT_EQ(rig->router().location(), "/home");

    rig->prompts->pinAnswer = true;
    rig->prompts->askAnswer = true;
    more.logout();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 2; }, 20000));
    EXPECT_EQ(rig->prompts->questions, QList<LockPrompts::Question>{LockPrompts::Question::menuLogout});
    EXPECT_EQ(rig->prompts->purposes.last(), translate("pinPidtverdzhennya.dlyaVyhodu"));
    EXPECT_EQ(logouts(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig->router().location() != "/home"; }, 20000)) << rig->router().location().toStdString();
    EXPECT_EQ(rig->auth.storage.readBool(storage_keys::kPrivacyPolicyAccepted), std::optional<bool>(true));
}

// While a payment runs no road leads to a logout: the more tab, the lock screen, closing the
// shift with "log out" and "log everybody out" each tell the cashier, ask nothing and send
// nothing; once the payment ended, the logout goes ahead.
TEST_F(LockRoad, NoLogoutWhileAPaymentRuns) {
    enum class Road { moreTab, lockScreen, closeShiftWithLogout, everybody };
    const struct Row {
        const char* name;
        Road road;
        const char* request;  // what the back office would have been sent
    } rows[] = {
        {"the more tab", Road::moreTab, "/auth/logout"},
        {"the lock screen", Road::lockScreen, "/auth/logout"},
        {"closing the shift with log out", Road::closeShiftWithLogout, "/shifts/close"},
        {"log everybody out", Road::everybody, "/staffShifts/close-all"},
    };
    const auto sent = [&](const char* path) {
        int count = 0;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
            if (r["method"].toString() == "POST" && r["path"].toString().endsWith(QLatin1String(path))) ++count;
        return count;
    };
    loginOn(kMainHall);
    rig->prompts->pinAnswer = true;
    rig->prompts->askAnswer = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PaymentMemo::Run paying = rig->container.read(paymentMemoProvider).beginRun(QStringLiteral("ticket-being-paid"));
        ASSERT_TRUE(paying);
        rig->prompts->purposes.clear();
        rig->prompts->questions.clear();
        ToastNotification::dismiss();
        const int before = sent(row.request);
        switch (row.road) {
        case Road::moreTab: {
            MoreTabController more(rig->container);
            QSignalSpy ended(&more, &MoreTabController::logoutEnded);
            more.logout();
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }, 20000));
            break;
        }
        case Road::lockScreen: {
            auto screen = rig->lockScreen();
            QSignalSpy ended(screen.get(), &LockScreenController::logoutEnded);
            screen->logout();
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }, 20000));
            rig->router().go(paths::home);
            break;
        }
        case Road::closeShiftWithLogout: {
            CloseShiftController dialog;
            dialog.bind(rig->container, nullptr, true);
            dialog.setEndSum(QStringLiteral("0"));
            dialog.setLogoutAfterClose(true);
            dialog.submit();
            // Refused at the tap: the notice says why.
            ASSERT_TRUE(QTest::qWaitFor([] { return ToastNotification::instance().shown(); }, test::kWaitBoundMs));
            EXPECT_FALSE(dialog.isFinished()) << "the dialog stays for a later close";
            EXPECT_FALSE(dialog.closing());
            break;
        }
        case Road::everybody: {
            auto screen = rig->lockScreen();
            QSignalSpy ended(screen.get(), &LockScreenController::forceLogoutEnded);
            screen->forceLogoutAll();
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }, 20000));
            rig->router().go(paths::home);
            break;
        }
        }
        EXPECT_TRUE(rig->prompts->purposes.isEmpty()) << "no PIN asked";
        EXPECT_TRUE(rig->prompts->questions.isEmpty()) << "no question asked";
        EXPECT_TRUE(ToastNotification::instance().shown());
        EXPECT_EQ(ToastNotification::instance().message(), translate("auth.paymentRunning"));
        EXPECT_EQ(sent(row.request), before) << "nothing sent";
        EXPECT_EQ(rig->router().location(), "/home");
    }

    // Once the payment ended, the logout goes ahead.
    MoreTabController more(rig->container);
    QSignalSpy ended(&more, &MoreTabController::logoutEnded);
    more.logout();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig->router().location() != "/home"; }, 20000));
}

// A logout with the hall's shift open, from the more tab or the lock screen: the question names
// the shift that stays open, and after the same institution's token the hall is this till's again:
// chosen, not in use, and the next PIN takes its open shift without offering to open one. Closed
// before the logout, nothing is named or kept: the till starts as a new one.
TEST_F(LockRoad, ALogoutNamesTheShiftLeftOpenAndTheNextLoginTakesTheHallAgain) {
    const struct Row {
        const char* name;
        LogoutRoad road;
        bool closedFirst;
    } rows[] = {
        {"the more tab, the shift open", LogoutRoad::moreTab, false},
        {"the lock screen, the shift open", LogoutRoad::lockScreen, false},
        {"the more tab, the shift closed first", LogoutRoad::moreTab, true},
        {"the lock screen, the shift closed first", LogoutRoad::lockScreen, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        loginOn(kMainHall);
        const std::optional<SessionContext> before = rig->container.read(currentSessionProvider).state();
        ASSERT_TRUE(before && before->shift);
        const qint64 shiftId = before->shift->id;
        const QString hall = before->cashRegister.name;
        if (row.closedFirst) {
            ASSERT_TRUE(test::run(rig->container.read(shiftProvider).closeShift(false, std::nullopt, 700)).value.value_or(false));
        }
        rig->prompts->questions.clear();
        rig->prompts->shiftsNamed.clear();
        auto screen = logoutAndTokenAgain(row.road);
        ASSERT_TRUE(screen);
        ASSERT_EQ(rig->prompts->shiftsNamed.size(), 1);
        if (row.closedFirst) {
            EXPECT_EQ(rig->prompts->shiftsNamed.first(), std::nullopt);
            EXPECT_EQ(screen->deviceCashRegisterId(), std::nullopt);
        } else {
            EXPECT_EQ(rig->prompts->shiftsNamed.first(), (ShiftLeftOpen{hall, shiftId}));
            EXPECT_EQ(screen->deviceCashRegisterId(), std::optional<qint64>(kMainHall));
        }
        ASSERT_TRUE(entry(*screen, kMainHall));
        EXPECT_FALSE(LockScreenController::labelsOf(*entry(*screen, kMainHall), screen->deviceCashRegisterId()).inUse);
        ASSERT_TRUE(screen->selectedCashRegister());
        EXPECT_EQ(screen->selectedCashRegister()->id, kMainHall);
        const int offers = rig->dialogs->offers;
        rig->dialogs->openOnOffer = true;
        LockRig::typePin(*screen, QStringLiteral("2222"));
        ASSERT_EQ(rig->router().location(), "/home") << notice().toStdString();
        const std::optional<SessionContext> after = rig->container.read(currentSessionProvider).state();
        ASSERT_TRUE(after && after->shift && after->shift->isOpen());
        if (!row.closedFirst) {
            EXPECT_EQ(after->shift->id, shiftId) << "the shift left open is taken again";
            EXPECT_EQ(rig->dialogs->offers, offers) << "no shift is offered where one is open";
        }
        // The next row starts from a closed hall.
        ASSERT_TRUE(test::run(rig->container.read(shiftProvider).closeShift(false, std::nullopt, 700)).value.value_or(false));
        rig->router().go(paths::lock);
    }
}

// The shift closed before the logout (the close-shift dialog's "log out"): the hall is free after
// the token, and a login on it goes home.
TEST_F(LockRoad, AShiftClosedBeforeTheLogoutLeavesTheRegisterFree) {
    loginOn(kMainHall);
    ShiftNotifier& shifts = rig->container.read(shiftProvider);
    ASSERT_TRUE(test::run(shifts.closeShift(true, std::nullopt, 700)).value.value_or(false));
    auto screen = logoutAndTokenAgain();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(entry(*screen, kMainHall));
    EXPECT_FALSE(LockScreenController::labelsOf(*entry(*screen, kMainHall), std::nullopt).inUse);
    screen.reset();
    loginOn(kMainHall);
}

TEST_F(LockRoad, AHallShiftWorkedOnByTwoStaffIsLeftAtOnce) {
    loginOn(kMainHall);  // opens the hall's shift; the demo has two staff shifts on it
    rig->router().go(paths::lock);
    auto screen = rig->lockScreen();
    LockRig::choose(*screen, kBar);
    EXPECT_EQ(screen->selectedCashRegister()->id, kBar);
    EXPECT_TRUE(rig->prompts->purposes.isEmpty());
    EXPECT_TRUE(rig->dialogs->closes.isEmpty());
}

TEST_F(LockRoad, ForceCloseWithAFiscalShiftLeftOpen) {
    loginOn(kBar);  // the bar is fiscal; its shift is now open
    rig->router().go(paths::lock);
    auto screen = rig->lockScreen();

    // Refused PIN confirmation: nothing is sent and the button never turns busy.
    rig->prompts->pinAnswer = false;
    QSignalSpy busy(screen.get(), &LockScreenController::busyChanged);
    QSignalSpy ended(screen.get(), &LockScreenController::forceLogoutEnded);
    screen->forceLogoutAll();
    if (ended.isEmpty()) {
        ASSERT_TRUE(ended.wait(5000));
    }
    EXPECT_TRUE(busy.isEmpty());
    EXPECT_EQ(rig->prompts->purposes, QStringList{translate("pinPidtverdzhennya.dlyaZakryttya")});
    EXPECT_TRUE(rig->prompts->dialogs.isEmpty());

    // Allowed: two staff shifts close, the bar's fiscal shift gets its dialog. An empty amount is
    // refused and sends nothing; 150 closes it.
    rig->prompts->pinAnswer = true;
    rig->prompts->amounts = {"", "150"};
    screen->forceLogoutAll();
    EXPECT_TRUE(screen->isForceLoggingOut());
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_FALSE(screen->isForceLoggingOut());
    EXPECT_EQ(rig->prompts->dialogs, QStringList{"1/1 Bar"});
    EXPECT_EQ(rig->prompts->notices,
              (QStringList{translate("lock.enterAmount"), translate("lock.fiscalShiftClosed", {{"name", "Bar"}})}));
    EXPECT_FALSE(entry(*screen, kBar)->hasActiveShift());  // the list was reloaded
    const auto staffShifts = test::run(rig->staff.getStaffShifts());
    ASSERT_TRUE(staffShifts.value) << test::textOf(staffShifts.error);
    for (const StaffShift& s : *staffShifts.value) EXPECT_FALSE(s.isOpen()) << s.id;

    // A second run finds nothing left: no dialog, the done notice, the list reloaded.
    rig->prompts->dialogs.clear();
    ToastNotification::dismiss();
    screen->forceLogoutAll();
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_TRUE(rig->prompts->dialogs.isEmpty());
    EXPECT_EQ(notice(), translate("lock.forceLogoutDone", {{"shifts", "0"}, {"registers", "0"}}));
}

TEST_F(LockRoad, OfflineLoginAfterTheBackOfficeStops) {
    loginOn(kMainHall);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig->auth.secure.read(OfflinePin::admissionKey(kDemoToken)).has_value(); }, 20000));
    rig->router().go(paths::lock);
    backoffice.stop();

    auto screen = rig->lockScreen();
    EXPECT_TRUE(screen->registerFromDevice());
    EXPECT_FALSE(screen->hasRegisterLoadError());
    ASSERT_EQ(screen->cashRegisters().size(), 1);
    EXPECT_EQ(screen->selectedCashRegister()->name, "Main hall");
    EXPECT_FALSE(screen->switchPending());

    // A PIN the till does not know is a network error, never a wrong PIN.
    QSignalSpy shakes(screen.get(), &LockScreenController::shakeRequested);
    LockRig::typePin(*screen, "9999");
    EXPECT_EQ(notice(), translate("auth.passcode.networkError"));
    EXPECT_TRUE(shakes.isEmpty());
    EXPECT_EQ(screen->pinLength(), 0);

    LockRig::typePin(*screen, "2222");
    EXPECT_EQ(rig->router().location(), "/home");
    EXPECT_TRUE(rig->auth.auth.hasOfflineLogin());
}

TEST_F(LockRoad, AccessLossLeadsToTheLockScreenWithItsMessage) {
    loginOn(kMainHall);
    HomeScreenController home(rig->container);
    home.start();
    ASSERT_EQ(backoffice.hook("POST", "access", {{"code", 4}}), QJsonObject{});

    // Any request of the staff member is now refused with the account's state.
    EXPECT_TRUE(test::run(rig->staff.getStaffShifts()).error);
    EXPECT_EQ(rig->router().location(), "/lock");

    ToastNotification::dismiss();
    auto screen = rig->lockScreen();
    (void)QTest::qWaitFor([] { return notice() == translate(accessLossKey(AccessLoss::blocked)); }, test::kWaitBoundMs);
    EXPECT_EQ(notice(), translate(accessLossKey(AccessLoss::blocked)));
    EXPECT_FALSE(rig->auth.cutOff.value());

    // Shown once: a later visit says nothing.
    ToastNotification::dismiss();
    auto again = rig->lockScreen();
    QTest::qWait(0);  // nothing to wait for: a notice would come as the first did, in one pass of the events
    EXPECT_FALSE(ToastNotification::instance().shown());

    // A PIN login refused for the same reason shows the same message and empties the PIN.
    LockRig::typePin(*again, "2222");
    EXPECT_EQ(notice(), translate(accessLossKey(AccessLoss::blocked)));
    EXPECT_EQ(again->pinLength(), 0);
    EXPECT_EQ(rig->router().location(), "/lock");
}

// The back office forgot the login (a restart): the renewal fails, the login ends, and the till
// says so on the lock screen; a PIN login goes on.
TEST_F(LockRoad, ALoginTheBackOfficeEndedIsSaidOnTheLockScreen) {
    loginOn(kMainHall);
    HomeScreenController home(rig->container);
    home.start();
    const std::optional<QString> token = rig->auth.storage.getAccessToken();
    ASSERT_TRUE(token);
    // The back office's own road for a token it no longer honours.
    ApiClient other(test::settingsFor(backoffice.baseUrl()));
    ApiRequest forget;
    forget.method = "POST";
    forget.path = QStringLiteral("/auth/logout");
    forget.headers.set("Authorization", "Bearer " + token->toUtf8());
    ASSERT_TRUE(test::run(other.send(forget)).value);

    EXPECT_TRUE(test::run(rig->staff.getStaffShifts()).error);
    EXPECT_EQ(rig->router().location(), "/lock");
    ToastNotification::dismiss();
    auto screen = rig->lockScreen();
    (void)QTest::qWaitFor([] { return notice() == translate(QStringLiteral("auth.dostup.loginEnded")); }, test::kWaitBoundMs);
    EXPECT_EQ(notice().toStdString(), translate(QStringLiteral("auth.dostup.loginEnded")).toStdString());

    LockRig::typePin(*screen, "2222");
    EXPECT_EQ(rig->router().location(), "/home") << notice().toStdString();
}

TEST_F(LockRoad, ABlockedStaffMemberDoesNotSendTheNextOneBackToTheLock) {
    auto screen = rig->lockScreen();
    // Petro (4444) is blocked in the back office: his login is refused with the account's state.
    LockRig::typePin(*screen, "4444");
    EXPECT_EQ(notice(), translate(accessLossKey(AccessLoss::blocked)));
    EXPECT_EQ(screen->pinLength(), 0);
    EXPECT_EQ(rig->router().location(), "/lock");
    EXPECT_FALSE(rig->auth.cutOff.value());

    // The cashier logs in after him and stays at home.
    LockRig::typePin(*screen, "2222");
    ASSERT_EQ(rig->router().location(), "/home") << notice().toStdString();
    HomeScreenController home(rig->container);
    home.start();
    QTest::qWait(0);  // nothing to wait for: the home stays; a move away would start at once
    EXPECT_EQ(rig->router().location(), "/home");
}

// The real home screen after the PIN: its start-up after the first frame fetches the receipt
// templates once, and a kitchen-ready notice pushed on the main channel is shown.
TEST_F(LockRoad, HomeFetchesTheTemplatesOnceAndShowsAPushedKitchenReadyNotice) {
    // The templates client of the composition root, over the till's API client.
    serviceLocator().registerSingleton<ReceiptTemplateRemoteDataSource>(
        std::make_shared<ReceiptTemplateRemoteDataSourceImpl>(rig->auth.api));
    setAppContainer(&rig->container);
    const auto restore = qScopeGuard([] {
        setAppContainer(nullptr);
        serviceLocator().reset();
    });

    loginOn(kMainHall);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig->socket.isConnected(); }, 20000));
    EXPECT_EQ(askedFor("/receipt-templates"), 0);

    // The screen goes into a shown window, as the router's view puts it there.
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    installQmlTranslations(*view.engine());
    view.resize(1280, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QQmlComponent component(view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/HomeScreen.qml")));
    std::unique_ptr<QObject> home(
        component.createWithInitialProperties({{"parent", QVariant::fromValue(view.contentItem())},
                                               {"width", view.width()},
                                               {"height", view.height()}}));
    ASSERT_TRUE(home) << component.errorString().toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return askedFor("/receipt-templates") > 0; }, 20000));
    // Frames drawn and the screen's loaders done: a start-up that asked again would have asked.
    ASSERT_TRUE(test::waitStill(view));
    EXPECT_EQ(askedFor("/receipt-templates"), 1);

    ToastNotification::dismiss();
    const QJsonObject event{{"ticketUuid", "5f0c3a52-8d0e-4b8e-9a51-1b7c2d3e4f60"},
                            {"nomerCheka", "T1702000123456"},
                            {"pozicii", QJsonArray{QJsonObject{{"nazvanie", "Борщ"}, {"kolichestvo", 2}}}}};
    const QJsonObject pushed =
        backoffice.hook("POST", "emit", {{"nsp", "/"}, {"event", "kitchenReady"}, {"args", QJsonArray{event}}});
    EXPECT_EQ(pushed["sockets"].toInt(), 1);
    EXPECT_TRUE(QTest::qWaitFor([] { return notice().contains("23456"); }, 20000)) << notice().toStdString();
    EXPECT_TRUE(notice().contains(QStringLiteral("Борщ"))) << notice().toStdString();
    EXPECT_EQ(askedFor("/receipt-templates"), 1);
}

}  // namespace
}  // namespace quenla
