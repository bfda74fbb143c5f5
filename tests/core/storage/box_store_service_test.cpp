/*
 * Runs the box store service and the institution cache cleaner against real box files in a
 * temporary directory. Building a service from a support and a documents folder already settles
 * the store folder and copies old box files into it; init() comes next, and only then do
 * openBoxes(), openBoxesInTurns() or getBox() hand out boxes. The cleaner tests sit on top:
 * switchToInstitution() compares the given id with a mark kept in the metadata box, and on a
 * change it empties the institution's boxes and leaves the choice of tickets to a
 * TicketCacheClearing object. Many checks read the captured log, so the message texts are part of
 * what is fixed here.
 */
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/institution_cache_cleaner.h"

#include "boxstore/failing_box.h"
#include "core/constants/storage_keys.h"
#include "core/errors/exceptions.h"
#include "prefs/preferences_store.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using boxstore::BoxStore;

// Replaces whatever the file held, and the QFile destructor flushes and closes it, so the bytes
// are on disk on return. A failed ASSERT leaves only this helper; the calling test runs on.
void touch(const QString& path, const QByteArray& content = "old") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The two folders are only paths under the temporary directory: nothing here creates them, so a
// test can check whether the service did.
class BoxStoreServiceTest : public ::testing::Test {
protected:
    QString support() const { return dir.filePath("support"); }
    QString documents() const { return dir.filePath("documents"); }
    QTemporaryDir dir;
};

TEST_F(BoxStoreServiceTest, OpenBoxesBeforeInitFailsAndOpensNothing) {
    BoxStoreService service({support(), documents()});
    EXPECT_THROW(service.openBoxes(), StateError);
    // Caught by hand because the message is checked too; FAIL() covers the case where getBox()
    // returns without throwing.
    try {
        service.getBox("tickets");
        FAIL();
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QString("Box \"tickets\" is not open. Call openBoxes() first."));
    }
    // Neither the construction nor the two refused calls may leave a folder on disk.
    EXPECT_FALSE(QDir(support()).exists());
}

TEST_F(BoxStoreServiceTest, InitOnceThenAllTenBoxesOpen) {
    test::LogCapture log;
    BoxStoreService service({support(), documents()});
    service.init();
    // The repeated call is tolerated: the service stays initialised and the log gets one warning,
    // not an exception.
    service.init();
    EXPECT_TRUE(service.isInitialised());
    EXPECT_EQ(log.levels().count(Logger::Level::Warning), 1);
    service.openBoxes();
    service.openBoxes();
    for (const QString& name : BoxStoreService::boxNames()) EXPECT_EQ(service.getBox(name)->name(), name);
    EXPECT_EQ(BoxStoreService::boxNames().size(), 13);
    // Opening alone creates the file, since nothing has been written to this box.
    EXPECT_TRUE(QFile::exists(QDir(service.storeFolder()).filePath(BoxStore::fileName("sync_queue"))));
}

TEST_F(BoxStoreServiceTest, MigrationCopiesOnlyIntoAFolderWithoutBoxFiles) {
    QDir().mkpath(documents());
    touch(QDir(documents()).filePath(BoxStore::fileName("tickets")), "t");
    touch(QDir(documents()).filePath(BoxStore::fileName("printers")), "p");
    touch(QDir(documents()).filePath("unrelated.txt"));

    test::LogCapture log;
    // The constructor does the migration, which is why the log line and the files are checked
    // without any init(). The count is 2: the tickets and printers files match a box file name,
    // unrelated.txt does not.
    BoxStoreService first({support(), documents()});
    const QString folder = first.storeFolder();
    EXPECT_TRUE(log.contains("Till stores moved to " + folder + ": 2"));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(BoxStore::fileName("tickets"))));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(BoxStore::fileName("printers"))));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("unrelated.txt")));
    // The files are copied, so the old folder keeps its own.
    EXPECT_TRUE(QFile::exists(QDir(documents()).filePath(BoxStore::fileName("tickets"))));

    // Second start: the folder holds a box file, so a newer old file is not copied over it.
    touch(QDir(documents()).filePath(BoxStore::fileName("products")), "x");
    // Called directly, migrate() returns the number of files copied. The folder already holds two
    // box files, so even products, which it lacks, stays behind and the result is 0.
    EXPECT_EQ(BoxStoreService::migrate(documents(), folder), 0);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(BoxStore::fileName("products"))));
    QFile tickets(QDir(folder).filePath(BoxStore::fileName("tickets")));
    ASSERT_TRUE(tickets.open(QIODevice::ReadOnly));
    EXPECT_EQ(tickets.readAll(), QByteArray("t"));
}

TEST_F(BoxStoreServiceTest, AMigratedBoxOpensWithItsData) {
    {
        // The inner scope destroys the old store before the service is built, so the migration
        // copies a file that no store still holds open.
        BoxStore old;
        old.init(documents());
        old.openBox("sync_queue")->put("pending_tickets", QJsonObject{{"uuids", QJsonArray{"u1"}}});
    }
    BoxStoreService service({support(), documents()});
    service.init();
    service.openBoxes();
    EXPECT_EQ(service.getBox("sync_queue")->get("pending_tickets"), (QJsonObject{{"uuids", QJsonArray{"u1"}}}));
}

TEST_F(BoxStoreServiceTest, ADamagedBoxIsSetAsideAndTheBoxesOpen) {
    BoxStoreService service({support(), documents()});
    service.init();
    // 4096 bytes of 'x' are no readable box. They are planted after init() and before openBoxes(),
    // the step that first reads the file.
    touch(QDir(service.storeFolder()).filePath(BoxStore::fileName("bookings")), QByteArray(4096, 'x'));
    test::LogCapture log;
    EXPECT_NO_THROW(service.openBoxes());
    // The name stays usable: an empty box takes the place of the unreadable one, and the failure
    // is logged for that box alone, not for the whole opening.
    EXPECT_EQ(service.getBox("bookings")->size(), 0);
    EXPECT_TRUE(log.contains("BoxStoreService: Box \"bookings\" could not be read")) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.contains("Error opening boxes"));
}

// Start-up leaves the boxes closed: a read opens its box with what was stored, the boxes open
// one a turn of the event loop (a damaged one set aside on the way), and a read from another
// thread never opens a box there.
TEST_F(BoxStoreServiceTest, BoxesOpenOnFirstUseOrInTurnsAndOnlyOnTheirThread) {
    {
        BoxStore old;
        // Written straight into the folder the service uses below the support path, so the data is
        // found without a migration.
        old.init(QDir(support()).filePath("quenla_boxes"));
        old.openBox("tickets")->put("u1", QJsonObject{{"n", 1}});
    }
    BoxStoreService service({support(), documents()});
    service.init();
    // After init() a read opens its own box, with no openBoxes() before it.
    EXPECT_EQ(service.getBox("tickets")->get("u1"), (QJsonObject{{"n", 1}}));

    // An exception leaving a std::thread ends the process, so the message is carried out in this
    // optional. join() comes before the read, and a getBox() that did not throw would leave it
    // empty and fail the comparison.
    std::optional<QString> elsewhere;
    std::thread([&] {
        try {
            service.getBox("printers");
        } catch (const StateError& error) {
            elsewhere = error.message();
        }
    }).join();
    EXPECT_EQ(elsewhere, QString("Box \"printers\" is not open. Call openBoxes() first."));
    EXPECT_FALSE(service.store().isOpen("printers"));

    // The bookings box is still closed here, so the damage is met when its turn comes.
    touch(QDir(service.storeFolder()).filePath(BoxStore::fileName("bookings")), QByteArray(4096, 'x'));
    test::LogCapture log;
    QObject context;
    service.openBoxesInTurns(&context);
    EXPECT_FALSE(service.store().isOpen("products"));  // not before the event loop turns
    // qWaitFor() runs the event loop, which is what lets the turns happen; the last log line marks
    // their end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("BoxStoreService: All boxes open"); }, 20000));
    for (const QString& name : BoxStoreService::boxNames()) EXPECT_TRUE(service.store().isOpen(name)) << name.toStdString();
    EXPECT_TRUE(log.contains("BoxStoreService: Box \"bookings\" could not be read")) << log.lines().join('\n').toStdString();
    // The box opened earlier by the read keeps its entry through the turns.
    EXPECT_EQ(service.getBox("tickets")->size(), 1);
}

// The ticket store's rule, over the real boxes: keep the tickets listed as pending.
class PendingTicketsKeeper final : public TicketCacheClearing {
public:
    explicit PendingTicketsKeeper(BoxStoreService& boxes) : _boxes(boxes) {}
    void clearTicketsExceptPending() override {
        // With no pending entry the list is empty, so every ticket would be dropped.
        const auto pending = _boxes.getBox("sync_queue")->get("pending_tickets").value_or(QJsonObject{});
        QStringList keep;
        for (const QJsonValue& uuid : pending.value("uuids").toArray()) keep << uuid.toString();
        auto tickets = _boxes.getBox("tickets");
        // Keys are gathered first and removed in one call, so the box does not change during the
        // walk. In the fixture below the keys are k, pending and done: pending is kept, k and done
        // go.
        QStringList drop;
        for (const QString& key : tickets->keys())
            if (!keep.contains(key)) drop << key;
        tickets->removeAll(drop);
    }
    int calls = 0;

private:
    BoxStoreService& _boxes;
};

// Members are built in order, each using the ones above it, and destroyed before the base's
// temporary directory, so the service is gone before its files are removed.
class CleanerTest : public BoxStoreServiceTest {
protected:
    void SetUp() override {
        service.init();
        service.openBoxes();
        // Metadata is left out so that a test begins without an institution mark.
        for (const QString& name : BoxStoreService::boxNames())
            if (name != "metadata") service.getBox(name)->put("k", QJsonObject{{"box", name}});
        service.getBox("tickets")->putAll({{"pending", QJsonObject{{"n", 1}}}, {"done", QJsonObject{{"n", 2}}}});
        // Together with "k" this makes two entries in sync_queue, the size expected after a
        // switch.
        service.getBox("sync_queue")->put("pending_tickets", QJsonObject{{"uuids", QJsonArray{"pending"}}});
    }
    qsizetype size(const QString& name) { return service.getBox(name)->size(); }
    QJsonObject mark() { return service.getBox("metadata")->get("cache_institution_id").value_or(QJsonObject{}); }

    BoxStoreService service{{support(), documents()}};
    PendingTicketsKeeper tickets{service};
    prefs::MemoryPreferencesStore preferences;
    InstitutionCacheCleaner cleaner{service, tickets, &preferences};
};

TEST_F(CleanerTest, BookingNotesStayWithTheirInstitution) {
    const QString notes = QStringLiteral(R"({"b1": "window seat"})");
    preferences.setString(storage_keys::kBookingNotesCache, notes);
    preferences.setString(QStringLiteral("theme_mode"), QStringLiteral("dark"));
    // With no mark yet, the first call only records id 1 and returns false; the second finds the
    // same id. Only the move from 1 to 2 removes the notes, while the theme, which belongs to no
    // institution, stays.
    EXPECT_FALSE(cleaner.switchToInstitution(1));
    EXPECT_FALSE(cleaner.switchToInstitution(1));
    EXPECT_EQ(preferences.getString(storage_keys::kBookingNotesCache), notes);
    EXPECT_TRUE(cleaner.switchToInstitution(2));
    EXPECT_FALSE(preferences.contains(storage_keys::kBookingNotesCache));
    EXPECT_EQ(preferences.getString(QStringLiteral("theme_mode")), QStringLiteral("dark"));
}

TEST_F(CleanerTest, SwitchFrom12To15EmptiesTheInstitutionBoxes) {
    EXPECT_FALSE(cleaner.switchToInstitution(12));
    EXPECT_EQ(mark(), (QJsonObject{{"id", 12}}));
    EXPECT_EQ(size("products"), 1);
    EXPECT_FALSE(cleaner.switchToInstitution(12));
    EXPECT_EQ(size("products"), 1);

    EXPECT_TRUE(cleaner.switchToInstitution(15));
    for (const char* emptied : {"products", "categories", "tables", "floors", "bookings"})
        EXPECT_EQ(size(emptied), 0) << emptied;
    EXPECT_EQ(service.getBox("tickets")->keys(), QStringList{"pending"});
    for (const char* kept : {"pos_terminals", "printers"}) EXPECT_EQ(size(kept), 1) << kept;
    // The list of pending tickets must survive the switch, as the ticket rule reads it to decide
    // what to keep.
    EXPECT_EQ(size("sync_queue"), 2);
    EXPECT_EQ(mark(), (QJsonObject{{"id", 15}}));
}

TEST_F(CleanerTest, AMarkThatIsNotAnIntegerCountsAsNone) {
    // A string, a fraction and a null are each treated like a missing mark: 15 is recorded, false
    // is returned and products keeps its entry. The mark is overwritten at the start of each
    // round.
    for (const QJsonValue& odd : {QJsonValue("12"), QJsonValue(12.5), QJsonValue(QJsonValue::Null)}) {
        service.getBox("metadata")->put("cache_institution_id", QJsonObject{{"id", odd}});
        EXPECT_FALSE(cleaner.switchToInstitution(15));
        EXPECT_EQ(size("products"), 1);
        EXPECT_EQ(mark(), (QJsonObject{{"id", 15}}));
    }
}

TEST_F(CleanerTest, ABoxThatFailsToClearIsLoggedAndTheRestGoOn) {
    cleaner.switchToInstitution(12);
    // The predicate answers true for every write, so clearing this box fails while reads still
    // reach the real one, which is how its size can be checked as 1.
    auto failing = std::make_shared<boxstore::FailingBox>(service.getBox("tables"),
                                                          [](const boxstore::BoxWrite&) { return true; });
    service.store().replaceOpenBox("tables", failing);
    test::LogCapture log;
    // A failed box does not change the answer: the switch from 12 to 15 still counts as done.
    EXPECT_TRUE(cleaner.switchToInstitution(15));
    EXPECT_TRUE(log.contains("InstitutionCacheCleaner: Error clearing box \"tables\" - "));
    EXPECT_EQ(size("tables"), 1);
    EXPECT_EQ(size("floors"), 0);
    EXPECT_EQ(size("bookings"), 0);
    EXPECT_EQ(service.getBox("tickets")->keys(), QStringList{"pending"});
}

}  // namespace
}  // namespace quenla
