/*
 * Runs the offline sync against stub sources and a scripted HTTP server, then checks what reached
 * the local stores and what the notifier's state says. Product, category, table and booking data
 * come from stubs, while the ticket lists are served over HTTP by a handler that picks the list
 * from the status parameter. Tests set up data and failure flags first, run a sync to its end and
 * then read the state, the log or the toast. Those that go through startOfflineSync first put
 * their own notifier into a provider container, because that is where the function finds it. Two
 * table-driven tests pin down when a cached ticket survives the copy the server sends.
 */
#include "core/localization/localization.h"
#include "presentation/widgets/common/toast_notification.h"
#include "support/log_capture.h"
#include "tickets/sync/sync_test_support.h"

#include <QJsonArray>

namespace quenla::test {
namespace {

QJsonArray asArray(const QList<TicketModel>& tickets) {
    QJsonArray array;
    for (const TicketModel& t : tickets) array.append(t.toJson());
    return array;
}

// Adds one product, one category, a ticket handler and a watched notifier to the shared sync
// fixture. Tests that need a fresh state build another OfflineSyncNotifier from the same sources,
// so stub flags and stored tickets are shared between them.
class OfflineSyncTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        // The toast is a single shared instance, so one left by an earlier test would break the
        // checks that nothing is shown.
        ToastNotification::dismiss();
        ProductModel tea;
        tea.id = QStringLiteral("40");
        tea.name = QStringLiteral("Tea");
        tea.image = QStringLiteral("http://127.0.0.1:1/tea.png");
        productRemote.products = {tea};
        CategoryModel drinks;
        drinks.id = QStringLiteral("1");
        drinks.name = QStringLiteral("Drinks");
        drinks.image = QStringLiteral("http://127.0.0.1:1/drinks.png");
        productRemote.categories = {drinks};
        // The lists are read when a request arrives, not when the handler is set, so a test can
        // fill them after SetUp. A status other than OPEN gets the completed list.
        server.setHandler([this](const RecordedRequest& request) {
            if (request.method == "GET" && request.path == QStringLiteral("/pos-api/tickets")) {
                const QString status = request.query.queryItemValue(QStringLiteral("status"));
                return ScriptedReply::json(200, asArray(status == QStringLiteral("OPEN") ? openOnServer : completedOnServer));
            }
            return ScriptedReply::json(404, QJsonObject{});
        });
        notifier = std::make_unique<OfflineSyncNotifier>(sources());
        watch = notifier->listen([this](const OfflineSyncState&, const OfflineSyncState& next) {
            // State changes that leave the progress alone add no entry. The first change is
            // recorded whatever its value, which is why a full run's list starts with 0.0.
            if (progress.isEmpty() || progress.last() != next.overallProgress) progress << next.overallProgress;
        });
    }

    QList<TicketModel> openOnServer;
    QList<TicketModel> completedOnServer;
    std::unique_ptr<OfflineSyncNotifier> notifier;
    QList<double> progress;
    // Declared after the notifier and the progress list, so it is destroyed before both and its
    // callback cannot outlive what it uses.
    state::Subscription watch;
    // Stands for the open page that a run is tied to; it lives as long as the test, unlike the
    // page in ClosedScreenSkipsPicturesAndTheNotice.
    QObject screen;
};

TEST_F(OfflineSyncTest, FullRunFillsEveryStoreAndCompletes) {
    openOnServer = {ticket("open-1", TicketStatus::OPEN)};
    completedOnServer = {ticket("done-1", TicketStatus::COMPLETED)};
    LogCapture log;

    ASSERT_FALSE(runVoid(notifier->fullOfflineSync(&screen)));

    const OfflineSyncState& s = notifier->state();
    EXPECT_TRUE(s.isComplete());
    EXPECT_FALSE(s.isSyncing);
    EXPECT_EQ(s.overallProgress, 1.0);
    EXPECT_FALSE(s.errorMessage);
    // Six steps, each adding a sixth cut to three decimals: 1/6 gives 0.166, 4/6 gives 0.666. The
    // values are compared exactly, so rounding to 0.167 would fail here.
    EXPECT_EQ(progress, (QList<double>{0.0, 0.166, 0.333, 0.5, 0.666, 0.833, 1.0}));
    EXPECT_EQ(productLocal.products.size(), 1);
    EXPECT_EQ(productLocal.categories.size(), 1);
    EXPECT_TRUE(local.getTicketById("open-1"));
    EXPECT_TRUE(local.getTicketById("done-1"));
    EXPECT_EQ(tables.saved, tables.rows);
    EXPECT_EQ(bookings.saved, bookings.rows);
    // Bookings of the coming week; completed tickets of the past week.
    ASSERT_EQ(bookings.spans.size(), 1);
    EXPECT_EQ(bookings.spans[0].first, clock.now());
    // 604800 seconds is 7 * 24 * 3600, seven days. The test clock stands still during the run, so
    // both ends can be compared exactly.
    EXPECT_EQ(bookings.spans[0].second, clock.now().addSecs(604800));
    // The ticket step asks for open tickets first and completed ones last. Only the completed
    // request is limited by dates.
    const RecordedRequest& completed = server.requests().last();
    EXPECT_EQ(completed.query.queryItemValue("status"), "COMPLETED");
    EXPECT_TRUE(completed.query.hasQueryItem("start_date"));
    EXPECT_TRUE(completed.query.hasQueryItem("end_date"));
    EXPECT_FALSE(server.requests().first().query.hasQueryItem("start_date"));
    // Product pictures come before category pictures.
    EXPECT_EQ(images.addresses, (QStringList{"http://127.0.0.1:1/tea.png", "http://127.0.0.1:1/drinks.png"}));
    EXPECT_TRUE(log.contains("OfflineSyncService: Synced 1 open + 1 completed tickets"));
}

// Failed steps are listed in run order; the others still run and succeed.
TEST_F(OfflineSyncTest, FailedStepsAreNamedInRunOrder) {
    // Each flag breaks one stub. The two booking flags separate a failed fetch from a failed save,
    // yet both must be reported as "bookings".
    struct Case {
        const char* name;
        bool products, categories, tables, bookings, bookingsSave;
        QString message;
    };
    const Case cases[] = {
        {"tables only", false, false, true, false, false, "Sync failed: tables"},
        {"products and bookings", true, false, false, true, false, "Sync failed: products, bookings"},
        {"categories and a bookings store failure", false, true, false, false, true,
         "Sync failed: categories, bookings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new notifier for each case, so no status or message carries over from the one before.
        OfflineSyncNotifier run(sources());
        // The stubs outlive the loop pass, so every flag is written each time, including those
        // going back to false.
        productRemote.failProducts = c.products;
        productRemote.failCategories = c.categories;
        tables.fail = c.tables;
        bookings.fail = c.bookings;
        bookings.failSave = c.bookingsSave;
        LogCapture log;
        ASSERT_FALSE(runVoid(run.fullOfflineSync(&screen)));
        const OfflineSyncState& s = run.state();
        EXPECT_EQ(s.errorMessage, c.message);
        // Progress counts steps that have ended, not steps that succeeded: it reaches 1.0 here
        // while isComplete() stays false.
        EXPECT_EQ(s.overallProgress, 1.0);
        EXPECT_FALSE(s.isSyncing);
        EXPECT_FALSE(s.isComplete());
        EXPECT_EQ(s.tablesStatus, c.tables ? SyncStatus::error : SyncStatus::success);
        EXPECT_EQ(s.ticketsStatus, SyncStatus::success);
        EXPECT_EQ(s.imagesStatus, SyncStatus::success);
        // "Sync failed: " is 13 characters long, so mid(13) leaves just the step names, for
        // example "products, bookings".
        EXPECT_TRUE(log.contains(QStringLiteral("OfflineSyncService: Sync steps failed - ") + c.message.mid(13)));
    }
}

TEST_F(OfflineSyncTest, OfflineRunChangesNothingButTheMessageAndShowsTheErrorToast) {
    ASSERT_FALSE(runVoid(notifier->fullOfflineSync(&screen)));
    // Copied before going offline, so the refused run can be compared with the state the good run
    // left.
    const OfflineSyncState done = notifier->state();
    connectivity->set(false);

    state::ProviderContainer container;
    // A second notifier that has never run, used only by the startOfflineSync call below. The
    // refused run on the fixture's notifier is checked separately.
    auto held = std::make_shared<OfflineSyncNotifier>(sources());
    container.overrideWith(offlineSyncProvider, held);
    ASSERT_FALSE(runVoid(notifier->fullOfflineSync(&screen)));
    EXPECT_EQ(notifier->state().errorMessage, QStringLiteral("No internet connection"));
    EXPECT_FALSE(notifier->state().isSyncing);
    EXPECT_EQ(notifier->state().productsStatus, done.productsStatus);
    EXPECT_EQ(notifier->state().overallProgress, done.overallProgress);
    EXPECT_EQ(productRemote.products.size(), 1);

    ASSERT_FALSE(runVoid(startOfflineSync(&screen, container)));
    // The toast carries the general failure text, not the "No internet connection" message held in
    // the state.
    EXPECT_EQ(ToastNotification::instance().type(), ToastType::error);
    EXPECT_EQ(ToastNotification::instance().message(), translate("sync.offlineSyncFailed"));
}

TEST_F(OfflineSyncTest, ButtonRunTellsSuccess) {
    state::ProviderContainer container;
    container.overrideWith(offlineSyncProvider, std::make_shared<OfflineSyncNotifier>(sources()));
    ASSERT_FALSE(runVoid(startOfflineSync(&screen, container)));
    EXPECT_EQ(ToastNotification::instance().type(), ToastType::success);
    EXPECT_EQ(ToastNotification::instance().message(), translate("sync.syncComplete"));
}

// The screen closes during the tables step: no pictures, no notice.
TEST_F(OfflineSyncTest, ClosedScreenSkipsPicturesAndTheNotice) {
    state::ProviderContainer container;
    auto held = std::make_shared<OfflineSyncNotifier>(sources());
    container.overrideWith(offlineSyncProvider, held);
    // Held by a unique_ptr so that the tables stub can destroy it in the middle of the run. The
    // code under test must notice that the object is gone rather than keep using the pointer it
    // was given.
    auto closing = std::make_unique<QObject>();
    tables.onFetch = [&closing] { closing.reset(); };

    ASSERT_FALSE(runVoid(startOfflineSync(closing.get(), container)));

    const OfflineSyncState& s = held->state();
    // The skipped picture step stays idle instead of becoming an error. That keeps isComplete()
    // false although there is no message and the progress reaches 1.0.
    EXPECT_EQ(s.imagesStatus, SyncStatus::idle);
    EXPECT_FALSE(s.errorMessage);
    EXPECT_FALSE(s.isComplete());
    EXPECT_EQ(s.overallProgress, 1.0);
    EXPECT_TRUE(images.addresses.isEmpty());
    EXPECT_FALSE(ToastNotification::instance().shown());
}

// While a run goes on, a second run, a quick sync and a second button press do nothing.
TEST_F(OfflineSyncTest, OneRunAtATime) {
    state::ProviderContainer container;
    auto held = std::make_shared<OfflineSyncNotifier>(sources());
    container.overrideWith(offlineSyncProvider, held);
    // Holds the first run inside the catalogue fetch long enough for the refused calls below to
    // finish while it is still going.
    productRemote.pauseMs = 500;
    // A QCoro task starts running when it is called and returns at its first suspension, so
    // isSyncing is already true on the next line without waiting.
    QCoro::Task<void> first = held->fullOfflineSync(&screen);
    ASSERT_TRUE(held->state().isSyncing);
    const OfflineSyncState during = held->state();

    ASSERT_FALSE(runVoid(held->fullOfflineSync(&screen)));
    ASSERT_FALSE(runVoid(held->quickSync(&screen)));
    // The whole state is compared, so a refused call may not even leave an error message behind.
    EXPECT_EQ(held->state(), during);
    // Its own run was refused and the other is still going: no notice.
    QCoro::Task<void> second = startOfflineSync(&screen, container);
    ASSERT_FALSE(runVoid(std::move(second)));
    EXPECT_FALSE(ToastNotification::instance().shown());

    // The first run has to end normally despite the refused calls, and waiting for it keeps it
    // from running on past the test.
    ASSERT_FALSE(runVoid(std::move(first)));
    EXPECT_TRUE(held->state().isComplete());
}

TEST_F(OfflineSyncTest, QuickSyncRunsCatalogueAndTicketsOnly) {
    ASSERT_FALSE(runVoid(notifier->quickSync(&screen)));
    const OfflineSyncState& s = notifier->state();
    EXPECT_FALSE(s.isSyncing);
    EXPECT_EQ(s.productsStatus, SyncStatus::success);
    EXPECT_EQ(s.categoriesStatus, SyncStatus::success);
    EXPECT_EQ(s.ticketsStatus, SyncStatus::success);
    EXPECT_EQ(s.tablesStatus, SyncStatus::idle);
    EXPECT_EQ(s.imagesStatus, SyncStatus::idle);
    // A quick sync does not move the overall progress, which belongs to the full run.
    EXPECT_EQ(s.overallProgress, 0.0);
    EXPECT_FALSE(tables.saved);

    // Offline: not even started.
    connectivity->set(false);
    // Makes a run that starts by mistake visible: it would turn the products status to error,
    // whereas a refused one leaves the earlier success.
    productRemote.failProducts = true;
    ASSERT_FALSE(runVoid(notifier->quickSync(&screen)));
    EXPECT_EQ(notifier->state().productsStatus, SyncStatus::success);
}

// A pending ticket keeps its cached copy while it is closed here but open there, or has edits
// not yet sent; otherwise the back office's copy replaces it.
TEST_F(OfflineSyncTest, TicketsStepKeepsPendingCopiesThatMatter) {
    // The cached status and the three flags describe the local side; the server always sends the
    // ticket as OPEN. Being pending is not enough by itself: the second case is pending and is
    // still replaced.
    struct Case {
        const char* name;
        TicketStatus cached;
        bool pending;
        bool queuedEdit;
        bool fieldEdit;
        bool keepsCached;
    };
    const Case cases[] = {
        {"paid here, open there", TicketStatus::PAID, true, false, false, true},
        {"open on both sides", TicketStatus::OPEN, true, false, false, false},
        {"open on both sides with a queued edit", TicketStatus::OPEN, true, true, false, true},
        {"open on both sides with a deferred field edit", TicketStatus::OPEN, true, false, true, true},
        {"paid here but not pending", TicketStatus::PAID, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case its own ticket, since the store and the queue are shared: "paid here,
        // open there" becomes "paid-here--open-there".
        const QString uuid = QString::fromLatin1(c.name).replace(' ', '-').replace(',', '-');
        // The last argument ends up in the ticket's comment, which is how the check below tells
        // the local copy from the server's.
        local.saveTicket(ticket(uuid, c.cached, "local"));
        if (c.pending) local.markTicketForSync(uuid);
        if (c.queuedEdit) queue.append(uuid, QJsonObject{{"type", "add_guest"}});
        if (c.fieldEdit) local.saveOfflineFieldUpdate(uuid, "comment", "local");
        openOnServer = {ticket(uuid, TicketStatus::OPEN, "server")};

        OfflineSyncNotifier run(sources());
        ASSERT_FALSE(runVoid(run.fullOfflineSync(&screen)));
        EXPECT_EQ(run.state().ticketsStatus, SyncStatus::success);
        const std::optional<TicketModel> stored = local.getTicketById(uuid);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->comment, c.keepsCached ? QStringLiteral("local") : QStringLiteral("server"));
        // The queued work stays queued either way.
        EXPECT_EQ(queue.hasAny(uuid), c.queuedEdit);
    }
}

// Closed, cancelled or sent to the kitchen here while the lists were on their way: the copy
// and its record stay; nothing reopens it.
TEST_F(OfflineSyncTest, TicketsStepKeepsACopyClosedHereWhileTheListsCame) {
    // At the start of each case the cached ticket is open, with nothing pending or queued. What
    // protects it has to appear while the run is already under way.
    struct Case {
        const char* name;
        TicketStatus closedAs;
        QString record;  // written with the closed copy, "" for none
        bool keepsCached;
    };
    const Case cases[] = {
        {"completed here", TicketStatus::COMPLETED, "completion_%1", true},
        {"cancelled here", TicketStatus::CANCELED, "completion_pending-cancel::%1", true},
        {"sent to the kitchen here", TicketStatus::SENT_TO_KITCHEN, "runners_%1", true},
        {"only a local change, nothing recorded", TicketStatus::OPEN, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString uuid = QString::fromLatin1(c.name).replace(' ', '-').replace(',', '-');
        // The text "before" matches neither expected result, so a copy that nobody updated would
        // fail the check.
        local.saveTicket(ticket(uuid, TicketStatus::OPEN, "before"));
        openOnServer = {ticket(uuid, TicketStatus::OPEN, "server")};
        // The handler serves both the open and the completed list, but the local change must
        // happen once, on the first request. By then the run has started and no list has arrived
        // yet.
        bool closed = false;
        // Replaces the fixture's handler and refers to this pass's locals, so it has to be set
        // again for every case.
        server.setHandler([&](const RecordedRequest& request) {
            if (request.method == "GET" && request.path == QStringLiteral("/pos-api/tickets")) {
                const QString status = request.query.queryItemValue(QStringLiteral("status"));
                if (!closed) {
                    closed = true;  // the cashier closes the ticket while the list is asked for
                    QMap<QString, QJsonObject> records;
                    // The record's key is built from the ticket id, so "runners_%1" becomes
                    // "runners_sent-to-the-kitchen-here". An empty pattern writes no record, and
                    // the server's copy then wins.
                    if (!c.record.isEmpty()) records.insert(c.record.arg(uuid), QJsonObject{{"at", "now"}});
                    local.saveTicketWithRecords(ticket(uuid, c.closedAs, "local"), records, !c.record.isEmpty());
                }
                return ScriptedReply::json(200, asArray(status == QStringLiteral("OPEN") ? openOnServer : completedOnServer));
            }
            return ScriptedReply::json(404, QJsonObject{});
        });

        OfflineSyncNotifier run(sources());
        ASSERT_FALSE(runVoid(run.fullOfflineSync(&screen)));
        EXPECT_EQ(run.state().ticketsStatus, SyncStatus::success);
        const std::optional<TicketModel> stored = local.getTicketById(uuid);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->comment, c.keepsCached ? QStringLiteral("local") : QStringLiteral("server"));
        if (c.keepsCached) {
            EXPECT_EQ(stored->status, c.closedAs);
        }
    }
}

TEST_F(OfflineSyncTest, TicketsStepFailsAloneWhenTheBackOfficeRefuses) {
    // Every HTTP request is refused, but only the ticket step uses this server here, so it is the
    // only one named in the message.
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(500, QJsonObject{}); });
    LogCapture log;
    ASSERT_FALSE(runVoid(notifier->fullOfflineSync(&screen)));
    EXPECT_EQ(notifier->state().ticketsStatus, SyncStatus::error);
    EXPECT_EQ(notifier->state().errorMessage, QStringLiteral("Sync failed: tickets"));
    EXPECT_TRUE(log.contains("OfflineSyncService: Tickets sync failed - ServerException"));
}

// The replay counter shows whether a call got through: one while online, still one after the
// offline call, two once online again.
TEST_F(OfflineSyncTest, PendingChangesGoOnlyWhileOnlineAndNeverThrow) {
    ASSERT_FALSE(runVoid(notifier->syncPendingChanges()));
    EXPECT_EQ(repo->replayCalls, 1);

    connectivity->set(false);
    ASSERT_FALSE(runVoid(notifier->syncPendingChanges()));
    EXPECT_EQ(repo->replayCalls, 1);

    connectivity->set(true);
    // The failing replay is still counted, and its error ends up in the log instead of reaching
    // the caller.
    repo->replayThrows = true;
    LogCapture log;
    ASSERT_FALSE(runVoid(notifier->syncPendingChanges()));
    EXPECT_EQ(repo->replayCalls, 2);
    EXPECT_TRUE(log.contains("OfflineSyncService: Failed to sync pending changes - StateError: replay broke"));
}

TEST(SyncStepsTest, CompleteAndFailedSteps) {
    OfflineSyncState s;
    EXPECT_FALSE(s.isComplete());
    // Goes through the six status fields by member pointer; isComplete() needs all of them to be
    // success.
    for (SyncStatus OfflineSyncState::*field :
         {&OfflineSyncState::productsStatus, &OfflineSyncState::categoriesStatus, &OfflineSyncState::ticketsStatus,
          &OfflineSyncState::tablesStatus, &OfflineSyncState::bookingsStatus, &OfflineSyncState::imagesStatus})
        s.*field = SyncStatus::success;
    EXPECT_TRUE(s.isComplete());
    // The failures are set in reverse, so the expected list shows that the order comes from
    // failedSteps() and not from when they happened. A failed picture step makes the state
    // incomplete but is not listed.
    s.imagesStatus = SyncStatus::error;
    s.bookingsStatus = SyncStatus::error;
    s.productsStatus = SyncStatus::error;
    EXPECT_FALSE(s.isComplete());
    EXPECT_EQ(s.failedSteps(), (QStringList{"products", "bookings"}));
}

}  // namespace
}  // namespace quenla::test
