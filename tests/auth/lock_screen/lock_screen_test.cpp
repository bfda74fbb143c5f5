#include "lock_rig.h"

#include "core/errors/exceptions.h"
#include "core/errors/poterya_dostupa.h"
#include "services/auth/oflajn_pin.h"
#include "support/scripted_http_server.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quenla {
namespace {

using test::LockRig;
using test::ScriptedReply;

ScriptedReply reply(int status, const QByteArray& json, int delayMs = 0) {
    ScriptedReply r = ScriptedReply::json(status, QJsonDocument::fromJson(json).object());
    r.delayMs = delayMs;
    return r;
}

TEST(LockScreenOutcomes, NoticeAndPinHandlingByTheKindOfError) {
    struct Case {
        std::exception_ptr error;
        LoginFailureOutcome outcome;
    };
    const QList<Case> cases = {
        {std::make_exception_ptr(UnauthorizedException("Invalid PIN")), {"auth.passcode.incorrect", {}, true}},
        {std::make_exception_ptr(DostupZakrytException(PoteryaDostupa::ozhidaet)), {"auth.dostup.waiting", {}, false}},
        {std::make_exception_ptr(TimeoutException("Receive timeout")), {"auth.passcode.timeout", {}, false}},
        {std::make_exception_ptr(NetworkException("No internet connection")), {"auth.passcode.networkError", {}, false}},
        {std::make_exception_ptr(ServerException("CASH_REGISTER_NOT_FOUND", 404)), {"lock.cashRegisterNotFound", {}, false}},
        {std::make_exception_ptr(ServerException("Internal error", 500)), {"auth.passcode.error", {}, false}},
        {std::make_exception_ptr(OflajnPinZaderzhka(30000)), {"pinPidtverdzhennya.zachekajte", {{"seconds", "30"}}, false}},
        {std::make_exception_ptr(OflajnPinZaderzhka(1500)), {"pinPidtverdzhennya.zachekajte", {{"seconds", "2"}}, false}},
        {std::make_exception_ptr(CacheException("disk full")), {"auth.passcode.error", {}, false}},
        {std::make_exception_ptr(std::runtime_error("boom")), {"auth.passcode.error", {}, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(LockScreenController::loginFailure(c.error), c.outcome) << c.outcome.key.toStdString();
}

CashRegister kassa(qint64 id, bool open) {
    CashRegister r;
    r.id = id;
    r.name = QStringLiteral("R%1").arg(id);
    if (open) r.shifts = {CashRegisterShift{100 + id}};
    return r;
}

TEST(LockScreenRegisters, OwnOpenAndInUseLabels) {
    struct Case {
        CashRegister r;
        std::optional<qint64> own;
        RegisterLabels labels;
    };
    const QList<Case> cases = {
        {kassa(1, false), std::nullopt, {false, false, false}},
        {kassa(1, true), std::nullopt, {false, true, true}},  // nothing stored: every open register is in use
        {kassa(1, true), 1, {true, true, false}},
        {kassa(1, false), 1, {true, false, false}},
        {kassa(2, true), 1, {false, true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LockScreenController::labelsOf(c.r, c.own), c.labels) << c.r.id << " own " << c.own.value_or(-1);
}

StaffShift staffShift(qint64 id, std::optional<qint64> kassaId, bool closed = false) {
    StaffShift s;
    s.id = id;
    s.cashRegisterId = kassaId;
    if (closed) {
        s.closeDate = QStringLiteral("2024-05-01");
        s.closeTime = QStringLiteral("18:00:00");
    }
    return s;
}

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
    void SetUp() override {
        ToastNotification::dismiss();
        rig.auth.storage.saveInstitutionToken("inst-token");
    }
    void TearDown() override { ToastNotification::dismiss(); }

    void registersAnswer(const QByteArray& json) { server.enqueue(reply(200, json)); }

    test::ScriptedHttpServer server;
    LockRig rig{server.baseUrl()};
};

TEST_F(LockScreenScripted, StoredRegisterSelectedAndMissingOneFallsBackToTheFirst) {
    const QByteArray list = R"({"data":[{"id":3,"name":"A","is_fiscal":false,"shifts":[]},
                                        {"id":5,"name":"B","is_fiscal":true,"shifts":[{"id":9}]}]})";
    rig.auth.storage.saveCashRegisterInfo(5, true, "B");
    registersAnswer(list);
    auto screen = rig.lockScreen();
    EXPECT_EQ(screen->selectedCashRegister()->id, 5);
    EXPECT_FALSE(screen->switchPending());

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
        LockRig fresh{server.baseUrl()};
        fresh.auth.storage.saveInstitutionToken("inst-token");
        if (c.stored) fresh.auth.storage.saveCashRegisterId(*c.stored);
        registersAnswer(c.list);
        auto screen = fresh.lockScreen();
        ASSERT_TRUE(screen->selectedCashRegister());
        EXPECT_EQ(screen->selectedCashRegister()->id, c.preselected);
    }
}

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
    QSignalSpy ended(screen.get(), &LockScreenController::loginEnded);
    for (const char* d : {"1", "2", "3", "4", "5"}) screen->onNumberTap(d);
    EXPECT_TRUE(screen->isLoading());
    screen->onBackspace();
    screen->onClear();
    EXPECT_EQ(screen->pin(), "1234");
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(test::notice(), translate("auth.passcode.incorrect"));
    EXPECT_TRUE(screen->hasError());
    // Erase works in the error state and removes the error colour.
    screen->onBackspace();
    EXPECT_FALSE(screen->hasError());
    EXPECT_EQ(screen->pin(), "123");
}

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

TEST_F(LockScreenScripted, LogoutNeedsTheQuestionAndThePin) {
    registersAnswer(R"({"data":[]})");
    auto screen = rig.lockScreen();
    QSignalSpy ended(screen.get(), &LockScreenController::logoutEnded);

    rig.prompts->askAnswer = false;
    screen->logout();
    if (ended.isEmpty()) {
        ASSERT_TRUE(ended.wait(2000));
    }
    EXPECT_TRUE(rig.prompts->purposes.isEmpty());

    rig.prompts->askAnswer = true;
    rig.prompts->pinAnswer = false;
    screen->logout();
    if (ended.size() < 2) {
        ASSERT_TRUE(ended.wait(2000));
    }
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
    EXPECT_TRUE(screen->isLoggingOut());
}

}  // namespace
}  // namespace quenla
