/*
 * Drives the open shift, close shift and staff shifts dialogs in a real window, from the login to
 * the request that reaches the server and the answer the dialog gives its caller. A test logs in,
 * scripts replies by path, starts the dialog inside Running, acts on its controller or on drawn
 * items, and then checks requests, toast, session and result. CloseCase bundles these steps for
 * closing a shift. Replies and fakes are set before the step that reads them, and a dialog still
 * open at the end is cancelled and waited for, so that its task ends while the rig is alive.
 */
#include "dialog_rig.h"
#include "order/ticket_store/ticket_store_rig.h"

#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/long_lists.h"
#include "support/screen_checks.h"

#include <QJsonArray>
#include <QPointer>
#include <QSignalSpy>

namespace quenla {
namespace {

using test::DialogRig;
using test::Running;
using test::ScriptedReply;

// The keys are in the back office's snake case. The status reads OPEN even where this object
// serves as the reply to a close, so those tests rest on the reply being a success and not on the
// status inside it.
QJsonObject shiftJson(qint64 id, bool zFiled = false) {
    return {{"id", id}, {"status", "OPEN"}, {"start_time", "2024-05-01T06:00:00Z"}, {"z_report_filed", zFiled}};
}

// A successful opening: 201 with the shift under data. The id can be varied to tell one answer
// from another.
ScriptedReply opened(qint64 id = 100) {
    return ScriptedReply::json(201, QJsonObject{{"data", QJsonObject{{"shift", shiftJson(id)}}}});
}

// With a key the cashier's id is ten times the entity's own, so entity 2 gets 20. Key and activity
// are set apart because an inactive entity may hold a key, which must not bring it back into the
// dialogs.
LegalEntity entity(qint64 id, const QString& name, bool key, bool active = true) {
    LegalEntity e = test::entity(id, name, key ? std::optional<qint64>(id * 10) : std::nullopt);
    e.active = active;
    return e;
}

// The session's shift has id 55 throughout, and scripted report rows and register lists refer to
// it by that number. zFiled decides whether closing on a fiscal register first asks about the Z
// report.
Shift openShift(bool zFiled = false) {
    Shift s = test::shiftOf(55, QStringLiteral("OPEN"), QStringLiteral("2024-05-01T06:00:00Z"));
    s.zReportFiled = zFiled;
    return s;
}

// The back office: replies by path, anything else answered with an empty object.
void answer(DialogRig& rig, QHash<QString, ScriptedReply> replies) {
    // Replaces the whole handler, so a second call drops the replies of the first. The map is
    // copied into the handler and outlives this call.
    rig.server.setHandler([replies](const test::RecordedRequest& r) {
        // A QHash has no fixed order, so no key may be the ending of another. /staffShifts and
        // /staffShifts/close can stand together, because a path ending in the second does not end
        // in the first.
        for (auto it = replies.begin(); it != replies.end(); ++it)
            if (r.path.endsWith(it.key())) return it.value();
        return ScriptedReply::json(200, QJsonObject{});
    });
}

// On a fiscal register each active entity has its own deposit. The request carries both the sum,
// 100 + 50.5 = 150.5, and the single amounts with their entity ids; a decimal comma is accepted
// and the comment is trimmed.
TEST(OpenShiftDialog, FiscalDepositsAreSummedAndSentPerEntity) {
    DialogRig rig;
    // The third entity has a key but is inactive, so it gets no card, takes no deposit and is
    // absent from the request.
    rig.login(true, QList<LegalEntity>{entity(1, QStringLiteral("ФОП ПЕТРЕНКО  ІВАН"), true), entity(2, "TOV KAVA", true),
                                      entity(3, "Old", true, false)});
    answer(rig, {{"/shifts/open", opened()}});
    Running<std::optional<bool>> dialog(showOpenShift(rig.root.get()));
    auto* c = rig.controller<OpenShiftController>();
    ASSERT_TRUE(c);
    // The deposits take the place of the single start sum, which belongs to a register that is not
    // fiscal.
    EXPECT_FALSE(c->showStartSum());
    ASSERT_EQ(c->entities().size(), 2);  // the inactive one has no card
    EXPECT_EQ(c->entities()[0].toMap()["name"].toString(), QStringLiteral("Фоп Петренко  Іван"));
    rig.shot("open_shift_fiscal");
    c->setAmount(1, "100");
    c->setAmount(2, "50,5");
    c->setComment("  morning  ");
    c->submit();
    ASSERT_TRUE(dialog.wait());
    EXPECT_EQ(dialog.got->value, std::optional<std::optional<bool>>(true));
    const auto sent = rig.requestsTo("/shifts/open");
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = sent[0].json().toObject();
    EXPECT_DOUBLE_EQ(body["amount"].toDouble(), 150.5);
    EXPECT_EQ(body["comment"].toString(), "morning");
    EXPECT_EQ(test::compact(body["legalEntitiesData"]), R"([{"amount":100,"legal_entity_id":1},{"amount":50.5,"legal_entity_id":2}])");
    // Success has effects beyond the dialog: the session now counts its shift as open, and the
    // till moves to tab 1.
    EXPECT_TRUE(rig.container.read(shiftOpenProvider).state());
    EXPECT_EQ(rig.container.read(currentTabProvider).state(), 1);
    EXPECT_EQ(DialogRig::toast(), translate("shift.openedSuccessfully"));
}

// A register that is not fiscal still names legal entities in its request. Without a list, or with
// an empty one, the id sent is 1. With a list, the active entities are sent, and only if none is
// active are the inactive ones named, as in [4,6].
TEST(OpenShiftDialog, OrdinaryRegisterSendsTheStartSumWithItsEntityIds) {
    struct Case {
        const char* name;
        std::optional<QList<LegalEntity>> entities;
        QByteArray ids;
    };
    const QList<Case> cases = {
        {"no list", std::nullopt, "[1]"},
        {"empty list", QList<LegalEntity>{}, "[1]"},
        {"all inactive", QList<LegalEntity>{entity(4, "A", false, false), entity(6, "B", true, false)}, "[4,6]"},
        {"active ones only", QList<LegalEntity>{entity(4, "A", false, false), entity(6, "B", true, true)}, "[6]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        rig.login(false, c.entities);
        answer(rig, {{"/shifts/open", opened()}});
        Running<std::optional<bool>> dialog(showOpenShift(rig.root.get()));
        auto* controller = rig.controller<OpenShiftController>();
        ASSERT_TRUE(controller);
        EXPECT_TRUE(controller->showStartSum());
        // Nothing is typed, so this also checks that the untouched field passes the amount rule
        // and is sent as 0.
        controller->submit();  // "0" as it starts
        ASSERT_TRUE(dialog.wait());
        const auto sent = rig.requestsTo("/shifts/open");
        ASSERT_EQ(sent.size(), 1);
        // Builds the ids as text: for 4 and 6 the loop leaves "[4,6,", chop() takes off the last
        // comma and the bracket is added in the comparison. If no entity was sent, chop() removes
        // the opening bracket instead and the text matches no expected value.
        QByteArray ids = "[";
        for (const QJsonValue& v : sent[0].json()["legalEntitiesData"].toArray())
            ids += QByteArray::number(v["legal_entity_id"].toInteger()) + ",";
        ids.chop(1);
        EXPECT_EQ(ids + "]", c.ids);
        EXPECT_EQ(sent[0].json()["amount"].toDouble(), 0);
    }
}

// The start offered is the cash counted at the register's last close, while the cashier has
// typed nothing; without a count (none closed, no answer) it stays 0.
TEST(OpenShiftDialog, TheStartOffersTheCashCountedAtTheLastClose) {
    // Shifts of the last days: `closedHoursAgo` none for one still open.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Times are counted back from the present, so the rows stay within the last days whenever the
    // test runs.
    const auto at = [&now](int hoursAgo) { return now.addSecs(-3600 * hoursAgo).toString(Qt::ISODate); };
    // A shift is opened eight hours before it closes. One without a close counts from one hour
    // ago, so it was opened nine hours ago.
    const auto row = [&](qint64 id, std::optional<int> closedHoursAgo, double counted, qint64 registerId = 1) {
        QJsonObject r{{"shift_id", id}, {"cash_register_id", registerId}, {"opened_at", at(closedHoursAgo.value_or(1) + 8)},
                      {"start_sum", 100}, {"end_sum", counted}};
        // An open shift has no closed_at key at all, and its end sum of 0 must not be taken for a
        // count.
        if (closedHoursAgo) r["closed_at"] = at(*closedHoursAgo);
        return r;
    };
    // In the first row four shifts compete. Shift 53 closed 30 hours ago with 300, shift 54 closed
    // 12 hours ago with 725, shift 55 is still open, and shift 56 closed latest but on register 2.
    // The offer is therefore 725.00.
    const struct Row {
        const char* name;
        ScriptedReply sales;
        QStringList typedFirst;  // what the cashier types while the report is read, in turn
        QString offered;
    } rows[] = {
        {"the shift closed last", ScriptedReply::json(200, QJsonArray{row(53, 30, 300), row(54, 12, 725), row(55, std::nullopt, 0),
                                                                      row(56, 2, 999, 2)}),
         {}, "725.00"},
        {"typed before the answer", ScriptedReply::json(200, QJsonArray{row(54, 12, 725)}), {"100"}, "100"},
        // An empty drawer counted: the field cleared and 0 typed is the cashier's, never replaced.
        {"0 typed before the answer", ScriptedReply::json(200, QJsonArray{row(54, 12, 725)}), {"", "0"}, "0"},
        {"none closed", ScriptedReply::json(200, QJsonArray{row(55, std::nullopt, 0)}), {}, "0"},
        {"no answer", ScriptedReply::json(503, QJsonObject{{"message", "down"}}), {}, "0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DialogRig rig;
        rig.login(false, QList<LegalEntity>{});
        bool asked = false;
        // Typing from inside the handler places the input after the request was sent and before
        // its answer is back, which is the moment when a late answer could overwrite what the
        // cashier entered. The controller is looked up on each call and may not be there.
        rig.server.setHandler([&](const test::RecordedRequest& request) {
            if (!request.path.endsWith("/reports/sales-report")) return ScriptedReply::json(200, QJsonObject{});
            // The cashier types while the report is read.
            if (auto* c = rig.controller<OpenShiftController>())
                for (const QString& typed : r.typedFirst) c->setStartSum(typed);
            asked = true;
            return r.sales;
        });
        Running<std::optional<bool>> dialog(showOpenShift(rig.root.get()));
        auto* c = rig.controller<OpenShiftController>();
        ASSERT_TRUE(c);
        // The signal is expected even when there is nothing to offer or the server answers 503,
        // since the wait below hangs on it in each row. The spy is attached before the test turns
        // the event loop again, so the answer cannot slip past it.
        QSignalSpy read(c, &OpenShiftController::lastCountRead);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !read.isEmpty(); }, 20000));
        EXPECT_TRUE(asked);
        EXPECT_EQ(c->startSum(), r.offered);
        // Where nothing was typed, the drawn field is compared too: the controller's value alone
        // would not show that the field follows a change it did not make itself.
        if (r.typedFirst.isEmpty()) {
            QQuickItem* field = rig.item(QStringLiteral("startSumInput"));
            ASSERT_TRUE(field);
            EXPECT_EQ(field->property("text").toString(), r.offered);
        }
        if (r.offered == "725.00") rig.shot("open_shift_last_count");
        c->cancel();
        ASSERT_TRUE(dialog.wait());
    }
}

// A refusal takes one of two forms: fiscal obstacles are told in a toast, amount errors beside the
// field. In each case the request must not be sent, and the dialog stays until it is cancelled.
TEST(OpenShiftDialog, RefusalsBeforeAnyRequest) {
    struct Case {
        const char* name;
        bool fiscal;
        std::optional<QList<LegalEntity>> entities;
        QString startSum;
        QString toast;       // empty: a field message instead
        QString fieldError;  // of the start sum
    };
    // An unset list and an empty one lead to different messages, unknown entities against a
    // missing cashier key. One entity with a key does not make up for another without.
    const QList<Case> cases = {
        {"fiscal without a list", true, std::nullopt, "0", translate("shift.fiscal.entitiesUnknown"), ""},
        {"fiscal with an empty list", true, QList<LegalEntity>{}, "0",
         translate("shift.fiscal.noCashierKey", {{"name", "Ivan Cashier"}}), ""},
        {"an entity without a key", true, QList<LegalEntity>{entity(1, "A", true), entity(2, "B", false)}, "0",
         translate("shift.fiscal.noCashierKey", {{"name", "Ivan Cashier"}}), ""},
        {"empty start sum", false, std::nullopt, "", "", "common.required"},
        {"negative start sum", false, std::nullopt, "-5", "", "shift.amountCannotBeNegative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        rig.login(c.fiscal, c.entities);
        answer(rig, {{"/shifts/open", opened()}});
        Running<std::optional<bool>> dialog(showOpenShift(rig.root.get()));
        auto* controller = rig.controller<OpenShiftController>();
        ASSERT_TRUE(controller);
        controller->setStartSum(c.startSum);
        controller->submit();
        // Refused before any request: the toast, or the field's message at once.
        (void)QTest::qWaitFor([&] { return DialogRig::toast() == c.toast; }, test::kWaitBoundMs);
        // The wait before this ignores its result, so that a mismatch is reported here with both
        // texts. In the field rows the expected toast is empty, and the rig has dismissed any
        // older one.
        EXPECT_EQ(DialogRig::toast(), c.toast);
        EXPECT_EQ(controller->fieldErrors().value("startSum").toString(), c.fieldError);
        EXPECT_TRUE(rig.requestsTo("/shifts/open").isEmpty());
        if (!c.fieldError.isEmpty()) {
            // The message goes as soon as the amount is valid, not at the next attempt.
            controller->setStartSum("100");
            EXPECT_FALSE(controller->fieldErrors().contains("startSum"));
        }
        // The name is a plain C string, so it is turned into a std::string to compare the text and
        // not the pointers.
        if (std::string(c.name) == "an entity without a key") rig.shot("open_shift_fiscal_missing_key");
        controller->cancel();
        ASSERT_TRUE(dialog.wait());
        EXPECT_EQ(dialog.got->value, std::optional<std::optional<bool>>(false));
    }
}

// The right to open a shift is taken away at login. The dialog still opens, but with its refusal
// in place of the form.
TEST(OpenShiftDialog, WithoutTheRightOnlyTheRefusalShows) {
    DialogRig rig;
    rig.login(false, std::nullopt, std::nullopt, false);
    Running<std::optional<bool>> dialog(showOpenShift(rig.root.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("openShiftNotAllowedClose") != nullptr; }, test::kWaitBoundMs));
    // The click further down is aimed at coordinates in the window, so the button must have
    // stopped moving before its place is read.
    ASSERT_TRUE(test::waitStill(rig.view));
    EXPECT_FALSE(rig.item("openShiftSubmit"));
    EXPECT_FALSE(rig.item("startSum"));
    rig.shot("open_shift_not_allowed");
    QQuickItem* close = rig.item("openShiftNotAllowedClose");
    ASSERT_TRUE(close);
    // A real mouse click at the middle of the button, mapped to the scene, so it also fails if
    // something lies over the button or its handler is not connected.
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    ASSERT_TRUE(dialog.wait());
    EXPECT_EQ(dialog.got->value, std::optional<std::optional<bool>>(false));
    EXPECT_TRUE(rig.server.requests().isEmpty() || rig.requestsTo("/shifts/open").isEmpty());
}

// The register list naming the rig's register with these open shifts.
ScriptedReply hallWith(const QJsonArray& shifts) {
    // An empty array describes a register without an open shift. That is a clear answer, unlike a
    // list that could not be read.
    return ScriptedReply::json(200, QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}, {"name", "Main hall"},
                                                                                 {"is_fiscal", false}, {"shifts", shifts}}}}});
}

// Shows which answers end the dialog and which leave it open for another attempt. Ending with true
// means that a shift is open, not that this request opened it: a refusal that names the open shift
// is enough.
TEST(OpenShiftDialog, AnswersOfTheBackOffice) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::optional<bool> answer;  // nothing: the dialog stays
        QString toast;
    };
    // The presence of the shift object separates the first two rows, whose status and message are
    // the same. Without it the till has no shift to take over, so the dialog stays with its error.
    const QList<Case> cases = {
        {"already open", ScriptedReply::json(403, QJsonObject{{"message", "Shift already opened"}, {"shift", shiftJson(7)}}), true,
         translate("shift.alreadyOpenNotYours")},
        // Refused as open already, and the shift named nowhere: the refusal is said.
        {"already open, no shift named", ScriptedReply::json(403, QJsonObject{{"message", "Shift already opened"}}), std::nullopt,
         translate("shift.errors.openRefusedNoShift")},
        // A 500 may hide the open made: the register list shows none, so it goes once more.
        {"server error", ScriptedReply::json(500, QJsonObject{{"message", "boom"}}), std::nullopt,
         translate("shift.errors.serverError")},
        {"not verified", ScriptedReply::json(409, QJsonObject{{"message", "Not verified yet"}}), std::nullopt,
         translate("shift.errors.fiscalUnverified")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        rig.login(false, std::nullopt);
        answer(rig, {{"/shifts/open", c.reply}, {"/cashRegisters", hallWith({})}});
        Running<std::optional<bool>> dialog(showOpenShift(rig.root.get()));
        auto* controller = rig.controller<OpenShiftController>();
        ASSERT_TRUE(controller);
        controller->setStartSum("12");
        QSignalSpy ended(controller, &OpenShiftController::attemptEnded);
        controller->submit();
        // QSignalSpy::wait() looks only for a new emission. If the attempt ended inside submit(),
        // wait() runs into its limit and returns false, and the count then shows that the signal
        // had already come.
        ASSERT_TRUE(ended.wait(5000) || ended.size() == 1);
        EXPECT_EQ(DialogRig::toast(), c.toast);
        if (c.answer) {
            ASSERT_TRUE(dialog.wait());
            EXPECT_EQ(dialog.got->value, std::optional<std::optional<bool>>(c.answer));
            EXPECT_TRUE(rig.container.read(shiftOpenProvider).state());
        } else {
            // After a failure the form must be usable again: no longer loading, with the typed 12
            // still in place.
            EXPECT_FALSE(*dialog.done);
            EXPECT_FALSE(controller->loading());
            EXPECT_EQ(controller->startSum(), "12");
            controller->cancel();
            ASSERT_TRUE(dialog.wait());
        }
    }
}

TEST(OpenShiftDialog, FiscalConflictCancelReuseOrClose) {
    // The status alone does not make a conflict. A 409 with other wording is told as not verified,
    // so the choice between cancel, reuse and close hangs on this message.
    const ScriptedReply conflict = ScriptedReply::json(409, QJsonObject{{"message", "Shift already open on the tax server"}});
    {
        DialogRig rig;
        rig.login(true, QList<LegalEntity>{entity(1, "A", true), entity(2, "B", true)});
        answer(rig, {{"/shifts/open", conflict}, {"/shifts/reuse-fiscal", opened(300)}});
        Running<std::optional<bool>> dialog(showOpenShift(rig.root.get()));
        auto* controller = rig.controller<OpenShiftController>();
        ASSERT_TRUE(controller);
        controller->setAmount(1, "10");
        controller->setAmount(2, "5.25");
        controller->submit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->conflictOpen(); }, 20000));
        rig.shot("open_shift_fiscal_conflict");
        // Cancelling answers only the question. The opening dialog stays, and its deposits are
        // kept for the next attempt.
        controller->answerConflict("cancel");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->conflictOpen(); }, 20000));
        EXPECT_FALSE(controller->loading());
        EXPECT_EQ(controller->amount(2), "5.25");
        EXPECT_FALSE(*dialog.done);

        // The same reply is still scripted, so the second attempt runs into the conflict again and
        // can be answered in another way.
        controller->submit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->conflictOpen(); }, 20000));
        controller->answerConflict("reuse");
        ASSERT_TRUE(dialog.wait());
        EXPECT_EQ(dialog.got->value, std::optional<std::optional<bool>>(true));
        const auto reuse = rig.requestsTo("/shifts/reuse-fiscal");
        ASSERT_EQ(reuse.size(), 1);
        // Reuse goes to its own path and takes along the deposits typed before the conflict, 10 +
        // 5.25 = 15.25.
        EXPECT_DOUBLE_EQ(reuse[0].json()["amount"].toDouble(), 15.25);
        EXPECT_EQ(DialogRig::toast(), translate("shift.fiscalConflictDialog.reuseSuccess"));
    }
    {
        DialogRig rig;
        // The session already holds shift 55, so the closing dialog that follows has a shift to
        // work on.
        rig.login(false, std::nullopt, openShift());
        answer(rig, {{"/shifts/open", conflict}});
        Running<std::optional<bool>> dialog(showOpenShift(rig.root.get()));
        auto* controller = rig.controller<OpenShiftController>();
        ASSERT_TRUE(controller);
        controller->submit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->conflictOpen(); }, 20000));
        controller->answerConflict("close");
        // The close-shift dialog follows; the open-shift dialog's answer waits for it.
        CloseShiftController* close = nullptr;
        // Found by its type, while the opening dialog is still waiting. Cancelling it lets the
        // opening dialog end too, with false, because no shift was opened.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (close = rig.controller<CloseShiftController>()) != nullptr; }, 20000));
        EXPECT_FALSE(*dialog.done);
        close->cancel();
        ASSERT_TRUE(dialog.wait());
        EXPECT_EQ(dialog.got->value, std::optional<std::optional<bool>>(false));
    }
}

// --- Close shift ---

struct CloseCase {
    // Declared first and therefore destroyed last: the dialog's Running goes while the window, the
    // server and the fakes are still there.
    DialogRig rig;
    std::unique_ptr<Running<std::optional<bool>>> dialog;
    CloseShiftController* controller = nullptr;

    CloseCase(bool fiscal, std::optional<QList<LegalEntity>> entities, std::optional<Shift> shift, bool dark = false,
              TicketNotifier* ticketStore = nullptr, QSize size = {1280, 720})
        : rig(size, dark, ticketStore) {
        rig.login(fiscal, std::move(entities), std::move(shift));
        // Default replies for a close that works. The report row carries shift 55, the session's
        // own, so a Z report can be built from it; tests that need another outcome call answer()
        // again.
        answer(rig, {{"/shifts/close", ScriptedReply::json(200, QJsonObject{{"data", QJsonObject{{"shift", shiftJson(55)}}}})},
                     {"/reports/sales-report",
                      ScriptedReply::json(200, QJsonArray{QJsonObject{{"shiftId", 55}, {"openedAt", "2024-05-01T06:00:00Z"}}})}});
    }
    // Separate from the constructor, so that tests can set tickets, pending sales and failures
    // first. The ASSERT macros leave only this function on failure, and a caller that must stop as
    // well checks HasFatalFailure().
    void show(bool navigate = true) {
        dialog = std::make_unique<Running<std::optional<bool>>>(showCloseShift(rig.root.get(), navigate));
        controller = rig.controller<CloseShiftController>();
        ASSERT_TRUE(controller);
        // The dialog loads the tickets and the pending count as it opens. What it says about
        // blocking is read only after both have ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->refreshing(); }, 20000));
    }
    void submit(const QString& endSum = "250") {
        controller->setEndSum(endSum);
        // The spy is attached before submit(), since an attempt can end within that call.
        QSignalSpy ended(controller, &CloseShiftController::attemptEnded);
        controller->submit();
        // An attempt under way shows by its flag until it ends; one refused at the tap never starts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty() || !controller->closing(); }, test::kWaitBoundMs));
    }
};

// Looks at what the dialog says once opened, before any attempt to close. An unpaid ticket, a list
// still loading, a waiting sale or an active fiscal entity without a key holds the close back.
TEST(CloseShiftDialog, BlockingChecks) {
    struct Case {
        const char* name;
        bool fiscal;
        std::optional<QList<LegalEntity>> entities;
        QList<TicketBrief> tickets;
        bool loading;
        int pending;
        bool blocked;
    };
    const QList<LegalEntity> withKeys = {entity(1, "A", true)};
    // Missing entity data does not block here: fiscal with no list, or with no active entity,
    // leaves the dialog unblocked. The missing list is refused later, at the close itself, which
    // ChecksAtTheCloseStopBeforeTheRequest covers.
    const QList<Case> cases = {
        {"nothing open", false, std::nullopt, {{"1", "COMPLETED"}, {"2", "PAID"}, {"3", "CANCELED"}}, false, 0, false},
        {"a draft", false, std::nullopt, {{"1", "DRAFT"}}, false, 0, true},
        {"list loading", false, std::nullopt, {}, true, 0, true},
        {"one pending", false, std::nullopt, {}, false, 1, true},
        {"fiscal, a key missing", true, QList<LegalEntity>{entity(1, "A", true), entity(2, "B", false)}, {}, false, 0, true},
        {"fiscal, no active entity", true, QList<LegalEntity>{entity(1, "A", false, false)}, {}, false, 0, false},
        {"fiscal, no list", true, std::nullopt, {}, false, 0, false},
        {"fiscal with keys", true, withKeys, {}, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseCase t(c.fiscal, c.entities, openShift(true));
        // The fake's load does not touch the state, so the tickets and the loading flag put here
        // are still there when show() returns.
        t.rig.tickets->set(c.tickets, c.loading);
        t.rig.sync->set(c.pending);
        t.show();
        EXPECT_EQ(t.controller->blocked(), c.blocked);
        // One opening costs exactly one load of the tickets and one refresh of the queue.
        EXPECT_EQ(t.rig.tickets->loads, 1);
        EXPECT_EQ(t.rig.sync->refreshes, 1);
        if (std::string(c.name) == "a draft") t.rig.shot("close_shift_open_tickets");
        if (std::string(c.name) == "one pending") t.rig.shot("close_shift_pending");
        t.controller->cancel();
        ASSERT_TRUE(t.dialog->wait());
        EXPECT_EQ(t.dialog->got->value, std::optional<std::optional<bool>>(false));
    }
}

// A shift left with 2 000 open tickets names them as it names two: only the buttons in sight are
// made, in a grid of a few lines that scrolls to the last, on a till and on a phone.
TEST(CloseShiftDialog, ThousandsOfOpenTicketsMakeOnlyTheButtonsInSight) {
    constexpr int kTickets = 2000;
    QList<TicketBrief> open;
    // The numbers run from QR-0 to QR-1999, so the last label shows whether the end of the list
    // was really reached.
    for (int i = 0; i < kTickets; ++i) open << TicketBrief(QString::number(i), QStringLiteral("DRAFT"), QStringLiteral("QR-%1").arg(i));
    for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
        SCOPED_TRACE(size.width());
        CloseCase t(false, std::nullopt, openShift(true), false, nullptr, size);
        t.rig.tickets->set(open);
        t.show();
        // The count comes from the ticket list and not from the drawn buttons, of which only a few
        // exist.
        EXPECT_EQ(t.controller->openTickets(), kTickets);
        QQuickItem* list = t.rig.item(QStringLiteral("openTicketList"));
        ASSERT_TRUE(list);
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::madeUnder(list, QStringLiteral("openTicketButton")) > 0; }, 20000));
        // Fewer than 100 buttons for 2000 tickets shows that the list makes only those near its
        // visible part. The earlier wait for at least one button keeps this from passing on a list
        // that is still empty.
        EXPECT_LT(test::madeUnder(list, QStringLiteral("openTicketButton")), 100);
        EXPECT_TRUE(test::reachedAtTheEnd(list, list, translate("ticketPanel.ticketNumber", {{"number", QString::number(kTickets - 1).prepend("QR-")}})));
        // Checked again at the end of the list: the buttons passed on the way there must have been
        // let go and not piled up.
        EXPECT_LT(test::madeUnder(list, QStringLiteral("openTicketButton")), 100);
        EXPECT_TRUE(test::waitStill(t.rig.view));
        EXPECT_EQ(test::screenFaults(t.rig.view).join(u'\n').toStdString(), "");
        t.rig.shot(QStringLiteral("close_shift_open_tickets_2000_%1").arg(size.width()));
        t.controller->cancel();
        ASSERT_TRUE(t.dialog->wait());
    }
}

// The dialog over the till's own ticket store, whose tickets live at the demo back office: an
// unpaid ticket sent to the kitchen blocks the close; once it is paid elsewhere, the dialog
// opened again loads the list anew and closes the shift.
class CloseShiftOverTheTicketStore : public test::StoreRig {};

TEST_F(CloseShiftOverTheTicketStore, AnOpenTicketBlocksTheCloseUntilItIsPaid) {
    // The ticket is made through the store and the demo back office and then sent to the kitchen,
    // so it counts as unpaid on both sides before the dialog looks.
    const TicketModel ticket = created(QStringLiteral("T-72"));
    ASSERT_FALSE(ticket.uuid.isEmpty());
    ASSERT_TRUE(add(111, 2, 40));
    ASSERT_TRUE(test::run(store->sendToRunners(ticket.uuid)).value.value_or(false)) << st().error.value_or(QString()).toStdString();
    {
        // In a block of its own, so that this rig is gone before the second one is built; each of
        // them installs its container and message handler for the whole process.
        CloseCase t(false, std::nullopt, openShift(true), false, store.get());
        t.show();
        EXPECT_EQ(t.controller->openTickets(), 1);
        EXPECT_TRUE(t.controller->blocked());
        // Pressing close in spite of the block must not reach the server, whatever state the
        // button is in.
        t.submit();
        EXPECT_TRUE(t.rig.requestsTo("/shifts/close").isEmpty());
        t.controller->cancel();
        ASSERT_TRUE(t.dialog->wait());
    }
    // The ticket is closed at the back office and not through the store, so a dialog that trusted
    // the store's earlier list would still count one open ticket.
    closeThere(ticket.uuid);
    CloseCase t(false, std::nullopt, openShift(true), false, store.get());
    t.show();
    EXPECT_EQ(t.controller->openTickets(), 0);
    EXPECT_FALSE(t.controller->blocked());
    t.submit();
    ASSERT_TRUE(t.dialog->wait());
    EXPECT_EQ(t.rig.requestsTo("/shifts/close").size(), 1);
}

// The open tickets are named on the dialog, each a button that opens it on the Products tab.
TEST_F(CloseShiftOverTheTicketStore, TheDialogNamesTheOpenTicketsAndOpensEach) {
    // Already paid, so it must not get a button; the exact comparison of the names further down
    // would show it.
    const TicketModel paid = created(QStringLiteral("T-71"));
    closeThere(paid.uuid);
    // A number the till made is named as everywhere else, by its last five digits.
    const TicketModel first = created(QStringLiteral("T1797424275834"));
    const TicketModel second = created(QStringLiteral("QR-73"));
    ASSERT_FALSE(second.uuid.isEmpty());
    // No ticket is current from here on, so a current ticket at the end can only come from the
    // button.
    store->clearCurrentTicket();
    CloseCase t(false, std::nullopt, openShift(true), false, store.get());
    t.show();
    QQuickItem* card = t.rig.item(QStringLiteral("openTicketsCard"));
    ASSERT_TRUE(card);
    // The buttons drawn in the card, by the text they show.
    QMap<QString, QQuickItem*> shown;
    // Goes through the drawn tree by hand and leaves out hidden items with everything under them.
    // A std::function is used because the lambda has to call itself.
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        if (item->objectName() == QStringLiteral("openTicketButton")) shown.insert(item->property("text").toString(), item);
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(card);
    // QMap returns its keys sorted, so the expected order is that of the labels and not that of
    // creation: 75834 comes before QR-73. The first number is the tail of T1797424275834.
    EXPECT_EQ(shown.keys(), (QStringList{translate("ticketPanel.ticketNumber", {{"number", "75834"}}),
                                         translate("ticketPanel.ticketNumber", {{"number", "QR-73"}})}));
    t.rig.shot("close_shift_open_tickets_named");
    // Moved away from the Products tab, so that finding tab 1 afterwards proves that the button
    // switched to it.
    t.rig.container.read(currentTabProvider).set(0);

    QQuickItem* button = shown.value(translate("ticketPanel.ticketNumber", {{"number", "75834"}}));
    ASSERT_TRUE(button);
    // Raises the button's clicked signal directly, so the button need not be in sight within the
    // window.
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_TRUE(t.dialog->wait());
    // The dialog ends with false: it was left in order to deal with a ticket, and the shift is
    // still open.
    EXPECT_EQ(t.dialog->got->value, std::optional<std::optional<bool>>(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().currentTicket.has_value(); }, 20000));
    EXPECT_EQ(st().currentTicket->uuid, first.uuid);
    EXPECT_EQ(t.rig.container.read(currentTabProvider).state(), 1);
    EXPECT_TRUE(t.rig.requestsTo("/shifts/close").isEmpty());
}

// A failed load must not leave the dialog refreshing for good. show() already waits for the
// refresh to end and fails if it does not.
TEST(CloseShiftDialog, AFailedStartUpLoadStillEndsTheRefresh) {
    // The session's own refresh keeps its errors to itself; the ticket list and the queue of
    // unsent tickets may throw.
    struct Case {
        const char* name;
        bool ticketsFail;
        bool pendingFail;
    };
    const QList<Case> cases = {
        {"ticket list", true, false},
        {"pending count", false, true},
        {"both", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseCase t(false, std::nullopt, openShift());
        t.rig.tickets->failLoad = c.ticketsFail;
        t.rig.sync->failRefresh = c.pendingFail;
        t.show();
        EXPECT_FALSE(t.controller->refreshing());
        // Each source is asked once even if the other failed, so an error in the ticket list does
        // not keep the pending count from being read.
        EXPECT_EQ(t.rig.tickets->loads, 1);
        EXPECT_EQ(t.rig.sync->refreshes, 1);
        t.controller->cancel();
        ASSERT_TRUE(t.dialog->wait());
    }
}

// Many sales that cannot go, on a desk and on a phone: the dialog stays within the window, it
// scrolls to its list of sales, which scrolls to the last sale and its choices, which keep within
// their card, and the close and cancel buttons stay in sight.
TEST(CloseShiftDialog, ManySalesThatCannotGoScrollAndTheButtonsStayInSight) {
    for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
        SCOPED_TRACE(size.width());
        CloseCase t(false, std::nullopt, openShift(true), false, nullptr, size);
        // The count and the list agree at 14, as they would with nothing but held sales in the
        // queue.
        PendingSyncState held{false, true, 14, std::nullopt, {}, {}};
        for (int k = 1; k <= 14; ++k)
            held.cannotGo << SaleThatCannotGoView{QStringLiteral("u-%1").arg(k), QStringLiteral("H-%1").arg(k),
                                                  QStringLiteral("Product is not on sale"), true, {}, {}};
        t.rig.sync->put(held);
        t.show();
        // A failed ASSERT inside show() returns only from show(). Without this line the test would
        // go on with a dialog that may not exist.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor([&] { return t.rig.item(QStringLiteral("cannotGo_u-1")) != nullptr; }, test::kWaitBoundMs));
        ASSERT_TRUE(test::waitStill(t.rig.view));
        // Items deep in the dialog have coordinates of their own. Mapping them to the scene makes
        // them comparable with each other and with the window.
        const auto inScene = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        const QRectF window(0, 0, size.width(), size.height());
        for (const char* button : {"closeShiftSubmit", "closeShiftCancel"}) {
            QQuickItem* shown = t.rig.item(QString::fromLatin1(button));
            ASSERT_TRUE(shown) << button;
            EXPECT_TRUE(window.contains(inScene(shown))) << button << " out of sight";
        }
        QQuickItem* sales = t.rig.item(QStringLiteral("cannotGoList"));
        ASSERT_TRUE(sales) << "the sales are no list";
        // The search starts at the parent because a ListView is itself a Flickable; starting at
        // the list would find the list and not the dialog's own scroll area.
        QQuickItem* scroll = sales->parentItem();
        while (scroll && !scroll->inherits("QQuickFlickable")) scroll = scroll->parentItem();
        ASSERT_TRUE(scroll) << "the dialog does not scroll";
        // The dialog to its list, then the list to its last sale: the sales made on the way there
        // tell the list its true length, so it is moved on until it stays.
        QMetaObject::invokeMethod(scroll, "scrollTo", Q_ARG(QVariant, QVariant(inScene(sales).top() - inScene(scroll).top())));
        // The part of the list that can really be seen: within the dialog's scroll area, within
        // the list and within the window. It is a function because the rectangles move while the
        // dialog scrolls.
        const auto area = [&] { return inScene(scroll).intersected(inScene(sales)).intersected(window); };
        // Each round jumps to the end again, draws a frame and measures, until the card of the
        // fourteenth sale ends within the visible area. Half a pixel is allowed for rounding.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QMetaObject::invokeMethod(sales, "positionViewAtEnd");
            QQuickItem* last = t.rig.item(QStringLiteral("cannotGo_u-14"));
            return last && test::waitFrame(t.rig.view) && inScene(last).bottom() <= area().bottom() + 0.5;
        }, test::kWaitBoundMs)) << "the last sale is not reached";
        ASSERT_TRUE(test::waitStill(t.rig.view));
        t.rig.shot(QStringLiteral("close_shift_many_cannot_go_%1").arg(size.width()));
        ASSERT_TRUE(t.rig.item(QStringLiteral("cannotGo_u-14")));
        // Reaching the last card is not enough. Its two choices must lie within the visible area
        // as well, and not be cut off at either edge.
        for (const char* part : {"cannotGoSendWithout", "cannotGoSetAside"}) {
            QQuickItem* choice = DialogRig::find(t.rig.item(QStringLiteral("cannotGo_u-14")), QString::fromLatin1(part));
            ASSERT_TRUE(choice) << part;
            const QRectF at = inScene(choice);
            EXPECT_GE(at.top(), area().top() - 0.5) << part;
            EXPECT_LE(at.bottom(), area().bottom() + 0.5) << part << " of the last sale is not reached";
            // Within its sale's card, whatever the width of its words.
            const QRectF card = inScene(t.rig.item(QStringLiteral("cannotGo_u-14")));
            EXPECT_GE(at.left(), card.left()) << part << " runs out of its card";
            EXPECT_LE(at.right(), card.right()) << part << " runs out of its card";
        }
        // Measured again after the scrolling, since the buttons must not move along with the
        // contents.
        for (const char* button : {"closeShiftSubmit", "closeShiftCancel"}) {
            EXPECT_TRUE(window.contains(inScene(t.rig.item(QString::fromLatin1(button))))) << button << " moved out of sight";
        }
        t.controller->cancel();
        ASSERT_TRUE(t.dialog->wait());
    }
}

// A sale the back office will not complete holds the close until a person chooses for it: the
// dialog names it with the back office's words (drawn as they came), offers to send it without
// its refused lines where lines were refused, or to set it aside with a reason; then it closes.
TEST(CloseShiftDialog, ASaleThatCannotGoIsNamedAndTheShiftClosesOnceAPersonChose) {
    struct Case {
        const char* name;
        bool linesRefused;
        bool setAside;  // else sent without its refused lines
    };
    // The second choice exists only where lines were refused. When the completion itself was
    // refused there is nothing to leave out, so that sale can only be set aside.
    const QList<Case> cases = {
        {"a line refused, set aside", true, true},
        {"a line refused, sent without it", true, false},
        {"the completion refused, set aside", false, true},
    };
    // The markup is deliberate: the text from the back office must appear with its tags as
    // characters, which the check for plain text format confirms.
    const QString reason = QStringLiteral("Server error: Product <b>Cake</b> is not on sale");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseCase t(false, std::nullopt, openShift(true));
        // One sale waits, and that same sale cannot go, so a single choice decides whether the
        // close is free.
        t.rig.sync->put(PendingSyncState{false, true, 1, std::nullopt, {}, {SaleThatCannotGoView{"u-7", "H-7", reason, c.linesRefused, {}, {}}}});
        t.show();
        EXPECT_TRUE(t.controller->blocked());
        QQuickItem* list = t.rig.item(QStringLiteral("closeShiftCannotGo"));
        ASSERT_TRUE(list);
        QQuickItem* number = DialogRig::find(list, QStringLiteral("cannotGoNumber"));
        QQuickItem* why = DialogRig::find(list, QStringLiteral("cannotGoReason"));
        ASSERT_TRUE(number && why);
        EXPECT_EQ(number->property("text").toString(), translate("sync.cannotGo.sale", {{"number", "H-7"}}));
        EXPECT_EQ(why->property("text").toString(), reason);
        EXPECT_EQ(why->property("textFormat").toInt(), Qt::PlainText);
        QQuickItem* without = DialogRig::find(list, QStringLiteral("cannotGoSendWithout"));
        EXPECT_EQ(without != nullptr, c.linesRefused);
        QQuickItem* aside = DialogRig::find(list, QStringLiteral("cannotGoSetAside"));
        ASSERT_TRUE(aside);
        EXPECT_FALSE(aside->isEnabled()) << "a reason is asked for first";
        t.rig.shot("close_shift_cannot_go");
        // Tried while the sale is still undecided: the attempt has to end without a request.
        t.submit();
        EXPECT_TRUE(t.rig.requestsTo("/shifts/close").isEmpty());

        if (c.setAside) {
            QQuickItem* field = DialogRig::find(list, QStringLiteral("cannotGoWhy"));
            ASSERT_TRUE(field);
            // Setting the text stands for typing the reason, and the button has to become enabled
            // through its binding to that field.
            field->setProperty("text", QStringLiteral("Cake off the menu; settle by hand"));
            ASSERT_TRUE(aside->isEnabled());
            QMetaObject::invokeMethod(aside, "clicked");
            EXPECT_EQ(t.rig.sync->asideReasons, QStringList{"Cake off the menu; settle by hand"});
        } else {
            QMetaObject::invokeMethod(without, "clicked");
            // Choosing takes the sale off the list but leaves the count at 1, so the close stays
            // blocked until the queue is empty. In the other branch setting aside lowers the count
            // to 0, and nothing more is needed.
            EXPECT_TRUE(t.controller->blocked()) << "it still waits to go";
            t.rig.sync->set(0);  // the next replay sent it
        }
        EXPECT_EQ(t.rig.sync->chosen, QStringList{"u-7"});
        // The named sale has to leave the drawn dialog as well, after which the same dialog closes
        // the shift without being opened again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !t.rig.item(QStringLiteral("closeShiftCannotGo")); }, 20000));
        EXPECT_FALSE(t.controller->blocked());
        t.submit();
        ASSERT_TRUE(t.dialog->wait());
        EXPECT_EQ(t.rig.requestsTo("/shifts/close").size(), 1);
    }
}

// Sending at once runs as a task that the button does not wait for. An error in it has to end up
// in the log, since there is no caller to receive it.
TEST(CloseShiftDialog, AFailedSendNowIsLogged) {
    CloseCase t(false, std::nullopt, openShift());
    t.rig.sync->set(2);
    t.show();
    t.rig.sync->failSync = true;
    test::LogCapture log;
    ASSERT_TRUE(t.controller->canSyncNow());
    // Called by name, as QML would do it, so the test also fails if the method can no longer be
    // invoked that way.
    ASSERT_TRUE(QMetaObject::invokeMethod(t.controller, "sendPendingNow"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains("CloseShiftDialog: sending pending failed"); }, 20000))
        << log.lines().join('\n').toStdString();
    t.controller->cancel();
    ASSERT_TRUE(t.dialog->wait());
}

// The dialog was free when it opened, and the situation changes before the close. The strict load
// and a fresh pending count catch this at the last moment, and the request is not sent.
TEST(CloseShiftDialog, ChecksAtTheCloseStopBeforeTheRequest) {
    struct Case {
        const char* name;
        bool fiscal;
        std::optional<QList<LegalEntity>> entities;
        bool strictOk;
        QList<TicketBrief> afterStrict;
        int pendingAfter;
        QString toast;
        int strictLoads;
    };
    // The order of the checks shows in the number of strict loads. Fiscal without a list is
    // refused before the tickets are asked for, giving 0; the waiting sale is found only after the
    // tickets passed, giving 1. In the second row OPEN and PUSH_TICKET count and PAID does not, so
    // the message says 2.
    const QList<Case> cases = {
        {"the list cannot be checked", false, std::nullopt, false, {}, 0, translate("shift.ticketsCheckFailed"), 1},
        {"a ticket opened meanwhile", false, std::nullopt, true, {{"1", "OPEN"}, {"2", "PUSH_TICKET"}, {"3", "PAID"}}, 0,
         translate("shift.closeOpenTicketsFirst", {{"count", "2"}}), 1},
        {"one ticket waits", false, std::nullopt, true, {}, 1, translate("shift.closePendingTicketsFirst", {{"count", "1"}}), 1},
        {"fiscal without a list", true, std::nullopt, true, {}, 0, translate("shift.fiscal.entitiesUnknown"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseCase t(c.fiscal, c.entities, openShift(true));
        t.rig.tickets->strictOk = c.strictOk;
        // Assigning a list sets the optional even when the list is empty, so the strict load then
        // gives no tickets and does not fall back to the earlier ones.
        t.rig.tickets->afterStrict = c.afterStrict;
        t.show();
        t.rig.sync->afterRefresh = c.pendingAfter;  // a ticket that began to wait after the dialog opened
        t.submit();
        EXPECT_EQ(DialogRig::toast(), c.toast);
        EXPECT_EQ(t.rig.tickets->strictLoads, c.strictLoads);
        EXPECT_FALSE(t.controller->closing());
        EXPECT_TRUE(t.rig.requestsTo("/shifts/close").isEmpty());
        EXPECT_FALSE(*t.dialog->done);
        t.controller->cancel();
        ASSERT_TRUE(t.dialog->wait());
    }
    // The amount is checked first of all: an empty one puts its message beside the field and not
    // one strict load is made.
    CloseCase empty(false, std::nullopt, openShift());
    empty.show();
    empty.submit("");
    EXPECT_EQ(empty.controller->endSumError(), "common.required");
    EXPECT_EQ(empty.rig.tickets->strictLoads, 0);
    // The message goes as soon as the amount is valid, not at the next attempt.
    empty.controller->setEndSum("-5");
    EXPECT_EQ(empty.controller->endSumError(), "shift.amountCannotBeNegative");
    empty.controller->setEndSum("250");
    EXPECT_EQ(empty.controller->endSumError(), "");
    empty.controller->cancel();
    ASSERT_TRUE(empty.dialog->wait());
}

// On a fiscal register whose Z report is not filed, closing turns into a question. Either answer
// ends the attempt without a request: going to the reports also ends the dialog with false,
// staying keeps it open.
TEST(CloseShiftDialog, ZReportNotFiledAsksWhereToGo) {
    for (bool goToReports : {false, true}) {
        SCOPED_TRACE(goToReports);
        CloseCase t(true, QList<LegalEntity>{entity(1, "A", true)}, openShift(false));
        t.show();
        t.rig.shot("close_shift_fiscal");
        t.controller->setEndSum("10");
        // Submitted directly, because the test has to wait for the question to appear and not for
        // the attempt to end.
        t.controller->submit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return t.controller->zQuestionOpen(); }, 20000));
        // While the question is open the dialog does not count as closing: nothing has been sent,
        // and the cashier has the next move.
        EXPECT_FALSE(t.controller->closing());
        if (!goToReports) t.rig.shot("close_shift_z_question");
        QSignalSpy ended(t.controller, &CloseShiftController::attemptEnded);
        t.controller->answerZReport(goToReports);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, test::kWaitBoundMs));
        EXPECT_TRUE(t.rig.requestsTo("/shifts/close").isEmpty());
        EXPECT_EQ(t.rig.reports->shown, goToReports ? 1 : 0);
        if (goToReports) {
            ASSERT_TRUE(t.dialog->wait());
            EXPECT_EQ(t.dialog->got->value, std::optional<std::optional<bool>>(false));
        } else {
            EXPECT_FALSE(*t.dialog->done);
            t.controller->cancel();
            ASSERT_TRUE(t.dialog->wait());
        }
    }
}

// The shift is closed before anything is printed, so the dialog answers true in each row. Trouble
// with the printer or the report changes only the toast.
TEST(CloseShiftDialog, PrintingNeverUndoesTheClose) {
    struct Case {
        const char* name;
        bool z;
        bool sales;
        bool connected;
        bool printOk;
        qint64 rowShift;
        QList<QByteArray> printed;
        int salesRequests;
        bool warned;
    };
    // Each ticked report costs one request to the same path, and none is made when no printer is
    // connected. A row for shift 99 does not match shift 55, so nothing is printed and the warning
    // is shown. When the first printout fails the second is still tried, which gives Z55 and SALES
    // with two requests.
    const QList<Case> cases = {
        {"nothing ticked", false, false, false, true, 55, {}, 0, false},
        {"no printer", true, true, false, true, 55, {}, 0, true},
        {"Z printed", true, false, true, true, 55, {"Z55"}, 1, false},
        {"no row for the shift", true, false, true, true, 99, {}, 1, true},
        {"printer fails", true, true, true, false, 55, {"Z55", "SALES"}, 2, true},
        {"both printed", true, true, true, true, 55, {"Z55", "SALES"}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseCase t(false, std::nullopt, openShift());
        // Replaces the replies from the constructor, so that the report row can name another shift
        // than the one closed.
        answer(t.rig, {{"/shifts/close", ScriptedReply::json(200, QJsonObject{{"data", QJsonObject{{"shift", shiftJson(55)}}}})},
                       {"/reports/sales-report",
                        ScriptedReply::json(200, QJsonArray{QJsonObject{{"shiftId", c.rowShift}, {"openedAt", "2024-05-01T06:00:00Z"}}})}});
        t.rig.printer->connected = c.connected;
        t.rig.printer->result = c.printOk;
        t.show(false);
        t.controller->setPrintZReport(c.z);
        t.controller->setPrintSalesReport(c.sales);
        t.submit();
        ASSERT_TRUE(t.dialog->wait());
        EXPECT_EQ(t.dialog->got->value, std::optional<std::optional<bool>>(true));
        EXPECT_EQ(t.rig.requestsTo("/shifts/close").size(), 1);
        // The fake records the bytes before it reports its result, so the attempts of the failing
        // printer appear here too.
        EXPECT_EQ(t.rig.printer->printed, c.printed);
        EXPECT_EQ(t.rig.requestsTo("/reports/sales-report").size(), c.salesRequests);
        EXPECT_EQ(DialogRig::toast(), c.warned ? translate("shift.reportsNotPrinted") : translate("shift.closedSuccessfully"));
    }
}

// Right after a start the printer of the last run is still reconnecting: the close shows that it
// waits for it and prints once it is back; a printer that does not come back within the bound
// leaves the shift closed with the warning.
TEST(CloseShiftDialog, WaitsABoundedWhileForThePrinterToReconnect) {
    struct Case {
        const char* name;
        std::optional<bool> back;  // none: never answers
        QList<QByteArray> printed;
        bool warned;
    };
    const QList<Case> cases = {
        {"the printer comes back", true, {"Z55"}, false},
        {"the printer cannot be reached", false, {}, true},
        {"the printer never answers", std::nullopt, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the rig, so that the dialog's limit runs on this clock, and destroyed after
        // it. The row without an answer then costs no real waiting.
        test::FakeClock clock;
        CloseCase t(false, std::nullopt, openShift());
        t.rig.printer->connected = false;
        t.rig.printer->reconnecting = true;
        t.show(false);
        t.controller->setPrintZReport(true);
        t.controller->setEndSum("250");
        // Submitted directly: CloseCase::submit() waits for the attempt to end, and here it is
        // held until the printer is settled further down.
        t.controller->submit();
        // The clock may move only once the dialog is really waiting. Advanced earlier, it would
        // not use up a limit that had not begun.
        ASSERT_TRUE(QTest::qWaitFor([&] { return t.rig.printer->waits == 1; }, 20000));
        EXPECT_TRUE(t.controller->closing());
        EXPECT_FALSE(t.controller->printerWait().isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return t.rig.item("closeShiftPrinterWait") != nullptr; }, 20000));
        // The close has already reached the server while the printer is still awaited, so its
        // failure to return cannot hold the shift open.
        EXPECT_EQ(t.rig.requestsTo("/shifts/close").size(), 1);
        if (c.back) t.rig.printer->reconnected(*c.back);
        else clock.advance(CloseShiftController::kPrinterWaitMs);
        ASSERT_TRUE(t.dialog->wait());
        EXPECT_EQ(t.dialog->got->value, std::optional<std::optional<bool>>(true));
        EXPECT_EQ(t.rig.printer->printed, c.printed);
        EXPECT_EQ(DialogRig::toast(), c.warned ? translate("shift.reportsNotPrinted") : translate("shift.closedSuccessfully"));
    }
}

TEST(CloseShiftDialog, FailedCloseKeepsTheDialog) {
    CloseCase t(false, std::nullopt, openShift());
    // A 500 may hide the close made: the register list still shows the shift, so it goes once
    // more, and answered so again it failed.
    answer(t.rig, {{"/shifts/close", ScriptedReply::json(500, QJsonObject{{"message", "boom"}})},
                   {"/cashRegisters", hallWith({QJsonObject{{"id", 55}}})}});
    t.show();
    t.controller->setPrintZReport(false);
    t.submit("40");
    EXPECT_EQ(DialogRig::toast(), translate("shift.errors.serverError"));
    // One request from the tap and one more after the register list still showed shift 55. The
    // second failure is final, so there is no third.
    EXPECT_EQ(t.rig.requestsTo("/shifts/close").size(), 2);
    EXPECT_FALSE(t.controller->closing());
    // The counted sum stays in the field, so the cashier can try again without counting or typing
    // anew.
    EXPECT_EQ(t.controller->endSum(), "40");
    EXPECT_FALSE(*t.dialog->done);
    t.controller->cancel();
    ASSERT_TRUE(t.dialog->wait());
}

// Escape while the shift is being opened or closed is not a way out: the dialog stays until
// the back office answered, then ends as that answer says, on either dialog.
TEST(ShiftDialogs, EscapeIsIgnoredWhileTheShiftIsOpenedOrClosed) {
    enum class Which { open, close };
    const struct {
        const char* name;
        Which which;
    } rows[] = {{"open shift", Which::open}, {"close shift", Which::close}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Used for both rows as a ready rig. For the opening row the session has no shift, and
        // CloseCase::show() is not called.
        CloseCase t(false, std::nullopt, row.which == Which::close ? std::optional<Shift>(openShift()) : std::nullopt);
        // The answer comes late enough for a key to be pressed while the request is under way.
        ScriptedReply late = row.which == Which::open
                                 ? opened()
                                 : ScriptedReply::json(200, QJsonObject{{"data", QJsonObject{{"shift", shiftJson(55)}}}});
        late.delayMs = 3000;
        const QString path = row.which == Which::open ? QStringLiteral("/shifts/open") : QStringLiteral("/shifts/close");
        // From here on only the one path has a reply of its own; other requests get the empty
        // object.
        answer(t.rig, {{path, late}});
        std::unique_ptr<Running<std::optional<bool>>> dialog;
        std::function<bool()> busy;
        if (row.which == Which::open) {
            dialog = std::make_unique<Running<std::optional<bool>>>(showOpenShift(t.rig.root.get()));
            auto* c = t.rig.controller<OpenShiftController>();
            ASSERT_TRUE(c);
            c->setStartSum("12");
            c->submit();
            busy = [c] { return c->loading(); };
        } else {
            t.show(false);
            t.controller->setPrintZReport(false);
            t.controller->setEndSum("250");
            t.controller->submit();
            busy = [&t] { return t.controller->closing(); };
        }
        // Points at the task of whichever dialog was started, so the steps below are the same for
        // both.
        Running<std::optional<bool>>* running = dialog ? dialog.get() : t.dialog.get();
        // The request must have arrived before the key is pressed. Otherwise Escape would be
        // tested on a dialog that is merely open and may be left freely.
        ASSERT_TRUE(QTest::qWaitFor([&] { return t.rig.requestsTo(path).size() == 1; }, test::kWaitBoundMs));
        ASSERT_TRUE(busy());
        // A QPointer turns null when its object is deleted, so a dialog destroyed by the key shows
        // as a failed check and not as access to freed memory.
        const QPointer<QObject> shown = t.rig.view.contentItem()->findChild<QObject*>(
            row.which == Which::open ? QStringLiteral("openShiftDialog") : QStringLiteral("closeShiftDialog"));
        ASSERT_TRUE(shown);
        // The key has to meet a dialog that has finished opening; one pressed during its entry
        // could be missed and prove nothing.
        ASSERT_TRUE(test::waitOpened(shown));
        QTest::keyClick(&t.rig.view, Qt::Key_Escape);
        // A drawn frame gives a wrongly accepted Escape the time to take effect before the dialog
        // is looked at.
        EXPECT_TRUE(test::waitFrame(t.rig.view));
        ASSERT_TRUE(shown) << "the dialog went away mid-request";
        EXPECT_TRUE(shown->property("visible").toBool()) << "the dialog went away mid-request";
        EXPECT_FALSE(*running->done);
        ASSERT_TRUE(running->wait(test::kWaitBoundMs));
        EXPECT_EQ(running->got->value, std::optional<std::optional<bool>>(true));
        EXPECT_EQ(DialogRig::toast(), translate(row.which == Which::open ? "shift.openedSuccessfully" : "shift.closedSuccessfully"));
    }
}

// An open or a close whose answer was lost, or answered 5xx, may have been made: the register
// list read back tells. A list naming the shift open (after an open) or without the session's
// shift (after a close) ends the dialog, the till taking the shift as listed, and says it may be
// another till's doing of the register; one that shows it not made lets it go once more
// (and read back again); a list that cannot be read says it may have been done. Otherwise the
// dialog stays with the error.
TEST(ShiftDialogs, AnOpenOrCloseWithoutAClearAnswerIsReadBackThroughTheRegisterList) {
    enum class Which { open, close };
    const auto hall = hallWith;
    const ScriptedReply unavailable = ScriptedReply::json(503, QJsonObject{{"message", "starting"}});
    const struct {
        const char* name;
        Which which;
        ScriptedReply answer;
        ScriptedReply list;
        bool done;
        QString toast;
        // Two where the list shows that the change was not made, since the request then goes out
        // again. A list that settles the matter, or cannot be read, leaves it at one.
        int sent = 1;  // requests of the change
    } rows[] = {
        {"close answered 503, the list without the shift", Which::close, unavailable, hall({}), true,
         translate("shift.closedHereOrElsewhere")},
        {"close answer lost, the list without the shift", Which::close, ScriptedReply::dropped(), hall({}), true,
         translate("shift.closedHereOrElsewhere")},
        {"close answer lost, the list with another shift", Which::close, ScriptedReply::dropped(),
         hall({QJsonObject{{"id", 56}}}), true, translate("shift.closedHereOrElsewhere")},
        {"close answered 503, the list with the shift", Which::close, unavailable, hall({QJsonObject{{"id", 55}}}), false,
         translate("shift.errors.serverUnavailable"), 2},
        {"close answered 503, no list", Which::close, unavailable, ScriptedReply::json(500, QJsonObject{{"message", "boom"}}),
         false, translate("errors.outcomeUnknown")},
        {"open answered 503, the list with a shift", Which::open, unavailable, hall({QJsonObject{{"id", 7}}}), true,
         translate("shift.openHereOrElsewhere")},
        {"open answer lost, the list with a shift", Which::open, ScriptedReply::dropped(), hall({QJsonObject{{"id", 7}}}), true,
         translate("shift.openHereOrElsewhere")},
        {"open answered 503, the list without a shift", Which::open, unavailable, hall({}), false, QString(), 2},
        {"open answered 503, no list", Which::open, unavailable, ScriptedReply::json(500, QJsonObject{{"message", "boom"}}), false,
         translate("errors.outcomeUnknown")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // As in the Escape test, one rig serves both dialogs, and only a close starts with an open
        // shift in the session.
        CloseCase t(false, std::nullopt, row.which == Which::close ? std::optional<Shift>(openShift()) : std::nullopt);
        answer(t.rig, {{row.which == Which::open ? "/shifts/open" : "/shifts/close", row.answer}, {"/cashRegisters", row.list}});
        std::unique_ptr<Running<std::optional<bool>>> dialog;
        OpenShiftController* opening = nullptr;
        if (row.which == Which::open) {
            dialog = std::make_unique<Running<std::optional<bool>>>(showOpenShift(t.rig.root.get()));
            auto* c = t.rig.controller<OpenShiftController>();
            ASSERT_TRUE(c);
            opening = c;
            c->setStartSum("12");
            QSignalSpy ended(c, &OpenShiftController::attemptEnded);
            c->submit();
            ASSERT_TRUE(ended.wait(test::kWaitBoundMs) || ended.size() == 1);
        } else {
            t.show(false);
            t.controller->setPrintZReport(false);
            t.submit();
        }
        EXPECT_EQ(t.rig.requestsTo(row.which == Which::open ? "/shifts/open" : "/shifts/close").size(), row.sent) << "sent again";
        // Each sending is followed by one reading of the list, so both counts are the same, 1 and
        // 1 or 2 and 2.
        EXPECT_EQ(t.rig.requestsTo("/cashRegisters").size(), row.sent) << "not read back";
        // Reads the session anew on each call, because it changes after the dialog has ended.
        // Empty means no session or a session without a shift.
        const auto shiftNow = [&] {
            const std::optional<SessionContext> session = t.rig.container.read(currentSessionProvider).state();
            return session ? session->shift : std::nullopt;
        };
        if (row.done) {
            ASSERT_TRUE(dialog ? dialog->wait(test::kWaitBoundMs) : t.dialog->wait(test::kWaitBoundMs));
            const auto& got = dialog ? dialog->got->value : t.dialog->got->value;
            EXPECT_EQ(got, std::optional<std::optional<bool>>(true));
            EXPECT_EQ(DialogRig::toast(), row.toast);
            const bool openNow = row.which == Which::open;
            // The session must agree with the list and not only the toast: after an opening its
            // shift is open, after a close it is not.
            EXPECT_TRUE(QTest::qWaitFor([&] { return shiftNow() && shiftNow()->isOpen() == openNow; }, test::kWaitBoundMs));
            const std::optional<Shift> shift = shiftNow();
            ASSERT_TRUE(shift);
            if (row.which == Which::open) {
                // Shift 7 is the one named by the list. The opening request brought back no shift,
                // so the till can have it only from there.
                EXPECT_EQ(shift->id, 7);
                EXPECT_TRUE(shift->isOpen());
            } else {
                // The closed shift is kept in the session under its own id, also in the row where
                // the list names shift 56; that one is not taken over.
                EXPECT_EQ(shift->id, 55);
                EXPECT_FALSE(shift->isOpen()) << "closed there, still open here";
            }
            continue;
        }
        // One row leaves its toast empty, and there it means that the message is not checked, not
        // that none is shown.
        if (!row.toast.isEmpty()) {
            EXPECT_EQ(DialogRig::toast(), row.toast);
        }
        // With the change not made, or its outcome unknown, the dialog must stay. Ending it would
        // tell the caller something that the till does not know.
        EXPECT_FALSE(dialog ? *dialog->done : *t.dialog->done) << "the dialog ended on an answer that tells nothing";
        if (row.which == Which::close) {
            ASSERT_TRUE(shiftNow());
            EXPECT_TRUE(shiftNow()->isOpen());
            t.controller->cancel();
            ASSERT_TRUE(t.dialog->wait());
        } else {
            EXPECT_FALSE(shiftNow() && shiftNow()->isOpen());
            opening->cancel();
            ASSERT_TRUE(dialog->wait());
        }
    }
}

TEST(CloseShiftDialog, ThreeWaysOut) {
    struct Case {
        const char* name;
        bool navigate;
        bool logout;
        QString path;
        bool loggedIn;
    };
    // navigate says whether the dialog may leave the screen, logout whether the cashier's work
    // ends with the shift. Without navigation the login is kept even with logout on; with it the
    // till goes to the register choice, or logs out and stays at /home.
    const QList<Case> cases = {
        {"lock screen", false, true, "/home", true},
        {"dashboard to the register choice", true, false, "/cash-register-selection", true},
        {"dashboard with logout", true, true, "/home", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseCase t(false, std::nullopt, openShift());
        router::Router& router = t.rig.container.read(routerProvider);
        router.go("/home");
        t.show(c.navigate);
        t.controller->setPrintZReport(false);
        t.controller->setLogoutAfterClose(c.logout);
        t.submit();
        ASSERT_TRUE(t.dialog->wait());
        EXPECT_EQ(t.dialog->got->value, std::optional<std::optional<bool>>(true));
        const auto close = t.rig.requestsTo("/shifts/close");
        ASSERT_EQ(close.size(), 1);
        // The request carries the logout choice as closeStaffShift, in the row without navigation
        // too.
        EXPECT_EQ(close[0].json()["closeStaffShift"].toBool(), c.logout);
        EXPECT_DOUBLE_EQ(close[0].json()["amount"].toDouble(), 250);
        (void)QTest::qWaitFor([&] { return router.location() == c.path && t.rig.storage().isLoggedIn() == c.loggedIn; }, 20000);
        // The wait before this ignores its result, so that a failure is reported here with the
        // actual path and login state.
        EXPECT_EQ(router.location(), c.path);
        EXPECT_EQ(t.rig.storage().isLoggedIn(), c.loggedIn);
    }
}

// Without a session, or with one rebuilt from a stored text that could not be read, the open and
// close shift dialogs show only their refusal, and a submit starts nothing.
TEST(ShiftDialogs, NoSessionOrAnUnreadableStoredOneIsRefused) {
    struct Row {
        const char* name;
        std::optional<QString> stored;  // the session text on disk; none: no session at all
    };
    // The second text breaks off inside a string, so it cannot be parsed as JSON although it
    // begins like a real session.
    const Row rows[] = {
        {"no session", std::nullopt},
        {"a session text cut in the middle", QStringLiteral(R"({"user":{"id":2,"name":"Iv)")},
    };
    for (const Row& row : rows) {
        for (const bool opening : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (opening ? ", open" : ", close"));
            DialogRig rig;
            if (row.stored) {
                // Puts the saved user and the broken text in place and then runs the restore and
                // the refresh, so the session comes from storage and not from login().
                rig.storage().saveUserId(QStringLiteral("2"));
                rig.storage().saveSessionContext(*row.stored);
                test::run(rig.service.restoreSession());
                test::runVoid(rig.holder().refreshSession());
                // The unreadable text must still give a session, only one without rights. With no
                // session here the row would merely repeat the first one.
                ASSERT_TRUE(rig.container.read(currentSessionProvider).state()) << "the PIN screen lost its register";
            } else {
                ASSERT_FALSE(rig.container.read(currentSessionProvider).state());
            }
            const QString refusal = opening ? "openShiftNotAllowedClose" : "closeShiftNotAllowedClose";
            Running<std::optional<bool>> dialog(opening ? showOpenShift(rig.root.get()) : showCloseShift(rig.root.get()));
            EXPECT_TRUE(QTest::qWaitFor([&] { return rig.item(refusal) != nullptr; }, 20000)) << "the full form was shown";
            EXPECT_FALSE(rig.item(opening ? "openShiftSubmit" : "closeShiftSubmit"));
            if (opening) {
                OpenShiftController* c = rig.controller<OpenShiftController>();
                ASSERT_TRUE(c);
                // Called past the refusal, which has no submit button, so the controller itself
                // has to turn the attempt down.
                c->submit();
                EXPECT_FALSE(c->loading()) << "an opening started";
                c->cancel();
            } else {
                CloseShiftController* c = rig.controller<CloseShiftController>();
                ASSERT_TRUE(c);
                // The closing dialog refreshes even when it shows only its refusal, so the test
                // waits for that before it submits.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !c->refreshing(); }, 20000));
                c->submit();
                EXPECT_FALSE(c->closing()) << "a close started";
                c->cancel();
            }
            ASSERT_TRUE(dialog.wait());
            EXPECT_EQ(dialog.got->value, std::optional<std::optional<bool>>(false));
        }
    }
}

TEST(CloseShiftDialog, NotAllowedFormAndPictures) {
    {
        DialogRig rig;
        // The right is named after opening but governs closing as well: with it taken away, the
        // open shift 55 cannot be closed here.
        rig.login(false, std::nullopt, openShift(), false);
        Running<std::optional<bool>> dialog(showCloseShift(rig.root.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("closeShiftNotAllowedClose") != nullptr; }, test::kWaitBoundMs));
        ASSERT_TRUE(test::waitStill(rig.view));
        EXPECT_FALSE(rig.item("closeShiftSubmit"));
        EXPECT_FALSE(rig.item("endSum"));
        ASSERT_TRUE(rig.item("closeShiftNotAllowedClose"));
        rig.shot("close_shift_not_allowed");
        rig.controller<CloseShiftController>()->cancel();
        ASSERT_TRUE(dialog.wait());
        EXPECT_EQ(dialog.got->value, std::optional<std::optional<bool>>(false));
    }
    // These rounds compare little themselves. They build both dialogs in the dark theme and in
    // Arabic for pictures, and the rig's destructor fails on any QML warning raised meanwhile.
    for (const QString& look : {QStringLiteral("dark"), QStringLiteral("arabic")}) {
        const bool dark = look == "dark";
        if (look == "arabic") switchLocale("ar_SA");
        {
            // Chosen to show much at once: a fiscal register, one entity without a key, a Z report
            // not filed and two sales waiting.
            CloseCase t(true, QList<LegalEntity>{entity(1, "A", true), entity(2, "B", false)}, openShift(false), dark);
            t.rig.sync->set(2);
            t.show();
            t.rig.shot("close_shift_" + look);
            t.controller->cancel();
            ASSERT_TRUE(t.dialog->wait());
        }
        {
            DialogRig rig({1280, 720}, dark);
            rig.login(true, QList<LegalEntity>{entity(1, QStringLiteral("ФОП КОВАЛЬ ОЛЕНА"), true), entity(2, "TOV KAVA", false)});
            Running<std::optional<bool>> dialog(showOpenShift(rig.root.get()));
            rig.shot("open_shift_" + look);
            rig.controller<OpenShiftController>()->cancel();
            ASSERT_TRUE(dialog.wait());
        }
    }
    // The locale holds for the whole process, so without this line the tests that follow would run
    // in Arabic.
    switchLocale(kFallbackLocale);
}

// --- Staff shifts ---

QJsonObject staffShift(qint64 id, qint64 staffId, const QString& name, const QString& date = "2024-05-01") {
    // Date and time of the opening are separate fields, and both closing fields are null, which
    // marks a staff shift still running.
    return {{"id", id}, {"open_date", date}, {"open_time", "08:00:00"}, {"close_date", QJsonValue::Null},
            {"close_time", QJsonValue::Null}, {"staff_id", staffId}, {"name", name}, {"surname", ""}, {"cash_register_id", 1}};
}

ScriptedReply staffList() {
    // Three kinds of row: staff member 2, who is the signed-in user; staff member 30, a colleague;
    // and one without a name and with a date that cannot be read. Shift 2 has the same number as
    // the user but belongs to 30, so mixing up the two ids would show.
    return ScriptedReply::json(200, QJsonObject{{"data", QJsonArray{staffShift(1, 2, "Ivan"), staffShift(2, 30, "Olena"),
                                                                     staffShift(3, 40, "", "not a date")}}});
}

TEST(StaffShiftsModal, OwnShiftRightAndConfirmation) {
    for (bool right : {true, false}) {
        SCOPED_TRACE(right);
        DialogRig rig;
        rig.login(false, std::nullopt, openShift(), right, 2);
        answer(rig, {{"/staffShifts/close", ScriptedReply::json(200, QJsonObject{{"success", true}})}, {"/staffShifts", staffList()}});
        Running<void> modal(showStaffShifts(rig.root.get()));
        auto* c = rig.controller<StaffShiftsController>();
        ASSERT_TRUE(c);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c->rows().size() == 3 && !c->isLoading(); }, 20000));
        const QVariantMap own = c->rows()[0].toMap();
        EXPECT_TRUE(own["own"].toBool());
        EXPECT_FALSE(c->rows()[1].toMap()["own"].toBool());
        // What cannot be read is not hidden: the date text is shown as it came, while the time,
        // the work time and the badge get placeholders.
        const QVariantMap unreadable = c->rows()[2].toMap();
        EXPECT_EQ(unreadable["badge"].toString(), "?");
        EXPECT_EQ(unreadable["date"].toString(), "not a date");
        EXPECT_EQ(unreadable["time"].toString(), "-");
        EXPECT_EQ(unreadable["workTime"].toString(), "--:--:--");
        EXPECT_FALSE(rig.item("staffShiftCloseChip_1"));  // own: no close control
        EXPECT_TRUE(rig.item("staffShiftCloseChip_2"));

        // Asked of the controller directly, because the own row has no control to press. The
        // refusal has to hold here too, and it comes before the question of the right.
        c->requestClose(1);
        EXPECT_EQ(DialogRig::toast(), translate("staffShifts.cannotCloseOwnShift"));
        c->requestClose(2);
        if (!right) {
            EXPECT_EQ(DialogRig::toast(), translate("permissions.noOpenShift"));
            EXPECT_FALSE(c->confirmOpen());
        } else {
            ASSERT_TRUE(c->confirmOpen());
            EXPECT_EQ(c->confirmName(), "Olena");
            rig.shot("staff_shifts_confirm");
            // One spy serves both answers, since each wait() looks for the next emission.
            // Declining also emits the signal, but sends no request.
            QSignalSpy ended(c, &StaffShiftsController::closeEnded);
            c->answerConfirm(false);
            ASSERT_TRUE(ended.wait(5000));
            EXPECT_TRUE(rig.requestsTo("/staffShifts/close").isEmpty());
            c->requestClose(2);
            ToastNotification::dismiss();  // the earlier warning outranks a success
            c->answerConfirm(true);
            ASSERT_TRUE(ended.wait(5000));
            const auto closed = rig.requestsTo("/staffShifts/close");
            ASSERT_EQ(closed.size(), 1);
            // The request names the staff shift, 2, and not its staff member, 30.
            EXPECT_EQ(closed[0].json()["staffShiftId"].toInteger(), 2) << closed[0].body.toStdString();
            EXPECT_EQ(DialogRig::toast(), translate("staffShifts.shiftClosed", {{"name", "Olena"}}));
        }
        EXPECT_TRUE(right || rig.requestsTo("/staffShifts/close").isEmpty());
        c->close();
        ASSERT_TRUE(modal.wait());
    }
}

// A close whose outcome the back office leaves open (closed already, here or at another till; the
// answer lost while the list shows it closed) is never told as a failure to close: the cashier reads
// that it may have been done, and the list shows the shifts as they are now.
TEST(StaffShiftsModal, AShiftClosedHereOrAtAnotherTillIsNotToldAsAFailedClose) {
    struct Row {
        const char* name;
        ScriptedReply close;
    };
    const Row rows[] = {
        {"refused as closed already", ScriptedReply::json(409, QJsonObject{{"message", "Staff shift is already closed"}})},
        {"answered 503 after the close", ScriptedReply::json(503, QJsonObject{{"message", "Service unavailable"}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DialogRig rig;
        rig.login(false, std::nullopt, openShift(), true, 2);
        // The first list still has Olena's shift, so the cashier can ask to close it. The handler
        // is replaced afterwards, as if the shift had ended elsewhere in between.
        answer(rig, {{"/staffShifts", staffList()}});
        Running<void> modal(showStaffShifts(rig.root.get()));
        auto* c = rig.controller<StaffShiftsController>();
        ASSERT_TRUE(c);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c->rows().size() == 3 && !c->isLoading(); }, 20000));
        // Olena's shift is closed at another till meanwhile.
        answer(rig, {{"/staffShifts/close", row.close},
                     {"/staffShifts", ScriptedReply::json(200, QJsonObject{{"data", QJsonArray{staffShift(1, 2, "Ivan"),
                                                                                                staffShift(3, 40, "", "not a date")}}})}});
        c->requestClose(2);
        ASSERT_TRUE(c->confirmOpen());
        QSignalSpy ended(c, &StaffShiftsController::closeEnded);
        // Clears the way, so that the toast read below is the outcome of this close.
        ToastNotification::dismiss();
        c->answerConfirm(true);
        ASSERT_TRUE(ended.wait(20000));
        EXPECT_NE(DialogRig::toast(), translate("staffShifts.closeError")) << "a close that may have been made told as failed";
        EXPECT_EQ(DialogRig::toast(), translate("errors.outcomeUnknown"));
        // The second list has two rows, so reaching two proves that the modal loaded again after
        // the unclear answer and did not just strike the row out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c->rows().size() == 2; }, test::kWaitBoundMs))
            << "the list still shows the shift closed there";
        c->close();
        ASSERT_TRUE(modal.wait());
    }
}

TEST(StaffShiftsModal, TheStartAndTheWorkTimeAgreeInLocalTime) {
    // The back office gives the opening as its UTC date and time of day; the till runs in Kyiv.
    struct Row {
        const char* name;
        QDateTime now;
        QString openDate;
        QString openTime;
        QString date;
        QString time;
        QString workTime;
    };
    const QDateTime winterEvening(QDate(2026, 12, 15), QTime(22, 5), Qt::UTC);
    // Kyiv is two hours ahead of UTC in winter, so 19:05 becomes 21:05, and 22:00 becomes midnight
    // of the next day. In summer it is three hours, so 09:30 becomes 12:30. Work time is the
    // distance to now: from 19:05 to 22:05 is 03:00:00, and from 20:05 the day before it is
    // 26:00:00, since the hours do not start again at 24. A time part in the date is ignored.
    const Row rows[] = {
        {"three hours, winter", winterEvening, "2026-12-15", "19:05:00", "Dec 15, 2026", "21:05", "03:00:00"},
        {"opened past local midnight", winterEvening, "2026-12-15", "22:00:00", "Dec 16, 2026", "00:00", "00:05:00"},
        {"a date with a time part", winterEvening, "2026-12-15T00:00:00.000Z", "19:05:00", "Dec 15, 2026", "21:05", "03:00:00"},
        {"summer time", QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC), "2026-07-01", "09:30:00", "Jul 1, 2026", "12:30",
         "02:30:00"},
        {"more than a day", winterEvening, "2026-12-14", "20:05:00", "Dec 14, 2026", "22:05", "26:00:00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the modal exists and standing still, so the work time has one exact value and
        // does not tick on during the test.
        test::FakeClock clock(row.now);
        DialogRig rig;
        rig.login(false, std::nullopt, openShift(), true, 2);
        QJsonObject shift = staffShift(7, 30, "Olena");
        shift["open_date"] = row.openDate;
        shift["open_time"] = row.openTime;
        answer(rig, {{"/staffShifts", ScriptedReply::json(200, QJsonObject{{"data", QJsonArray{shift}}})}});
        Running<void> modal(showStaffShifts(rig.root.get()));
        auto* controller = rig.controller<StaffShiftsController>();
        ASSERT_TRUE(controller);
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->rows().size() == 1 && !controller->isLoading(); }, 20000));
        const QVariantMap shown = controller->rows().first().toMap();
        EXPECT_EQ(shown["date"].toString(), row.date);
        EXPECT_EQ(shown["time"].toString(), row.time);
        EXPECT_EQ(shown["workTime"].toString(), row.workTime);
        controller->close();
        ASSERT_TRUE(modal.wait());
    }
}

TEST(StaffShiftsModal, CardsUpTo600PixelsThenTheTable) {
    struct Case {
        int width;
        const char* list;
        const char* control;
        const char* shot;
    };
    // The list and its close control have different names in the two layouts, so finding both
    // proves which one was built. The widths are the last for cards and the first for the table.
    for (const Case& c : {Case{600, "staffShiftsCards", "staffShiftCloseButton_2", "staff_shifts_600"},
                          Case{601, "staffShiftsTable", "staffShiftCloseChip_2", "staff_shifts_601"}}) {
        SCOPED_TRACE(c.width);
        DialogRig rig({c.width, 720});
        rig.login(false, std::nullopt, openShift(), true, 2);
        answer(rig, {{"/staffShifts", staffList()}});
        Running<void> modal(showStaffShifts(rig.root.get()));
        auto* controller = rig.controller<StaffShiftsController>();
        ASSERT_TRUE(controller);
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->rows().size() == 3; }, 20000));
        (void)QTest::qWaitFor([&] { return rig.item(c.list) && rig.item(c.control); }, test::kWaitBoundMs);
        ASSERT_TRUE(test::waitStill(rig.view));
        EXPECT_TRUE(rig.item(c.list));
        EXPECT_TRUE(rig.item(c.control));
        // The cashier's own shift has no close control in either layout, so both names are looked
        // for at both widths.
        EXPECT_FALSE(rig.item("staffShiftCloseButton_1"));
        EXPECT_FALSE(rig.item("staffShiftCloseChip_1"));
        rig.shot(c.shot);
        controller->close();
        ASSERT_TRUE(modal.wait());
    }
}

TEST(StaffShiftsModal, FailedLoadShowsTheErrorView) {
    DialogRig rig;
    rig.login(false, std::nullopt, openShift());
    answer(rig, {{"/staffShifts", ScriptedReply::json(500, QJsonObject{{"message", "down"}})}});
    Running<void> modal(showStaffShifts(rig.root.get()));
    auto* controller = rig.controller<StaffShiftsController>();
    ASSERT_TRUE(controller);
    // Both conditions are needed: the error must be set and the loading over, as the error view is
    // expected only after the load has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->hasError() && !controller->isLoading(); }, 20000));
    (void)QTest::qWaitFor([&] { return rig.item("staffShiftsError") != nullptr; }, test::kWaitBoundMs);
    // The error view comes with a way to try again, so a failed load does not force the cashier to
    // leave the modal.
    EXPECT_TRUE(rig.item("staffShiftsError"));
    EXPECT_TRUE(rig.item("staffShiftsRetry"));
    rig.shot("staff_shifts_error");
    controller->close();
    ASSERT_TRUE(modal.wait());
}

}  // namespace
}  // namespace quenla
