/*
 * Tests the opening, closing and taking over of shifts, from the input checks of the use cases to
 * the state of ShiftNotifier and the session it shares with the session holder. ShiftRig starts a
 * session by a PIN login; a test then queues server replies, calls the notifier and compares its
 * return value, its error text and the shift in the session. A server failure comes back as a
 * false or failed result with a text, not as an exception. Opening and closing write the resulting
 * shift into the session, which isShiftOpenProvider follows.
 */
#include "session_rig.h"

#include "core/errors/exceptions.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

using namespace storage_keys;
using test::SessionRig;

// The shift holder over a session that a PIN login started with `shift`.
struct ShiftRig : SessionRig {
    // By the time this body runs the holder exists already, because the notifier member asks for
    // it; its restore has ended, so it cannot overwrite the session that the login starts here.
    explicit ShiftRig(std::optional<Shift> shift = std::nullopt) {
        test::runVoid(holder().initializeSession(test::kassa(), test::institution(), std::nullopt,
                                                 test::loginAnswer(2, "acc-1", std::move(shift))));
    }
    std::optional<Shift> sessionShift() { return holder().state().valueOrNull()->shift; }

    OpenShiftUseCase open{shifts};
    CloseShiftUseCase close{shifts};
    // Comes after the use cases it is built from. holder() may be called in an initializer because
    // the SessionRig base is complete before these members are built.
    ShiftNotifier notifier{open, close, shifts, holder(), registerListOf(auth.auth)};
};

QJsonObject shiftJson(qint64 id, const QString& status, const QString& start) {
    return QJsonObject{{"id", id}, {"status", status}, {"start_time", start}, {"z_report_filed", false}};
}

TEST(ShiftUseCases, InputErrorsAreRefusedBeforeAnyRequest) {
    const LegalEntity one = test::entity(1, "FOP One", 11);
    const LegalEntity noKey = test::entity(2, "FOP Two");
    struct Case {
        double sum;
        QList<qint64> ids;
        std::optional<QList<FiscalShiftEntityData>> fiscal;
        std::optional<QString> failure;  // nothing: reaches the server
    };
    // Zero is a valid starting sum, -0.01 is not. A fiscal list takes the place of the plain ids,
    // and an empty one counts as no selection. Fiscal amounts are text: spaces and a decimal comma
    // pass, as in " 1 234,50 ", while an empty text, a negative number or an exponent is refused.
    // In the last case the entity without a cashier key is reported, although the amount of the
    // other one is bad too.
    const QList<Case> cases = {
        {0, {1}, std::nullopt, std::nullopt},
        {-0.01, {1}, std::nullopt, "Starting cash amount cannot be negative"},
        {10, {}, std::nullopt, "At least one legal entity must be selected"},
        {10, {}, QList<FiscalShiftEntityData>{}, "At least one legal entity must be selected"},
        {10, {}, QList<FiscalShiftEntityData>{{one, " 1 234,50 "}}, std::nullopt},
        {10, {}, QList<FiscalShiftEntityData>{{one, "0"}}, std::nullopt},
        {10, {}, QList<FiscalShiftEntityData>{{one, ""}}, "FISCAL_INVALID_AMOUNT:FOP One"},
        {10, {}, QList<FiscalShiftEntityData>{{one, "abc"}}, "FISCAL_INVALID_AMOUNT:FOP One"},
        {10, {}, QList<FiscalShiftEntityData>{{one, "-5"}}, "FISCAL_INVALID_AMOUNT:FOP One"},
        {10, {}, QList<FiscalShiftEntityData>{{one, "1e3"}}, "FISCAL_INVALID_AMOUNT:FOP One"},
        {10, {}, QList<FiscalShiftEntityData>{{noKey, "5"}, {one, "x"}}, "FISCAL_NO_CASHIER_KEY:FOP Two"},
    };
    for (const Case& c : cases) {
        SessionRig rig;
        // Answers whatever arrives with success, so a failure in this test can only come from the
        // checks made before sending.
        rig.server.setHandler([](const test::RecordedRequest&) {
            return test::ScriptedReply::json(201, QJsonObject{{"data", QJsonObject{{"shift", shiftJson(5, "OPEN", "t")}}}});
        });
        OpenShiftUseCase useCase(rig.shifts);
        const auto got = test::run(useCase.call(c.sum, c.ids, std::nullopt, c.fiscal));
        ASSERT_TRUE(got.value);
        if (c.failure) {
            ASSERT_FALSE(*got.value);
            EXPECT_EQ(got.value->error(), ValidationFailure(*c.failure));
            EXPECT_TRUE(rig.server.requests().isEmpty());
        } else {
            EXPECT_TRUE(*got.value) << got.value->error().toString().toStdString();
            EXPECT_EQ(rig.server.requests().size(), 1);
        }
    }
    SessionRig rig;
    const auto negative = test::run(CloseShiftUseCase(rig.shifts).call(-1));
    EXPECT_EQ(negative.value->error(), ValidationFailure("Ending cash amount cannot be negative"));
    EXPECT_TRUE(rig.server.requests().isEmpty());
}

TEST(ShiftHolder, OpenOutcomesAndTheirErrorTexts) {
    struct Case {
        const char* name;
        test::ScriptedReply reply;
        bool result;
        std::optional<QString> error;
        std::optional<qint64> sessionShiftId;
    };
    // The two 409 answers differ in their message alone: the one naming the tax server becomes the
    // bare code FISCAL_SHIFT_CONFLICT, the other keeps its text behind FISCAL_SHIFT_UNVERIFIED.
    // The 422 answer gets a general prefix instead of a code.
    const QList<Case> cases = {
        {"opened", test::ScriptedReply::json(201, QJsonObject{{"data", QJsonObject{{"shift", shiftJson(100, "OPEN", "2024-05-01T09:00:00Z")}}}}),
         true, std::nullopt, 100},
        {"fiscal conflict", test::ScriptedReply::json(409, QJsonObject{{"message", "Shift Already Open On The Tax Server"}}),
         false, "FISCAL_SHIFT_CONFLICT", std::nullopt},
        // The open may have been made: the register list, which cannot be read here, tells nothing.
        {"the answer lost, nothing read back", test::ScriptedReply::dropped(), false,
         "OUTCOME_UNKNOWN: Shift open may have been made: TimeoutException: NETWORK_ERROR: the answer was lost", std::nullopt},
        {"validation of the server", test::ScriptedReply::json(422, QJsonObject{{"message", "bad"}}), false,
         "Failed to open shift: ValidationException: VALIDATION_ERROR: bad", std::nullopt},
        {"refused", test::ScriptedReply::json(409, QJsonObject{{"message", "Not verified yet"}}), false,
         "FISCAL_SHIFT_UNVERIFIED: Not verified yet", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShiftRig rig;
        rig.server.enqueue(c.reply);
        if (c.reply.drop) rig.server.enqueue(c.reply);  // a connection error is tried once more
        QList<bool> loading;
        auto sub = rig.notifier.listen([&](const ShiftState&, const ShiftState& s) { loading << s.isLoading; });
        const auto got = test::run(rig.notifier.openShift(250, {1}));
        ASSERT_TRUE(got.value);
        EXPECT_EQ(*got.value, c.result);
        EXPECT_FALSE(rig.notifier.state().isLoading);
        EXPECT_EQ(loading.value(0), true);
        EXPECT_EQ(rig.notifier.state().error, c.error);
        // The holder's own shift, the session's shift and the provider must agree: a failed open
        // leaves no shift in any of them.
        EXPECT_EQ(rig.notifier.state().currentShift.has_value(), c.result);
        EXPECT_EQ(rig.sessionShift() ? std::optional<qint64>(rig.sessionShift()->id) : std::nullopt, c.sessionShiftId);
        EXPECT_EQ(rig.container.read(isShiftOpenProvider).state(), c.result);
    }
}

TEST(ShiftHolder, AlreadyOpenPutsTheOpenShiftIntoTheSession) {
    struct Case {
        const char* name;
        QJsonObject refusal;
        QJsonArray registers;
        qint64 expectedId;
    };
    // In the second case the refusal names no shift, so the id comes from the register list. The
    // bar's register with shift 9 stands first, but the session is on register 1, so 88 is the one
    // to take.
    const QList<Case> cases = {
        {"the answer names the shift",
         QJsonObject{{"message", "Shift already opened"}, {"shift", shiftJson(77, "OPEN", "2024-05-01T06:00:00Z")}},
         QJsonArray{}, 77},
        {"learnt from the register list", QJsonObject{{"message", "Shift already opened"}},
         QJsonArray{QJsonObject{{"id", 2}, {"name", "Bar"}, {"shifts", QJsonArray{QJsonObject{{"id", 9}}}}},
                    QJsonObject{{"id", 1}, {"name", "Main hall"}, {"shifts", QJsonArray{QJsonObject{{"id", 88}}}}}},
         88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShiftRig rig;
        // A handler picks the answer by path, because the two cases need different requests; what
        // is neither the open call nor the register list gets the sales report.
        rig.server.setHandler([&](const test::RecordedRequest& r) {
            if (r.path.endsWith("/shifts/open")) return test::ScriptedReply::json(403, c.refusal);
            if (r.path.endsWith("/cashRegisters")) return test::ScriptedReply::json(200, QJsonObject{{"data", c.registers}});
            // There is no fake clock in this test, so the opening time is set an hour before the
            // real time and falls into the period that the refresh asks for.
            const QString openedAt = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
            return test::ScriptedReply::json(200, QJsonArray{QJsonObject{{"shiftId", c.expectedId}, {"openedAt", openedAt}}});
        });
        const auto got = test::run(rig.notifier.openShift(100, {1}));
        // The call still reports false, since it opened nothing itself; the session gets the found
        // shift while the holder's own currentShift stays empty.
        EXPECT_EQ(got.value, false);
        EXPECT_EQ(rig.notifier.state().error, "SHIFT_ALREADY_OPEN");
        EXPECT_FALSE(rig.notifier.state().isLoading);
        EXPECT_FALSE(rig.notifier.state().currentShift);
        ASSERT_TRUE(rig.sessionShift());
        EXPECT_EQ(rig.sessionShift()->id, c.expectedId);
        EXPECT_TRUE(rig.container.read(isShiftOpenProvider).state());
        // A shift learnt without a start time gets it through the refresh.
        EXPECT_TRUE(rig.sessionShift()->startTime);
    }
}

TEST(ShiftHolder, CloseAlwaysLeavesTheSessionWithAClosedShift) {
    struct Case {
        const char* name;
        bool openThroughHolder;
        QJsonObject answer;
        std::optional<QString> closedStart;
    };
    const QJsonObject noShift{{"status", "ok"}};
    // Each case expects a different start time, which tells where the closed shift came from: "s"
    // from the close answer, 1 May from the open answer, 30 April from the session that the login
    // started.
    const QList<Case> cases = {
        {"answer carries the shift", false,
         QJsonObject{{"shift", QJsonObject{{"id", 50}, {"status", "CLOSED"}, {"start_time", "s"}, {"z_report_filed", true}}}},
         "s"},
        {"no shift, opened through this holder", true, noShift, "2024-05-01T09:00:00Z"},
        {"no shift, opened before a restart", false, noShift, "2024-04-30T08:00:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShiftRig rig(test::shiftOf(50, "OPEN", "2024-04-30T08:00:00Z"));
        if (c.openThroughHolder) {
            rig.server.enqueue(test::ScriptedReply::json(
                201, QJsonObject{{"data", QJsonObject{{"shift", shiftJson(50, "OPEN", "2024-05-01T09:00:00Z")}}}}));
            ASSERT_EQ(test::run(rig.notifier.openShift(1, {1})).value, true);
        }
        rig.server.enqueue(test::ScriptedReply::json(200, c.answer));
        EXPECT_EQ(test::run(rig.notifier.closeShift(true, std::nullopt, 900)).value, true);
        // last() passes over the open request of the second case. The missing comment is sent as
        // an empty text.
        EXPECT_EQ(rig.server.requests().last().json().toObject(),
                  (QJsonObject{{"amount", 900}, {"closeStaffShift", true}, {"comment", ""}}));
        EXPECT_FALSE(rig.notifier.state().currentShift);
        EXPECT_FALSE(rig.notifier.state().error);
        ASSERT_TRUE(rig.sessionShift());
        EXPECT_EQ(rig.sessionShift()->id, 50);
        // An answer without a shift still has to close the one already known, or the till would go
        // on showing it as open.
        EXPECT_EQ(rig.sessionShift()->effectiveStatus(), "CLOSED");
        EXPECT_EQ(rig.sessionShift()->startTime, c.closedStart);
        EXPECT_FALSE(rig.container.read(isShiftOpenProvider).state());
    }

    // A refused close is the exception: it returns false, puts a code and the server's message
    // into the error and leaves the session's shift open.
    ShiftRig refused(test::shiftOf(50));
    refused.server.enqueue(test::ScriptedReply::json(403, QJsonObject{{"message", "Shift Not Opened"}}));
    EXPECT_EQ(test::run(refused.notifier.closeShift(false, "c", 1)).value, false);
    EXPECT_EQ(refused.notifier.state().error, "SHIFT_NOT_OPEN: Shift Not Opened");
    EXPECT_TRUE(refused.sessionShift()->isOpen());
}

TEST(ShiftHolder, ReuseTakesOverTheTaxServersShift) {
    ShiftRig rig;
    rig.server.enqueue(test::ScriptedReply::json(200, shiftJson(61, "OPEN", "2024-05-01T07:00:00Z")));
    EXPECT_EQ(test::run(rig.notifier.reuseFiscalShift("from tax", 100)).value, true);
    EXPECT_EQ(rig.server.requests().last().json().toObject(), (QJsonObject{{"amount", 100}, {"comment", "from tax"}}));
    EXPECT_EQ(rig.notifier.state().currentShift->id, 61);
    EXPECT_EQ(rig.sessionShift()->id, 61);

    rig.server.enqueue(test::ScriptedReply::json(409, QJsonObject{{"message", "Fiscal shift is not open on the tax server"}}));
    EXPECT_EQ(test::run(rig.notifier.reuseFiscalShift(std::nullopt, 100)).value, false);
    EXPECT_EQ(rig.notifier.state().error,
              "Failed to reuse fiscal shift: ServerException: SHIFT_CONFLICT: Fiscal shift is not open on the tax server "
              "(Status: 409)");
    EXPECT_EQ(rig.notifier.state().currentShift->id, 61);  // kept on failure
}

TEST(ShiftHolder, PendingFiscalCheckAndSync) {
    struct Case {
        test::ScriptedReply reply;
        int returned;
        bool failed;
        bool noNetwork;
        int pending;  // after the check
    };
    // A check that fails returns 0, but that is not a count: the state keeps 2 and sets
    // fiscalCheckFailed instead. A lost connection and a 503 count as offline, 500 and 400 do not.
    const QList<Case> cases = {
        {test::ScriptedReply::json(200, QJsonObject{{"hasPending", true}, {"count", 2}}), 2, false, false, 2},
        {test::ScriptedReply::json(503, QJsonObject{}), 0, true, true, 2},
        {test::ScriptedReply::json(500, QJsonObject{}), 0, true, false, 2},
        {test::ScriptedReply::dropped(), 0, true, true, 2},
        {test::ScriptedReply::json(400, QJsonObject{}), 0, true, false, 2},
    };
    // One rig serves the whole table, because the later cases rely on the 2 pending shifts that
    // the first one reported.
    ShiftRig rig;
    for (const Case& c : cases) {
        rig.server.enqueue(c.reply);
        const qsizetype before = rig.server.requests().size();
        EXPECT_EQ(test::run(rig.notifier.checkPendingFiscalShifts()).value, c.returned);
        EXPECT_EQ(rig.server.requests().size(), before + 1);  // a POST, not repeated after a lost connection
        const ShiftState& s = rig.notifier.state();
        EXPECT_EQ(s.fiscalCheckFailed, c.failed);
        EXPECT_EQ(s.fiscalCheckOffline, c.noNetwork);
        EXPECT_EQ(s.pendingFiscalCount, c.pending);
        EXPECT_TRUE(s.hasPendingFiscalShifts);  // a failed check keeps the last known values
    }

    // One shift failed and success is false, yet pendingCount 0 clears the pending flag: the state
    // follows the server's count, not the success flag. The failure mark left by the last check is
    // cleared as well.
    rig.server.enqueue(test::ScriptedReply::json(200, QJsonObject{{"success", false}, {"synced", 1}, {"failed", 1}, {"pendingCount", 0}, {"message", "partly"}}));
    const auto synced = test::run(rig.notifier.syncPendingFiscalShifts());
    EXPECT_EQ(synced.value, (FiscalSyncOutcome{1, "partly", false, 1}));
    EXPECT_FALSE(rig.notifier.state().hasPendingFiscalShifts);
    EXPECT_EQ(rig.notifier.state().pendingFiscalCount, 0);
    EXPECT_FALSE(rig.notifier.state().fiscalCheckFailed);
    EXPECT_FALSE(rig.notifier.state().isSyncingFiscal);

    // A 500 may hide the sync made: sent once more (its repeat tells), answered 500 again.
    rig.server.enqueue(test::ScriptedReply::json(500, QJsonObject{}));
    rig.server.enqueue(test::ScriptedReply::json(500, QJsonObject{}));
    const auto failed = test::run(rig.notifier.syncPendingFiscalShifts());
    const QString unknown = "OutcomeUnknownException: Pending fiscal shifts sync may have been made: ServerException: "
                            "SERVER_ERROR_500 (Status: 500)";
    // After an unknown outcome the counts are 0 and the message carries the reason; the state gets
    // the same reason under its own prefix.
    EXPECT_EQ(failed.value, (FiscalSyncOutcome{0, "Failed to sync: " + unknown, false, 0}));
    EXPECT_EQ(rig.notifier.state().error, "Failed to sync fiscal shifts: " + unknown);
    // The text is compared whole, labels and order included. The pending values are still those of
    // the sync before, since the failed one did not change them.
    EXPECT_EQ(rig.notifier.state().toString(),
              "ShiftState(isLoading: false, isSyncingFiscal: false, hasPendingFiscalShifts: false, pendingFiscalCount: 0, "
              "fiscalCheckFailed: false, fiscalCheckBezSeti: false, currentShift: null, error: Failed to sync fiscal "
              "shifts: " + unknown + ")");
}

}  // namespace
}  // namespace quenla
