/*
 * Drives the fiscal banners, the badge and the problem list against a scripted server and a fake
 * clock. A controller sends its request through the REST client, the answer changes a holder in
 * the container, and the tests read that holder along with the number of requests that arrived.
 * Timers move only when a test advances the clock, while answers arrive through the event loop, so
 * advancing and waiting take turns. To prove that no request was sent, a test calls settle()
 * before it counts. The last tests load the QML items and dialogs and look at what is on screen.
 */
#include "dialog_rig.h"
#include "support/fake_clock.h"
#include "support/screen_checks.h"
#include "support/waits.h"

#include "presentation/providers/fiscal_resend_provider.h"
#include "presentation/providers/fiscal_status_providers.h"
#include "presentation/screens/fiscal/fiscal_banners.h"
#include "core/utils/detached_task.h"
#include "core/routing/app_router.h"
#include "presentation/screens/home/home_screen_controller.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QSignalSpy>

namespace quenla {
namespace {

using test::DialogRig;
using test::ScriptedReply;

// The rig with the real receipt client over its REST client and a fake clock for every interval.
struct BannerRig : DialogRig {
    // Runs after the members have been built, so the ticket client already exists when it is
    // handed to the container. The overrides stand before a test creates a controller, which then
    // finds these clients.
    explicit BannerRig(QSize size = {1280, 720}, bool dark = false) : DialogRig(size, dark) {
        container.overrideWith(fiscalResendApiProvider, std::make_shared<FiscalResendApi>(auth.api));
        container.overrideWith(ticketDataSourceProvider, detail::borrowed<TicketRemoteDataSource>(ticketClient));
        container.overrideWith(webSocketServiceProvider, detail::borrowed(socket));
        rig();
    }
    void rig() {
        // The table is read when a request arrives, so a test can change a reply between two
        // polls. Keys match the end of the path: "/fiscal-pending" does not match
        // "/fiscal-pending/resend", so the unordered search cannot mix them up. A path without an
        // entry gets an empty object with status 200.
        server.setHandler([this](const test::RecordedRequest& r) {
            for (auto it = replies.begin(); it != replies.end(); ++it)
                if (r.path.endsWith(it.key())) return it.value();
            return ScriptedReply::json(200, QJsonObject{});
        });
    }
    // Counts requests that reached the server, which says nothing yet about their answers having
    // been handled; wait for a state or call settle() for that.
    int count(const QString& path) const { return static_cast<int>(requestsTo(path).size()); }
    // A later request of this till's client has gone and come back, the fake clock standing
    // still: a request started before it has reached the server too.
    void settle() { (void)QCoro::waitFor(auth.api.get(QStringLiteral("/later"))); }
    QHash<QString, ScriptedReply> replies;
    test::FakeClock clock;
    test::QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    TicketRemoteDataSourceImpl ticketClient{auth.api};
};

// The count is read from the length of the list: receipts(2) holds the entries "0" and "1", and
// receipts(0) is an empty list.
ScriptedReply receipts(int n) {
    QJsonArray list;
    for (int i = 0; i < n; ++i) list.append(QJsonObject{{"uuid", QString::number(i)}});
    return ScriptedReply::json(200, list);
}

// Builds one register entry for each value, all under the same id, so offline({125}) describes a
// single register with 125 minutes.
ScriptedReply offline(QJsonArray minutes) {
    QJsonArray registers;
    for (const QJsonValue& m : minutes) registers.append(QJsonObject{{"id", 1}, {"zalyshylosHvylyn", m}});
    return ScriptedReply::json(200, QJsonObject{{"izvestno", true}, {"kasy", registers}});
}

// Both fields come from n, so they cannot contradict each other: 0 gives false and 2 gives true.
ScriptedReply pendingCount(int n) { return ScriptedReply::json(200, QJsonObject{{"hasPending", n > 0}, {"count", n}}); }

TEST(FiscalBanners, ResendAnswerIsRead) {
    // Gives one sent and two failed: the third entry holds the text "true", which is not the
    // boolean and counts as a failure. The reason is taken from the second entry, as the third has
    // none.
    const QJsonArray mixed = {QJsonObject{{"ok", true}}, QJsonObject{{"ok", false}, {"oshibka", "Tax server refused"}},
                              QJsonObject{{"ok", "true"}}};
    EXPECT_EQ(FiscalResendOutcome::fromAnswer(mixed), (FiscalResendOutcome{1, 2, QStringLiteral("Tax server refused")}));
    EXPECT_EQ(FiscalResendOutcome::fromAnswer(QJsonArray{}), (FiscalResendOutcome{0, 0, std::nullopt}));
    EXPECT_EQ(FiscalResendOutcome::fromAnswer(QJsonArray{QJsonObject{{"ok", false}}}), (FiscalResendOutcome{0, 1, std::nullopt}));
    // One malformed entry rejects the whole answer, even after a good one; no partial result is
    // returned. A reason that is not text is malformed as well.
    EXPECT_THROW(FiscalResendOutcome::fromAnswer(QJsonArray{QJsonObject{{"ok", true}}, 5}), FormatException);
    EXPECT_THROW(FiscalResendOutcome::fromAnswer(QJsonArray{QJsonObject{{"ok", false}, {"oshibka", 7}}}), FormatException);
}

TEST(FiscalBanners, ReceiptsAreCountedAtOnceAndEveryMinute) {
    BannerRig rig;
    rig.replies["/fiscal-pending"] = receipts(2);
    NonFiscalReceiptsBannerController banner(rig.container);
    banner.setPollInBackground(true);
    banner.start();
    // The limit of 20 seconds is real time and only an upper bound; waiting runs the event loop
    // but does not move the fake clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.container.read(nonFiscalCountProvider).state() == 2; }, 20000));
    EXPECT_FALSE(banner.shown());  // the hidden copy never takes space
    // 59 seconds and then 1 more make exactly one minute, so the test shows both that the poll is
    // not early and that it is not late.
    rig.clock.advance(59000);
    // Without this, a request sent too early might still be on its way and the count below would
    // pass by luck.
    rig.settle();
    EXPECT_EQ(rig.count("/fiscal-pending"), 1);
    // A failed count keeps the last one.
    rig.replies["/fiscal-pending"] = ScriptedReply::json(500, QJsonObject{{"message", "down"}});
    rig.clock.advance(1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.count("/fiscal-pending") == 2; }, 20000));
    // The failed request has reached the server, but its answer may not have been handled yet;
    // checking the kept value before that would prove nothing.
    rig.settle();
    EXPECT_EQ(rig.container.read(nonFiscalCountProvider).state(), 2);
    // No body counts as none.
    rig.replies["/fiscal-pending"] = ScriptedReply{200, {}, {}, 0, false};
    // The scripted answer is a success without a body, and it has to bring the count from 2 down
    // to 0.
    rig.clock.advance(60000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.container.read(nonFiscalCountProvider).state() == 0; }, 20000));
    const auto sent = rig.requestsTo("/fiscal-pending");
    EXPECT_EQ(sent.last().method, "GET");
    EXPECT_TRUE(sent.last().header("authorization").startsWith("Bearer "));
}

TEST(FiscalBanners, ResendAnswers) {
    struct Case {
        const char* name;
        ScriptedReply answer;
        QString message;
        bool allSent;
        // An answer that may hide the resend made (an error status, an unreadable 2xx) is read back
        // by sending it again: it sends only what still waits.
        int sends = 1;
    };
    const QList<Case> cases = {
        {"all sent", ScriptedReply::json(200, QJsonArray{QJsonObject{{"ok", true}}, QJsonObject{{"ok", true}}}),
         translate("fiscalSync.nefiskalni.doslano", {{"ok", "2"}}), true},
        {"empty list", ScriptedReply::json(200, QJsonArray{}), translate("fiscalSync.nefiskalni.doslano", {{"ok", "0"}}), true},
        {"partly", ScriptedReply::json(200, QJsonArray{QJsonObject{{"ok", true}}, QJsonObject{{"ok", false}, {"oshibka", "refused"}}}),
         translate("fiscalSync.nefiskalni.chastichno", {{"ok", "1"}, {"ne", "1"}, {"prichina", "refused"}}), false},
        {"server error", ScriptedReply::json(502, QJsonObject{}), translate("fiscalSync.nefiskalni.neVyshlo"), false, 2},
        {"not a list", ScriptedReply::json(200, QJsonObject{{"ok", true}}), translate("fiscalSync.nefiskalni.neVyshlo"), false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BannerRig rig;
        rig.replies["/fiscal-pending/resend"] = c.answer;
        // The holder starts at 2 and the server answers 0 or 1, so in both outcomes the value has
        // to change, which proves that it was read again.
        rig.replies["/fiscal-pending"] = receipts(c.allSent ? 0 : 1);
        rig.container.read(nonFiscalCountProvider).set(2);
        NonFiscalReceiptsBannerController banner(rig.container);
        banner.setShowBanner(true);
        EXPECT_TRUE(banner.shown());
        // Connected before the resend starts, so the end signal cannot be missed.
        QSignalSpy ended(&banner, &NonFiscalReceiptsBannerController::resendEnded);
        banner.resend();
        // The flag is up as soon as resend() returns, before an answer can arrive; that is what
        // makes the second call below a no-op.
        EXPECT_TRUE(banner.sending());
        banner.resend();  // ignored while one runs
        ASSERT_TRUE(ended.wait(5000));
        EXPECT_EQ(ended[0][0].toString(), c.message);
        EXPECT_EQ(ended[0][1].toBool(), c.allSent);
        // One request where the answer was readable, two where it was not. The doubled call above
        // adds none in either case.
        EXPECT_EQ(rig.count("/fiscal-pending/resend"), c.sends);
        EXPECT_EQ(rig.requestsTo("/fiscal-pending/resend")[0].method, "POST");
        // The count is asked again at once.
        EXPECT_EQ(rig.container.read(nonFiscalCountProvider).state(), c.allSent ? 0 : 1);
        EXPECT_FALSE(banner.sending());
        EXPECT_EQ(DialogRig::toast(), c.message);
        EXPECT_EQ(ToastNotification::instance().type(), c.allSent ? ToastType::success : ToastType::warning);
    }
}

// Two things cause a question: the five-minute timer and a real change of the number flag.
TEST(FiscalBanners, OfflineStateEveryFiveMinutesAndWhenTheNumberFlagChanges) {
    BannerRig rig;
    rig.replies["/shifts/prro-oflajn"] = offline({125});
    FiscalOfflineBannerController banner(rig.container);
    banner.setPollInBackground(true);
    banner.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.container.read(fiscalOfflineStateProvider).state().offline; }, 20000));
    EXPECT_EQ(rig.count("/shifts/prro-oflajn"), 1);
    // 299 seconds and then 1 more make the full five minutes; the first step must not cause a
    // second request.
    rig.clock.advance(299000);
    rig.settle();
    EXPECT_EQ(rig.count("/shifts/prro-oflajn"), 1);
    rig.clock.advance(1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.count("/shifts/prro-oflajn") == 2; }, 20000));
    rig.container.read(fiscalOfflineProvider).set(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.count("/shifts/prro-oflajn") == 3; }, 20000));
    rig.container.read(fiscalOfflineProvider).set(true);  // no change, no ask
    rig.settle();
    EXPECT_EQ(rig.count("/shifts/prro-oflajn"), 3);
}

TEST(FiscalBanners, OfflineRemainderAndColour) {
    // A fixed start makes the end time computable: 10:00 plus 125 minutes, or 2 h 5 min, is 12:05,
    // and plus 180 minutes is 13:00.
    const QDateTime now(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime);
    struct Case {
        const char* name;
        FiscalOfflineState state;
        bool numberFlag;
        bool shown;
        bool urgent;
        QString remainder;
    };
    const QString chas = translate("fiscalSync.oflajnChas", {{"h", "2"}, {"m", "5"}});
    // 180 minutes is not yet urgent, 125 is. Zero minutes has its own text instead of "0 h 0 min".
    // When the state is unknown the banner can still show because of the number, but without a
    // remainder.
    const QList<Case> cases = {
        {"125 min", {true, true, 125}, false, true, true,
         translate("fiscalSync.oflajnZalyshok", {{"chas", chas}, {"koly", "May 1 12:05"}})},
        {"180 min", {true, true, 180}, false, true, false,
         translate("fiscalSync.oflajnZalyshok",
                   {{"chas", translate("fiscalSync.oflajnChas", {{"h", "3"}, {"m", "0"}})}, {"koly", "May 1 13:00"}})},
        {"used up", {true, true, 0}, false, true, true, translate("fiscalSync.oflajnVycherpano")},
        {"unknown, offline number", FiscalOfflineState::unknown(), true, true, false, QString()},
        {"known online beats the number", {true, false, std::nullopt}, true, false, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BannerRig rig;
        // Set before the controller is created, since the end time in the text is counted from
        // this clock.
        rig.clock.set(now);
        rig.container.read(fiscalOfflineStateProvider).set(c.state);
        rig.container.read(fiscalOfflineProvider).set(c.numberFlag);
        // start() is not called, so what the banner shows comes from the two holders filled above
        // and not from a poll.
        FiscalOfflineBannerController banner(rig.container);
        banner.setShowBanner(true);
        EXPECT_EQ(banner.shown(), c.shown);
        EXPECT_EQ(banner.urgent(), c.urgent);
        EXPECT_EQ(banner.remainder(), c.remainder);
    }
}

// Two timers are followed on one time line. At 0 s the check fails, at 60 s it is repeated and
// finds two shifts, until 240 s nothing more is sent, at 300 s the sync runs, and at 600 s it is
// skipped because nothing is pending any more.
TEST(FiscalBanners, PendingShiftsRecheckedOnlyAfterAFailureAndSyncedWhilePending) {
    BannerRig rig;
    rig.replies["/shifts/pending-fiscal-count"] = ScriptedReply::json(500, QJsonObject{{"message", "down"}});
    rig.replies["/shifts/sync-pending-fiscal"] =
        ScriptedReply::json(200, QJsonObject{{"success", true}, {"synced", 2}, {"failed", 0}, {"pendingCount", 0}});
    PendingFiscalSyncBannerController banner(rig.container);
    banner.setPollInBackground(true);
    banner.start();
    ShiftNotifier& shifts = rig.container.read(shiftProvider);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shifts.state().fiscalCheckFailed; }, 20000));
    EXPECT_EQ(banner.view(), PendingFiscalSyncBannerController::View::CheckFailed);
    // Failed: asked again after a minute; then it succeeds with shifts pending.
    rig.replies["/shifts/pending-fiscal-count"] = pendingCount(2);
    rig.clock.advance(60000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shifts.state().hasPendingFiscalShifts; }, 20000));
    EXPECT_EQ(rig.count("/shifts/pending-fiscal-count"), 2);
    // Succeeded: not asked again by the banner.
    rig.clock.advance(180000);
    // Three minutes on, neither a repeated check nor an early sync may have been sent; the two
    // counts below need any such request to have arrived.
    rig.settle();
    EXPECT_EQ(rig.count("/shifts/pending-fiscal-count"), 2);
    EXPECT_EQ(rig.count("/shifts/sync-pending-fiscal"), 0);
    // The fifth minute syncs, silently; with nothing pending the next one does not.
    ToastNotification::dismiss();
    // Completes 60 + 180 + 60 = 300 seconds since the start. The toast was cleared just before, so
    // an empty one afterwards shows that the automatic sync reported nothing.
    rig.clock.advance(60000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.count("/shifts/sync-pending-fiscal") == 1; }, 20000));
    // A second wait is needed: the request is counted when it arrives, but the pending flag falls
    // only once its answer has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shifts.state().hasPendingFiscalShifts; }, 20000));
    EXPECT_EQ(DialogRig::toast(), QString());
    rig.clock.advance(300000);
    rig.settle();
    EXPECT_EQ(rig.count("/shifts/sync-pending-fiscal"), 1);
}

TEST(FiscalBanners, AutoSyncSkipsItsTurnWhileASyncRuns) {
    BannerRig rig;
    rig.replies["/shifts/pending-fiscal-count"] = pendingCount(1);
    ScriptedReply slow = ScriptedReply::json(200, QJsonObject{{"success", true}, {"synced", 1}, {"failed", 0}, {"pendingCount", 0}});
    // Keeps the first sync unanswered long enough for the timer's turn to fall inside it; with an
    // immediate answer there would be nothing to skip.
    slow.delayMs = 600;
    rig.replies["/shifts/sync-pending-fiscal"] = slow;
    PendingFiscalSyncBannerController banner(rig.container);
    // Shorter than the REST client's time-out, which runs on the same clock.
    banner.setAutoSyncInterval(20000);
    banner.setPollInBackground(true);
    banner.start();
    ShiftNotifier& shifts = rig.container.read(shiftProvider);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shifts.state().hasPendingFiscalShifts; }, 20000));
    startDetached(shifts.syncPendingFiscalShifts(), QStringLiteral("test sync"));
    // The sync must have marked itself as running before the clock moves, otherwise the timer
    // would find no sync in progress.
    ASSERT_TRUE(shifts.state().isSyncingFiscal);
    rig.clock.advance(20000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shifts.state().isSyncingFiscal; }, 20000));
    // The single request is the one started by hand; the timer's turn during it was dropped and
    // not made up for afterwards.
    EXPECT_EQ(rig.count("/shifts/sync-pending-fiscal"), 1);
}

TEST(FiscalBanners, SyncResultMessages) {
    // In an outcome the first number is what failed and the last what was synced. Failures with
    // nothing synced give the plain failure text; failures next to 2 synced give the partial one
    // with both numbers.
    const QList<std::tuple<const char*, FiscalSyncOutcome, QString>> cases = {
        {"success", {0, "", true, 3}, translate("fiscalSync.syncSuccess", {{"synced", "3"}})},
        {"nothing synced", {1, "", false, 0}, translate("fiscalSync.syncFailed")},
        {"partly", {1, "", false, 2}, translate("fiscalSync.syncPartial", {{"synced", "2"}, {"failed", "1"}})},
    };
    for (const auto& [name, outcome, message] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(PendingFiscalSyncBannerController::syncResultMessage(outcome), message);
    }
}

TEST(FiscalBanners, BadgeColourAndNumber) {
    struct Case {
        const char* name;
        int receipts;
        FiscalOfflineState state;
        int count;
        int level;
    };
    // The level follows urgency: offline with 400 minutes left gives 1, while 90 minutes together
    // with waiting receipts gives 2.
    const QList<Case> cases = {
        {"nothing", 0, FiscalOfflineState::unknown(), 0, 0},
        {"offline, plenty of time", 0, {true, true, 400}, 1, 1},
        {"offline, little time, receipts", 2, {true, true, 90}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BannerRig rig;
        rig.container.read(nonFiscalCountProvider).set(c.receipts);
        rig.container.read(fiscalOfflineStateProvider).set(c.state);
        FiscalBadgeController badge(rig.container);
        EXPECT_EQ(badge.count(), c.count);
        EXPECT_EQ(badge.level(), c.level);
    }
    // The first argument is the level. At level 0 the second argument chooses between two greys.
    EXPECT_EQ(FiscalBadgeController::colorOf(2, false), QColor("#B71C1C"));
    EXPECT_EQ(FiscalBadgeController::colorOf(1, true), QColor("#E65100"));
    EXPECT_EQ(FiscalBadgeController::colorOf(0, true), QColor("#B0B0B0"));
    EXPECT_EQ(FiscalBadgeController::colorOf(0, false), QColor("#757575"));
}

// A banner's button ends the row from 420 px on, and stands below the text when narrower, so the
// text keeps the banner's width on a phone: the sync of a failed check, the resend of receipts.
TEST(FiscalBanners, ButtonPlacementByWidth) {
    BannerRig rig;
    rig.login(true, QList<LegalEntity>{test::entity(1, "FOP", 10)}, test::shiftOf(55));
    // The failed check gives the sync banner a reason to show, and the one waiting receipt further
    // down does the same for the resend banner.
    rig.replies["/shifts/pending-fiscal-count"] = ScriptedReply::json(500, QJsonObject{});
    // The notifier is a parameter and not a capture: captures live in the lambda object, while
    // parameters are kept in the coroutine's own frame across its suspensions.
    test::runVoid([](ShiftNotifier& s) -> QCoro::Task<void> { co_await s.checkPendingFiscalShifts(); }(rig.container.read(shiftProvider)));
    ASSERT_TRUE(rig.container.read(shiftProvider).state().fiscalCheckFailed);
    // Agrees with the holder set below, so a poll by the banner would not bring the count to zero
    // and hide it.
    rig.replies["/fiscal-pending"] = receipts(1);
    rig.container.read(nonFiscalCountProvider).set(1);
    const struct {
        const char* file;
        const char* button;
        const char* text;  // the longest text beside or above the button
    } banners[] = {
        {"PendingFiscalSyncBanner.qml", "pendingFiscalSync", "pendingFiscalText"},
        {"NonFiscalReceiptsBanner.qml", "nefiskalniResend", "nefiskalniText"},
    };
    for (const auto& b : banners) {
        // 419 and 420 stand on either side of the switch, so moving the limit by a single pixel
        // fails one of them.
        for (const auto& [width, inRow] : {std::pair{328, false}, std::pair{419, false}, std::pair{420, true}}) {
            SCOPED_TRACE(std::string(b.file) + " at " + std::to_string(width));
            QQmlComponent component(rig.view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/") + QString::fromLatin1(b.file)));
            // The property is passed at creation, so the item never exists without it. The pointer
            // owns the item; the parent set below only places it in the scene.
            std::unique_ptr<QQuickItem> banner(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"showBanner", true}})));
            ASSERT_TRUE(banner) << component.errorString().toStdString();
            banner->setParentItem(rig.root.get());
            banner->setWidth(width);
            ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isVisible(); }, test::kWaitBoundMs));
            // Positions are read after a drawn frame, because the new width reaches the layout
            // only when the scene is next updated.
            ASSERT_TRUE(test::waitFrame(rig.view));
            QQuickItem* button = DialogRig::find(banner.get(), b.button);
            QQuickItem* text = DialogRig::find(banner.get(), b.text);
            ASSERT_TRUE(button && text);
            // The button may sit inside nested layouts, so its corner is converted to the banner's
            // own coordinates before it is compared.
            const QPointF at = button->mapToItem(banner.get(), QPointF(0, 0));
            // Below the texts: its top is under the title's line; in the row: beside the texts.
            EXPECT_EQ(at.y() > 40, !inRow) << at.y();
            // In both placements the button ends less than 20 px from the banner's right edge: at
            // 328 that means beyond 308.
            EXPECT_GT(at.x() + button->width(), width - 20);
            // Below, the button leaves the texts the banner's width less its icon.
            if (!inRow) {
                // At 328 the text must be wider than 228, which it could not be if the button
                // still shared the row.
                EXPECT_GT(text->width(), width - 100) << text->width();
            }
        }
    }
}

// The open dialog has to follow the holders: once the resend succeeds and the count drops to 0,
// the row with its button disappears and the "all fine" item takes its place without reopening.
TEST(FiscalBanners, ProblemListFollowsTheHolders) {
    BannerRig rig;
    rig.login(true, QList<LegalEntity>{test::entity(1, "FOP", 10)}, test::shiftOf(55));
    rig.container.read(nonFiscalCountProvider).set(1);
    rig.replies["/fiscal-pending/resend"] = ScriptedReply::json(200, QJsonArray{QJsonObject{{"ok", true}}});
    rig.replies["/fiscal-pending"] = receipts(0);
    // Showing the dialog is a task that lasts until it is closed, so it is kept running here while
    // the test works with its controller.
    test::Running<void> dialog(showFiscalProblems(rig.root.get(), true));
    auto* c = rig.controller<FiscalProblemsController>();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->afterOpenLine());
    EXPECT_FALSE(c->allFine());
    QQuickItem* resend = rig.item("nefiskalniResend");
    ASSERT_TRUE(resend);
    // Emits the signal by name instead of sending a mouse event, so neither the button's position
    // nor its size matters.
    QMetaObject::invokeMethod(resend, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->allFine(); }, 20000));
    EXPECT_FALSE(c->afterOpenLine());
    EXPECT_FALSE(rig.item("nefiskalniResend"));
    EXPECT_TRUE(rig.item("problemyVseGarazd"));
    // Must come before the wait below, which ends only when the dialog has closed.
    c->dismiss();
    ASSERT_TRUE(dialog.wait());
}

// The home page resets the flag, checks the pending shifts and 2 s later offers the problem list,
// only when there is a problem.
TEST(FiscalBanners, ProblemListTwoSecondsAfterAShiftOpens) {
    for (const int receiptsWaiting : {1, 0}) {
        SCOPED_TRACE(receiptsWaiting);
        BannerRig rig;
        rig.login(true, QList<LegalEntity>{test::entity(1, "FOP", 10)}, test::shiftOf(55));
        rig.replies["/shifts/pending-fiscal-count"] = pendingCount(0);
        rig.container.read(nonFiscalCountProvider).set(receiptsWaiting);
        rig.container.read(routerProvider).go(paths::home);
        HomeScreenController home(rig.container);
        home.setHost(rig.root.get());
        home.start();
        // Connected before the flag is set, so an offer made too early would be counted as well.
        QSignalSpy offered(&home, &HomeScreenController::fiscalProblemsOffered);
        rig.container.read(shiftOpenProvider).set(true);
        // Read without running the event loop in between: the home page has to reset the flag
        // while it is being set.
        EXPECT_FALSE(rig.container.read(shiftOpenProvider).state());
        // The home screen's start-up steps may ask for the count too.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.count("/shifts/pending-fiscal-count") >= 1; }, 20000));
        // The pause starts once the count has been read, which may take a while under load.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.clock.timerDueIn(2000); }, 20000));
        // One millisecond short of the pause nothing may be offered; the next single step
        // completes the 2000.
        rig.clock.advance(1999);
        EXPECT_EQ(offered.count(), 0);
        rig.clock.advance(1);
        // Matters most in the pass without receipts, where there is no event to wait for: it gives
        // a wrong offer the time to show up.
        rig.settle();
        if (receiptsWaiting > 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return offered.count() > 0 && rig.controller<FiscalProblemsController>(); },
                                        test::kWaitBoundMs));
        }
        // The wait above accepts any number of offers; this is what demands exactly one, or none
        // when there is no problem.
        EXPECT_EQ(offered.count(), receiptsWaiting > 0 ? 1 : 0);
        auto* list = rig.controller<FiscalProblemsController>();
        EXPECT_EQ(list != nullptr, receiptsWaiting > 0);
        if (list) {
            EXPECT_TRUE(list->afterOpenLine());
            list->dismiss();
        }
    }
}

TEST(FiscalBanners, Screenshots) {
    for (const test::Look& look : test::kLooks) {
        SCOPED_TRACE(look.name);
        // Switched before the rig is built, so the screen is created in this locale from the
        // start.
        switchLocale(look.locale);
        {
            BannerRig rig({1280, 720}, look.dark);
            test::mirrorLikeTheRootView(rig.view);
            rig.login(true, QList<LegalEntity>{test::entity(1, "FOP", 10)}, test::shiftOf(55));
            // The fixed time keeps the printed end of the offline period the same in every run.
            // With 3 receipts, 125 minutes and 2 pending shifts the list has several kinds of
            // problem to lay out at once.
            rig.clock.set(QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
            rig.container.read(nonFiscalCountProvider).set(3);
            rig.container.read(fiscalOfflineStateProvider).set({true, true, 125});
            rig.replies["/shifts/pending-fiscal-count"] = pendingCount(2);
            test::runVoid([](ShiftNotifier& s) -> QCoro::Task<void> { co_await s.checkPendingFiscalShifts(); }(rig.container.read(shiftProvider)));
            test::Running<void> dialog(showFiscalProblems(rig.root.get(), true));
            auto* c = rig.controller<FiscalProblemsController>();
            ASSERT_TRUE(c);
            // The opening animation has to be over first; a half-open dialog could be reported as
            // a fault and would spoil the picture.
            ASSERT_TRUE(test::waitStill(rig.view));
            const QStringList faults = test::screenFaults(rig.view);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            rig.shot(QStringLiteral("prro_problems_") + look.name);
            c->dismiss();
            ASSERT_TRUE(dialog.wait());
        }
        // The rig was destroyed at the end of the block above, so no screen is open during this
        // change, and tests that run later find the English locale again.
        switchLocale("en_US");
    }
}

}  // namespace
}  // namespace quenla
