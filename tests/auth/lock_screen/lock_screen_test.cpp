/*
 * Checks the lock screen at three depths: the controller's static decisions from tables, the
 * controller driven directly against a scripted HTTP server, and the real QML screen or dialogs in
 * a window. A scenario stores device data in a LockRig, prepares the server's replies, creates the
 * screen, acts on it, then waits for a signal or a condition before it looks at state, notices,
 * route and recorded requests. Stored values and replies have to be ready before the screen
 * exists, because it loads the register list as it starts. The toast and the app container are
 * shared by the process, so fixtures and window helpers reset them around their use.
 */
#include "lock_rig.h"

#include "core/errors/exceptions.h"
#include "core/errors/access_loss.h"
#include "presentation/providers/app_container.h"
#include "presentation/screens/shift/close_shift_controller.h"
#include "presentation/screens/shift/open_shift_controller.h"
#include "presentation/widgets/auth/pin_confirmation_dialog.h"
#include "core/utils/detached_task.h"
#include "services/auth/offline_pin.h"
#include "support/log_capture.h"
#include "support/screen_checks.h"
#include "support/scripted_http_server.h"
#include "support/screenshot.h"
#include "support/waits.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quenla {
namespace {

using test::LockRig;
using test::ScriptedReply;

// Builds a reply from JSON text. Text that is malformed or not an object turns into an empty
// object without any error, so a typo in a literal shows up later as missing data. A delayMs above
// zero holds the answer back, which gives a test time to act while the request is still running.
ScriptedReply reply(int status, const QByteArray& json, int delayMs = 0) {
    ScriptedReply r = ScriptedReply::json(status, QJsonDocument::fromJson(json).object());
    r.delayMs = delayMs;
    return r;
}

// Exceptions travel as exception_ptr, so the controller has to sort them by their dynamic type.
// The last member of the outcome is true for the rejected PIN alone. Two ServerException rows
// differ by content: the 404 with its register code has its own notice, the 500 gets the general
// one. A pause of 1500 ms is shown as 2 seconds, so the started second is not dropped.
TEST(LockScreenOutcomes, NoticeAndPinHandlingByTheKindOfError) {
    struct Case {
        std::exception_ptr error;
        LoginFailureOutcome outcome;
    };
    const QList<Case> cases = {
        {std::make_exception_ptr(UnauthorizedException("Invalid PIN")), {"auth.passcode.incorrect", {}, true}},
        {std::make_exception_ptr(AccessClosedException(AccessLoss::waiting)), {"auth.dostup.waiting", {}, false}},
        {std::make_exception_ptr(TimeoutException("Receive timeout")), {"auth.passcode.timeout", {}, false}},
        {std::make_exception_ptr(NetworkException("No internet connection")), {"auth.passcode.networkError", {}, false}},
        {std::make_exception_ptr(ServerException("CASH_REGISTER_NOT_FOUND", 404)), {"lock.cashRegisterNotFound", {}, false}},
        {std::make_exception_ptr(ServerException("Internal error", 500)), {"auth.passcode.error", {}, false}},
        {std::make_exception_ptr(OfflinePinPause(30000)), {"pinPidtverdzhennya.zachekajte", {{"seconds", "30"}}, false}},
        {std::make_exception_ptr(OfflinePinPause(1500)), {"pinPidtverdzhennya.zachekajte", {{"seconds", "2"}}, false}},
        {std::make_exception_ptr(CacheException("disk full")), {"auth.passcode.error", {}, false}},
        {std::make_exception_ptr(std::runtime_error("boom")), {"auth.passcode.error", {}, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(LockScreenController::loginFailure(c.error), c.outcome) << c.outcome.key.toStdString();
}

// An open register carries one shift numbered 100 + id, so register 2 holds shift 102 and is not
// mistaken for a shift id. Without the flag the shift list stays empty, which is what the label
// table counts as not open.
CashRegister registerId(qint64 id, bool open) {
    CashRegister r;
    r.id = id;
    r.name = QStringLiteral("R%1").arg(id);
    if (open) r.shifts = {CashRegisterShift{100 + id}};
    return r;
}

// The labels stand in the order own, open, in use. In use means open and not own: register 1 with
// a shift gives {true, true, false} when 1 is stored, but {false, true, true} when nothing is
// stored.
TEST(LockScreenRegisters, OwnOpenAndInUseLabels) {
    struct Case {
        CashRegister r;
        std::optional<qint64> own;
        RegisterLabels labels;
    };
    const QList<Case> cases = {
        {registerId(1, false), std::nullopt, {false, false, false}},
        {registerId(1, true), std::nullopt, {false, true, true}},  // nothing stored: every open register is in use
        {registerId(1, true), 1, {true, true, false}},
        {registerId(1, false), 1, {true, false, false}},
        {registerId(2, true), 1, {false, true, true}},
    };
    // A missing stored register is printed as -1, which keeps that row apart from the ones with a
    // real id in a failure message.
    for (const Case& c : cases)
        EXPECT_EQ(LockScreenController::labelsOf(c.r, c.own), c.labels) << c.r.id << " own " << c.own.value_or(-1);
}

// A closed shift is one with both a close date and a close time; an open one leaves them unset. An
// empty registerId stands for a shift that is tied to no register.
StaffShift staffShift(qint64 id, std::optional<qint64> registerId, bool closed = false) {
    StaffShift s;
    s.id = id;
    s.cashRegisterId = registerId;
    if (closed) {
        s.closeDate = QStringLiteral("2024-05-01");
        s.closeTime = QStringLiteral("18:00:00");
    }
    return s;
}

// What counts is the number of open shifts on register 7 itself. Two of them give false; closing
// one, moving it to register 8 or leaving it without a register brings the count down to one, and
// the answer back to true.
TEST(LockScreenRegisters, TheShiftIsClosedFirstUnlessTwoStaffStillWorkOnTheRegister) {
    struct Case {
        const char* name;
        QList<StaffShift> shifts;
        bool closeNeeded;
    };
    const QList<Case> cases = {
        {"nobody", {}, true},
        {"one", {staffShift(1, 7)}, true},
        {"two", {staffShift(1, 7), staffShift(2, 7)}, false},
        {"two, one closed", {staffShift(1, 7), staffShift(2, 7, true)}, true},
        {"two, one elsewhere", {staffShift(1, 7), staffShift(2, 8)}, true},
        {"two, one without register", {staffShift(1, 7), staffShift(2, std::nullopt)}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(LockScreenController::closeNeeded(c.shifts, 7), c.closeNeeded) << c.name;
}

// The lock screen against a scripted back office.
class LockScreenScripted : public ::testing::Test {
protected:
    // Runs after the members are built, so the rig's storage is already there. A toast left by an
    // earlier test would otherwise be read as this test's notice. The institution token is needed
    // for a PIN login to send its request.
    void SetUp() override {
        ToastNotification::dismiss();
        rig.auth.storage.saveInstitutionToken("inst-token");
    }
    void TearDown() override { ToastNotification::dismiss(); }

    // Queues a single list reply. Each creation of a lock screen uses up one, so a test that makes
    // the screen twice has to queue the list twice, each time before the screen is made.
    void registersAnswer(const QByteArray& json) { server.enqueue(reply(200, json)); }

    // The server has to stay above the rig: the rig's initializer reads its address, and members
    // are destroyed in reverse order, so the server outlives the rig that talks to it.
    test::ScriptedHttpServer server;
    LockRig rig{server.baseUrl()};
};

TEST_F(LockScreenScripted, StoredRegisterSelectedAndMissingOneFallsBackToTheFirst) {
    const QByteArray list = R"({"data":[{"id":3,"name":"A","is_fiscal":false,"shifts":[]},
                                        {"id":5,"name":"B","is_fiscal":true,"shifts":[{"id":9}]}]})";
    // Register 5 has an open shift, but it is the stored one, so the shift is this till's own and
    // does not bar the choice.
    rig.auth.storage.saveCashRegisterInfo(5, true, "B");
    registersAnswer(list);
    auto screen = rig.lockScreen();
    EXPECT_EQ(screen->selectedCashRegister()->id, 5);
    EXPECT_FALSE(screen->switchPending());

    // Register 11 is not in the list. The screen selects 3 instead but still reports 11 as the
    // device's register, and that difference is what makes a switch pending.
    rig.auth.storage.saveCashRegisterInfo(11, false, "Gone");
    registersAnswer(list);
    screen = rig.lockScreen();
    EXPECT_EQ(screen->selectedCashRegister()->id, 3);
    EXPECT_EQ(screen->deviceCashRegisterId(), 11);
    EXPECT_TRUE(screen->switchPending());
    // B has an open shift and is not the own register: it cannot be chosen.
    LockRig::choose(*screen, 5);
    EXPECT_EQ(screen->selectedCashRegister()->id, 3);
    EXPECT_EQ(test::notice(), translate("lock.cannotLoginToOpenedRegister", {{"name", "B"}}));
}

// Without a stored register of the list, a register another till holds is not preselected.
TEST_F(LockScreenScripted, WithoutAStoredRegisterTheFirstFreeOneIsPreselected) {
    struct Case {
        const char* name;
        std::optional<qint64> stored;
        QByteArray list;
        qint64 preselected;
    };
    // The choice runs in this order: the stored register if the list has it, even with a shift;
    // else the first one without a shift; else simply the first. With 11 stored but gone, A is in
    // use and so B, 5, is taken. With 3 stored, A's shift is the till's own and 3 stays.
    const Case cases[] = {
        {"first in use", std::nullopt,
         R"({"data":[{"id":3,"name":"A","shifts":[{"id":1}]},{"id":5,"name":"B","shifts":[]},{"id":7,"name":"C","shifts":[]}]})",
         5},
        {"two in use", std::nullopt,
         R"({"data":[{"id":3,"name":"A","shifts":[{"id":1}]},{"id":5,"name":"B","shifts":[{"id":2}]},{"id":7,"name":"C","shifts":[]}]})",
         7},
        {"all in use", std::nullopt,
         R"({"data":[{"id":3,"name":"A","shifts":[{"id":1}]},{"id":5,"name":"B","shifts":[{"id":2}]}]})", 3},
        {"none in use", std::nullopt, R"({"data":[{"id":3,"name":"A","shifts":[]},{"id":5,"name":"B","shifts":[]}]})", 3},
        {"stored one gone", 11,
         R"({"data":[{"id":3,"name":"A","shifts":[{"id":1}]},{"id":5,"name":"B","shifts":[]}]})", 5},
        {"stored one in the list with its shift", 3,
         R"({"data":[{"id":3,"name":"A","shifts":[{"id":1}]},{"id":5,"name":"B","shifts":[]}]})", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row keeps a register stored by one row out of the next. The fixture's
        // server is shared, which works because each row queues exactly one list and uses it up.
        LockRig fresh{server.baseUrl()};
        fresh.auth.storage.saveInstitutionToken("inst-token");
        if (c.stored) fresh.auth.storage.saveCashRegisterId(*c.stored);
        registersAnswer(c.list);
        auto screen = fresh.lockScreen();
        // Stops the test here when nothing is selected, since the next line reads through the
        // selection.
        ASSERT_TRUE(screen->selectedCashRegister());
        EXPECT_EQ(screen->selectedCashRegister()->id, c.preselected);
    }
}

// An empty list is a valid answer and not a load error. The fourth digit still starts the login,
// which ends at once with a notice and a cleared PIN because there is no register to log in to.
TEST_F(LockScreenScripted, EmptyListThenAPinGivesNoCashRegisterAndSendsNothing) {
    registersAnswer(R"({"data":[]})");
    auto screen = rig.lockScreen();
    EXPECT_TRUE(screen->cashRegisters().isEmpty());
    EXPECT_FALSE(screen->selectedCashRegister());
    EXPECT_FALSE(screen->hasRegisterLoadError());
    LockRig::typePin(*screen, "1234");
    EXPECT_EQ(test::notice(), translate("lock.noCashRegister"));
    EXPECT_EQ(screen->pinLength(), 0);
    EXPECT_EQ(server.requests().size(), 1);  // the list only
}

// The stored register decides between the two endings of the same 500 reply. With none stored the
// load error is shown; with an id stored, a register is put together from the device's data, the
// error flag stays off and registerFromDevice tells the two sources apart.
TEST_F(LockScreenScripted, ListFailureFallsBackToTheStoredRegisterOrShowsTheError) {
    server.enqueue(reply(500, R"({"message":"down"})"));
    auto screen = rig.lockScreen();
    EXPECT_TRUE(screen->hasRegisterLoadError());
    EXPECT_TRUE(screen->cashRegisters().isEmpty());

    rig.auth.storage.saveCashRegisterId(4);  // no name stored
    server.enqueue(reply(500, R"({"message":"down"})"));
    screen = rig.lockScreen();
    EXPECT_FALSE(screen->hasRegisterLoadError());
    EXPECT_TRUE(screen->registerFromDevice());
    ASSERT_TRUE(screen->selectedCashRegister());
    EXPECT_EQ(screen->selectedCashRegister()->name, translate("common.institution"));
}

// A tap is taken only as a single digit: "12" is dropped whole and not cut to its first digit, so
// after three taps the PIN is still "1".
TEST_F(LockScreenScripted, PinEntryEdges) {
    registersAnswer(R"({"data":[{"id":3,"name":"A","is_fiscal":false,"shifts":[]}]})");
    auto screen = rig.lockScreen();
    screen->onNumberTap("1");
    screen->onNumberTap("x");  // not a digit
    screen->onNumberTap("12");
    EXPECT_EQ(screen->pin(), "1");
    screen->onBackspace();
    screen->onBackspace();  // on an empty PIN only the error colour goes
    EXPECT_EQ(screen->pin(), "");
    screen->onNumberTap("4");
    screen->onNumberTap("2");
    screen->onClear();
    EXPECT_EQ(screen->pin(), "");

    // While a login runs, digits, erase and clear are ignored; a fifth digit never counts.
    server.enqueue(reply(401, R"({"message":"Invalid PIN"})", 300));
    // The spy is set up before the digits because the fourth one starts the login. The 300 ms
    // delay of the queued 401 keeps that login running through the checks below.
    QSignalSpy ended(screen.get(), &LockScreenController::loginEnded);
    // The "5" comes when the login is already under way, so it is ignored and the PIN stays
    // "1234".
    for (const char* d : {"1", "2", "3", "4", "5"}) screen->onNumberTap(d);
    EXPECT_TRUE(screen->isLoading());
    screen->onBackspace();
    screen->onClear();
    EXPECT_EQ(screen->pin(), "1234");
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(test::notice(), translate("auth.passcode.incorrect"));
    // A rejected PIN stays in place with the error shown, which is why one erase below leaves
    // "123" and not an empty PIN.
    EXPECT_TRUE(screen->hasError());
    // Erase works in the error state and removes the error colour.
    screen->onBackspace();
    EXPECT_FALSE(screen->hasError());
    EXPECT_EQ(screen->pin(), "123");
}

// The token is taken away after the list has loaded. The login therefore fails on the device, and
// the one recorded request is the list's.
TEST_F(LockScreenScripted, NoInstitutionTokenIsAnErrorWithoutARequest) {
    registersAnswer(R"({"data":[{"id":3,"name":"A","is_fiscal":false,"shifts":[]}]})");
    auto screen = rig.lockScreen();
    rig.auth.secure.remove("institution_token");
    rig.auth.storage.saveInstitutionToken("");
    LockRig::typePin(*screen, "1111");
    EXPECT_EQ(test::notice(), translate("auth.passcode.error"));
    EXPECT_FALSE(screen->isLoading());
    EXPECT_EQ(server.requests().size(), 1);
}

// Walks through the three endings on one screen: question refused, PIN refused, both confirmed.
// Each of them emits logoutEnded, so the spy's count grows by one per call and shows which run has
// finished.
TEST_F(LockScreenScripted, LogoutNeedsTheQuestionAndThePin) {
    registersAnswer(R"({"data":[]})");
    auto screen = rig.lockScreen();
    QSignalSpy ended(screen.get(), &LockScreenController::logoutEnded);

    rig.prompts->askAnswer = false;
    screen->logout();
    // The signal may already have come before logout() returned. QSignalSpy::wait waits for a new
    // emission, so waiting without this check would time out. The same guard stands after each
    // later call, with the count one higher.
    if (ended.isEmpty()) {
        ASSERT_TRUE(ended.wait(2000));
    }
    // A refused question ends the logout before the PIN is asked for, so no purpose has been
    // recorded.
    EXPECT_TRUE(rig.prompts->purposes.isEmpty());

    rig.prompts->askAnswer = true;
    rig.prompts->pinAnswer = false;
    screen->logout();
    if (ended.size() < 2) {
        ASSERT_TRUE(ended.wait(2000));
    }
    // One entry after two runs: the PIN was asked for in the second run only. A refused PIN leaves
    // both the route and the institution token as they were.
    EXPECT_EQ(rig.prompts->purposes, QStringList{translate("pinPidtverdzhennya.dlyaVyhodu")});
    EXPECT_EQ(rig.router().location(), "/lock");
    EXPECT_TRUE(rig.auth.storage.getInstitutionToken());

    rig.prompts->pinAnswer = true;
    screen->logout();
    if (ended.size() < 3) {
        ASSERT_TRUE(ended.wait(5000));
    }
    EXPECT_EQ(rig.router().location(), "/login");
    EXPECT_FALSE(rig.auth.storage.getInstitutionToken());
    // After a completed logout the flag stays set.
    EXPECT_TRUE(screen->isLoggingOut());
}

TEST_F(LockScreenScripted, AFailureOfAButtonsTaskIsLoggedNotLost) {
    registersAnswer(R"({"data":[]})");
    auto screen = rig.lockScreen();
    rig.prompts->askFails = true;
    // The button is the name of a method called through the meta-object system, so it has to stay
    // invokable under exactly this name. The second text is what the log must contain when its
    // task throws.
    struct Row {
        const char* button;
        const char* logged;
    };
    for (const Row& row : {Row{"logout", "LockScreen: logout failed"},
                           Row{"forceLogoutAll", "LockScreen: closing all staff shifts failed"}}) {
        SCOPED_TRACE(row.button);
        // A capture for each row, so a line logged for the first button cannot satisfy the wait
        // for the second.
        test::LogCapture log;
        ASSERT_TRUE(QMetaObject::invokeMethod(screen.get(), row.button));
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains(row.logged); }, 20000)) << log.lines().join('\n').toStdString();
        // The failed task has to be finished as well as logged: an exception that left it counted
        // as running would show here.
        EXPECT_EQ(runningDetachedTasks(), 0);
    }
}

// A PIN login answer of the cashier on register 3, taking over the open shift 55.
const QByteArray kLoginAnswer = R"({
  "staff": {"id": 2, "name": "Ivan", "surname": "Cashier", "excluding_products": [],
            "role": {"join_pos": true, "open_shift": true, "manage_ticket": true, "is_owner": false,
                     "manual_discount": true, "manual_discount_max": 10, "legalEntityKeys": true}},
  "shift": {"id": 55, "status": "OPEN", "start_time": "2024-05-01T06:00:00Z", "z_report_filed": false},
  "accessToken": "acc-2",
  "institution": {"id": 1, "title": "Kavarnia Demo", "timezone": "Europe/Kyiv", "currency": "UAH",
                  "is_in_the_institution": true, "is_takeaway": true, "is_delivery": false, "is_tables": true,
                  "work_with_kitchen": true, "pre_orders": false},
  "legalEntities": [{"id": 1, "name": "FOP Demo Owner", "tin": "1234567890", "is_active": true,
                     "is_fiscal": false, "address": "Kyiv"}],
  "deviceToken": "dev-1"
})";
// Register 3 without a shift, the default list for the servers that answer by path.
const QByteArray kOneRegister = R"({"data":[{"id":3,"name":"A","is_fiscal":false,"shifts":[]}]})";

// The back office by path: the register list, the login, then what each test adds.
void answerByPath(test::ScriptedHttpServer& server, QHash<QString, ScriptedReply> more) {
    // The defaults go in only where the test gave no entry of its own, so a test can replace the
    // list or the login by using the same key. The table is taken by value, which lets it be
    // completed here without touching the caller's.
    if (!more.contains("/cashRegisters")) more.insert("/cashRegisters", reply(200, kOneRegister));
    if (!more.contains("/auth/login-by-pin")) more.insert("/auth/login-by-pin", reply(200, kLoginAnswer));
    // The handler keeps its own copy of the table, since it is called long after this function has
    // returned.
    server.setHandler([more](const test::RecordedRequest& r) {
        // Paths are matched by their ending, and a QHash has no fixed order. No key may therefore
        // be the ending of another one, or either reply could come back for the same request.
        for (auto it = more.begin(); it != more.end(); ++it)
            if (r.path.endsWith(it.key())) return it.value();
        // A path without an entry gets 200 and an empty object, so requests a test does not care
        // about do not fail it.
        return ScriptedReply::json(200, QJsonObject{});
    });
}

// A window for the real dialogs, with the rig's container as the process's own.
struct DialogWindow {
    // The container is set and the engine gets its import path and translations before the
    // component is created, because the QML is resolved against them. The checks here are EXPECT
    // and not ASSERT, as a fatal assertion returns from the function and cannot be used in a
    // constructor.
    explicit DialogWindow(state::ProviderContainer& container) {
        setAppContainer(&container);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1280, 720);
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Quenla\nRectangle { color: Theme.background }\n",
                          QUrl(QStringLiteral("qrc:/lock_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        root->setParentItem(view.contentItem());
        root->setSize({1280, 720});
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Waits until the window is still, then removes the items before the container is unset, so
    // nothing in the scene outlives the container it works with. The window has to be declared
    // after the rig for the same reason.
    ~DialogWindow() {
        EXPECT_TRUE(test::waitStill(view));
        root.reset();
        setAppContainer(nullptr);
    }
    template <class C>
    C* open() const {
        // Searches the object tree at any depth for a controller of the given type. One that has
        // finished can still be in the tree, so it is passed over; without an unfinished one the
        // result is null, which the callers use to poll.
        for (C* c : view.contentItem()->findChildren<C*>())
            if (!c->isFinished()) return c;
        return nullptr;
    }

    QQuickView view;
    std::unique_ptr<QQuickItem> root;
};

// Follows one login through two dialogs: the PIN is accepted without a shift, opening one gets a
// 409, the conflict is answered with "close", and the close dialog ends the login at the register
// choice instead of home.
TEST(LockScreenShiftDialogs, AFiscalConflictClosedFromTheOpenShiftDialogEndsTheLogin) {
    ToastNotification::dismiss();
    test::ScriptedHttpServer server;
    LockRig rig(server.baseUrl(), test::ShiftDialogKind::real);
    rig.auth.storage.saveInstitutionToken("inst-token");
    // The register holds no shift at the back office (its login names none, its list shows none).
    QByteArray noShift = kLoginAnswer;
    // The replacement needs the exact text of the login answer, comma included. If the two drift
    // apart nothing is replaced, the login keeps shift 55 and the open-shift dialog this test
    // waits for has no cause to appear.
    noShift.replace(R"("shift": {"id": 55, "status": "OPEN", "start_time": "2024-05-01T06:00:00Z", "z_report_filed": false},)",
                    R"("shift": null,)");
    answerByPath(server, {{"/auth/login-by-pin", reply(200, noShift)},
                          {"/shifts/open", reply(409, R"({"message":"Shift already open on the tax server"})")},
                          {"/shifts/close", reply(200, R"({"data":{"shift":{"id":55,"status":"CLOSED",
                                                           "start_time":"2024-05-01T06:00:00Z"}}})")}});
    DialogWindow window(rig.container);
    // Records each route passed through, not just the last. A short stop at /home on the way to
    // the register choice would be missed by a check of the final location.
    QStringList visited;
    QObject::connect(&rig.router(), &router::Router::locationChanged, &rig.router(),
                     [&] { visited << rig.router().location(); });
    auto screen = rig.lockScreen();
    // The dialogs need an item to open in, and this screen has no QML scene of its own, so the
    // host is given before the digits start the login.
    screen->setHost(window.root.get());
    QSignalSpy ended(screen.get(), &LockScreenController::loginEnded);
    for (const char* digit : {"2", "2", "2", "2"}) screen->onNumberTap(digit);

    // A new register without a shift: the open-shift dialog is offered; the tax server already
    // has a shift.
    OpenShiftController* opening = nullptr;
    // The lambda stores the controller as it polls, so the pointer is set once the wait succeeds.
    // ASSERT keeps the test from using it when the dialog never came.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (opening = window.open<OpenShiftController>()) != nullptr; }, 20000));
    opening->setStartSum("100");
    opening->submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opening->conflictOpen(); }, 20000));
    opening->answerConflict("close");

    // The close-shift dialog follows; closing goes to the register choice.
    CloseShiftController* closing = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (closing = window.open<CloseShiftController>()) != nullptr; }, 20000));
    // The close dialog may still be loading its data when it is found; the sum is entered once
    // that has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closing->refreshing(); }, 20000));
    closing->setEndSum("250");
    closing->submit();
    if (ended.isEmpty()) {
        ASSERT_TRUE(ended.wait(10000));
    }
    // The answer to the conflict and the submitted dialog together may send one close request. A
    // count of 2 would mean the conflict answer closed the shift by itself as well.
    int closes = 0;
    for (const test::RecordedRequest& r : server.requests()) closes += r.path.endsWith("/shifts/close") ? 1 : 0;
    EXPECT_EQ(closes, 1);

    // The login went no further: no way home without the shift it was waiting for.
    (void)QTest::qWaitFor([&] { return rig.router().location() == "/cash-register-selection" && !screen->isLoading(); },
                          test::kWaitBoundMs);
    // The result of the wait is dropped on purpose: these separate checks tell which part was not
    // reached, the route or the end of loading.
    EXPECT_EQ(rig.router().location(), "/cash-register-selection");
    EXPECT_FALSE(visited.contains("/home")) << visited.join(", ").toStdString();
    EXPECT_FALSE(screen->isLoading());
    EXPECT_EQ(screen->pinLength(), 0);
    ToastNotification::dismiss();
}

// The lock screen as the root view shows it, on the rig's container, in a window of its own.
struct LockWindow {
    // Unlike the tests that build the controller themselves, here the QML LockScreen creates it.
    // The constructor returns after the register list has loaded, so a test can type or read the
    // selection straight away.
    LockWindow(state::ProviderContainer& container, QSize size) {
        setAppContainer(&container);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        QQmlComponent component(view.engine());
        component.setData(R"(
import QtQuick
import Quenla
Item {
    LayoutMirroring.enabled: I18n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Rectangle { anchors.fill: parent; color: Theme.background }
    LockScreen { anchors.fill: parent }
    ToastHost {}
}
)",
                          QUrl(QStringLiteral("qrc:/lock_window.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(view.contentItem());
        root->setSize(size);
        view.show();
        // Key events go to the item with active focus, which needs an active window; being exposed
        // is not enough here.
        view.requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller() && !controller()->isLoadingRegisters(); }, 20000));
    }
    // Same order as in the dialog window: settle, drop the items with their controller, then unset
    // the container.
    ~LockWindow() {
        EXPECT_TRUE(test::waitStill(view));
        root.reset();
        setAppContainer(nullptr);
    }
    // Null while the root or its controller does not exist yet, so the constructor can already
    // poll it.
    LockScreenController* controller() const { return root ? root->findChild<LockScreenController*>() : nullptr; }

    QQuickView view;
    std::unique_ptr<QQuickItem> root;
};

// A till with a saved institution, its lock screen shown at 1280x720 over a scripted back office.
struct LockedTill {
    // Declared in the order of dependence. Destruction runs backwards: the window goes first, then
    // the rig whose container it uses, then the server.
    test::ScriptedHttpServer server;
    std::unique_ptr<LockRig> rig;
    std::unique_ptr<LockWindow> window;
    // The paths, the token and the lock route are set before the window is made, since creating
    // the window starts the list request.
    LockedTill() {
        ToastNotification::dismiss();
        answerByPath(server, {});
        rig = std::make_unique<LockRig>(server.baseUrl());
        rig->auth.storage.saveInstitutionToken("inst-token");
        rig->router().go(paths::lock);
        window = std::make_unique<LockWindow>(rig->container, QSize{1280, 720});
    }
};

// Digits and Backspace typed on a keyboard work as the keypad's keys; the PIN they make reaches
// the login.
TEST(LockScreenKeyboard, TypedDigitsAndBackspaceReachTheLogin) {
    // The field sent is the PIN expected in the login request, which is not always the keys as
    // typed. A null focused leaves the focus where the screen puts it.
    struct Typing {
        const char* name;
        QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        const char* sent;
        const char* focused = nullptr;  // the control that holds the focus meanwhile
    };
    // Turns text into key codes by offset: '2' - '0' is 2, and Qt::Key_0 + 2 is Qt::Key_2. This
    // holds for the characters 0 to 9 alone. Number pad keys have the same codes and differ by the
    // modifier.
    const auto digits = [](const char* text, Qt::KeyboardModifiers modifiers = {}) {
        QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        for (const char* c = text; *c; ++c) keys.append({Qt::Key(Qt::Key_0 + (*c - '0')), modifiers});
        return keys;
    };
    // In the erase row the PIN goes 1, 12, 1, 13, 134, 1345. Six key presses make four digits, so
    // the login starts at the last one and not earlier.
    const QList<Typing> typings = {
        {"top row", digits("2468"), "2468"},
        {"number pad", digits("1357", Qt::KeypadModifier), "1357"},
        {"backspace erases the last digit", digits("12") + QList<std::pair<Qt::Key, Qt::KeyboardModifiers>>{{Qt::Key_Backspace, {}}} + digits("345"),
         "1345"},
        {"the register list focused", digits("9012"), "9012", "registerSelector"},
    };
    for (const Typing& typing : typings) {
        SCOPED_TRACE(typing.name);
        LockedTill till;
        test::ScriptedHttpServer& server = till.server;
        LockWindow& window = *till.window;
        LockScreenController* screen = window.controller();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(screen->selectedCashRegister());
        // Focus is moved to another control first, and the check after it proves the move. Without
        // that check the row could pass with the focus still in its usual place.
        if (typing.focused) {
            QQuickItem* focused = test::findShown(window.root.get(), QString::fromLatin1(typing.focused));
            ASSERT_TRUE(focused);
            focused->forceActiveFocus();
            ASSERT_TRUE(focused->hasActiveFocus());
        }
        QSignalSpy ended(screen, &LockScreenController::loginEnded);
        for (const auto& [key, modifiers] : typing.keys) QTest::keyClick(&window.view, key, modifiers);
        // The login may have ended while the keys were being sent, so the count is looked at
        // before waiting for a further signal.
        ASSERT_TRUE(ended.size() > 0 || ended.wait(10000));
        QStringList sent;
        for (const test::RecordedRequest& r : server.requests())
            if (r.path.endsWith("/auth/login-by-pin")) sent << r.json()["pin"].toString();
        // Comparing the whole list checks the number of logins too: a second request would fail it
        // even with the right PIN.
        EXPECT_EQ(sent, QStringList{QString::fromLatin1(typing.sent)});
        ToastNotification::dismiss();
    }
}

// Both parameters are taken by value, so they live in the coroutine's frame across the wait. The
// shared pointer keeps the place for the result alive even if the test has already returned on a
// failed assertion.
QCoro::Task<void> keepVerdict(QCoro::Task<bool> confirmation, std::shared_ptr<std::optional<bool>> verdict) {
    *verdict = co_await std::move(confirmation);
}

// Over the lock screen, the PIN confirmation takes the typed digits; the lock screen's PIN stays.
TEST(LockScreenKeyboard, TheConfirmationDialogTakesTheKeysFromTheScreenBelow) {
    LockedTill till;
    LockWindow& window = *till.window;
    LockScreenController* screen = window.controller();
    ASSERT_TRUE(screen);
    // One digit is put into the screen's PIN first. A key that slipped through the dialog later
    // would change this "7".
    QTest::keyClick(&window.view, Qt::Key_7);
    EXPECT_EQ(screen->pin(), "7");

    // Empty means not answered yet, which is different from an answer of false; the wait below
    // depends on that difference.
    auto confirmed = std::make_shared<std::optional<bool>>();
    startDetached(keepVerdict(confirmWithPin(window.root.get(), QStringLiteral("To log the till out")), confirmed),
                  QStringLiteral("PIN confirmation"));
    PinConfirmationController* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = window.view.contentItem()->findChild<PinConfirmationController*>()); }, 20000));
    // A QPointer turns null when the popup is deleted, so the later wait can accept both a popup
    // that is gone and one that is merely hidden.
    const QPointer<QObject> popup = window.view.contentItem()->findChild<QObject*>(QStringLiteral("pinConfirmationDialog"));
    ASSERT_TRUE(test::waitOpened(popup));
    // Three digits and one erase leave two in the dialog, while the screen below must still hold
    // its own.
    for (const Qt::Key key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_Backspace}) QTest::keyClick(&window.view, key);
    EXPECT_EQ(dialog->digitCount(), 2);
    EXPECT_EQ(screen->pin(), "7");
    dialog->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmed->has_value(); }, 20000));
    EXPECT_EQ(**confirmed, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup || !popup->property("visible").toBool(); }, test::kWaitBoundMs));
    // With the dialog closed the keys belong to the screen again, and the erase removes the "7"
    // typed at the start.
    QTest::keyClick(&window.view, Qt::Key_Backspace);
    EXPECT_EQ(screen->pin(), "");
}

// The body's columns on real window sizes: a landscape desk screen has the register card beside
// the keypad, however high; a square or upright one stacks them.
TEST(LockScreenLayout, TwoColumnsOnEveryLandscapeDeskScreen) {
    struct Screen {
        QSize size;
        bool twoColumns;
    };
    // Width alone does not decide: 1280x720 has two columns and 1280x1024, the same width at a
    // ratio of 1.25, is stacked. The landscape rows that expect two columns are at about 1.78.
    const Screen screens[] = {{{1920, 1080}, true}, {{1280, 720}, true}, {{1366, 768}, true}, {{2560, 1440}, true},
                              {{1280, 1024}, false}, {{1080, 1920}, false}, {{360, 640}, false}};
    ToastNotification::dismiss();
    test::ScriptedHttpServer server;
    answerByPath(server, {});
    for (const Screen& screen : screens) {
        const QString name = QStringLiteral("lock_%1x%2").arg(screen.size.width()).arg(screen.size.height());
        SCOPED_TRACE(name.toStdString());
        LockRig rig(server.baseUrl());
        rig.auth.storage.saveInstitutionToken("inst-token");
        rig.router().go(paths::lock);
        // Made after the rig in the loop body, so it is destroyed before the rig at the end of
        // each size.
        LockWindow window(rig.container, screen.size);
        QQuickItem* layout = test::findShown(window.root.get(), QStringLiteral("lockLayout"));
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->property("twoColumns").toBool(), screen.twoColumns);
        const QStringList faults = test::screenFaults(window.view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        // The layout and fault checks above do not stop the test, so the picture is saved for a
        // faulty size too.
        test::saveScreenshot(window.view, name);
    }
}

// The screen goes away while its request is under way; the answer that comes later must find
// nothing of it to touch.
TEST_F(LockScreenScripted, AScreenGoneDuringAWaitIsLeftAloneWhenTheAnswerComes) {
    // startWaiting has to return with a request still unanswered and the screen alive. It fills
    // the caller's pointer, so the test decides when the screen is destroyed.
    struct Row {
        const char* name;
        std::function<void(LockRig&, test::ScriptedHttpServer&, std::unique_ptr<LockScreenController>&)> startWaiting;
        // Logged by the service once the answer is in, just before the screen's task resumes.
        const char* answered;
    };
    const QList<Row> rows = {
        {"register list",
         [](LockRig& rig, test::ScriptedHttpServer& server, std::unique_ptr<LockScreenController>& screen) {
             // The controller is created and started by hand here, because rig.lockScreen() gives
             // back a screen whose list is already loaded and this row needs the list still on its
             // way.
             server.enqueue(reply(200, kOneRegister, 400));
             rig.router().go(paths::lock);
             screen = std::make_unique<LockScreenController>(rig.container);
             screen->start();
         },
         "AuthService: Loaded"},
        {"PIN login",
         [](LockRig& rig, test::ScriptedHttpServer& server, std::unique_ptr<LockScreenController>& screen) {
             server.enqueue(reply(200, kOneRegister));
             screen = rig.lockScreen();
             // Only the login answer is held back. The list was answered at once, so the screen
             // has a register to log in to.
             server.enqueue(reply(200, kLoginAnswer, 400));
             for (const char* digit : {"2", "2", "2", "2"}) screen->onNumberTap(digit);
         },
         "AuthService: Logged in online"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LockRig fresh(server.baseUrl());
        fresh.auth.storage.saveInstitutionToken("inst-token");
        test::LogCapture log;
        // The server is shared by the rows and keeps its records, so this row's requests are
        // counted from here.
        const qsizetype before = server.requests().size();
        std::unique_ptr<LockScreenController> screen;
        row.startWaiting(fresh, server, screen);
        // Waits until the request has reached the server, so the screen goes away during the wait
        // and not before sending. The list row still has no registers and expects 1 request; the
        // login row has loaded its list and expects 2, the list and the login.
        ASSERT_TRUE(server.waitForRequests(static_cast<int>(before) + (screen->cashRegisters().isEmpty() ? 1 : 2)));
        screen.reset();
        // Reads are recorded from here on, after the screen is gone. A task that carried on with
        // the screen's work would leave an entry in the list checked below.
        fresh.screenPrefs.watching = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(row.answered); }, 20000));
        // The log line comes before the waiting task resumes. The checks after it mean something
        // only when the detached tasks have run to their end.
        EXPECT_TRUE(QTest::qWaitFor([] { return runningDetachedTasks() == 0; }, 20000));
        EXPECT_TRUE(fresh.screenPrefs.read.isEmpty()) << fresh.screenPrefs.read.join(", ").toStdString();
        // The login was accepted by the server, yet no session may be set, because the screen that
        // asked for it no longer exists.
        EXPECT_FALSE(fresh.container.read(currentSessionProvider).state().has_value());
    }
}

}  // namespace
}  // namespace quenla
