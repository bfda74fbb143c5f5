/*
 * Exercises a store of named boxes, each a key-ordered set of JSON objects served from memory and
 * backed by its own SQLite file. A typical test writes through a box, closes the store, opens the
 * same folder again and compares, which shows that memory and file agree. A store needs init with
 * a folder before openBox, and a notice handler has to be set before the opening it should report
 * on. Failures are produced by triggers in the database, by overwritten bytes, or by a FailingBox
 * that refuses chosen writes. Rewrites have their own order: created from the box, written to disk
 * possibly on another thread, then landed in memory.
 */
#include "boxstore/box_store.h"
#include "boxstore/failing_box.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace quenla::boxstore {
namespace {

// Keeps only the nine permission bits. A failed stat gives 0, which matches neither of the modes
// expected below, so a missing file fails the comparison.
unsigned modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

// The number tells entries apart, and the nested list of mixed types makes an equality check cover
// the whole JSON round trip.
QJsonObject obj(int n) { return QJsonObject{{"n", n}, {"nested", QJsonObject{{"list", QJsonArray{1, "a", true}}}}}; }

// Another connection makes the box's file refuse to take the key "bad", as a failing disk would.
void refuseKeyBad(const QString& folder, const QString& box) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "saboteur");
        db.setDatabaseName(QDir(folder).filePath(BoxStore::fileName(box)));
        // A fatal assertion returns from this helper only, not from the test that called it, which
        // is why callers check HasFatalFailure afterwards.
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // The trigger is stored in the database file, so it also fires for inserts made through
        // the box's own connection. ABORT undoes just the failing statement and leaves the
        // transaction open, so undoing earlier statements of the same call is up to the box.
        ASSERT_TRUE(q.exec("CREATE TRIGGER no_bad BEFORE INSERT ON entries WHEN NEW.key = 'bad' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        db.close();
    }
    // Qt requires that no database or query object still uses a connection when it is removed; the
    // inner braces end both before this call.
    QSqlDatabase::removeDatabase("saboteur");
}

class BoxStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The folder does not exist yet, so the store has to create it.
        store.init(dir.filePath("boxes"));
    }
    // Declared before the store, so it is destroyed after it and the files' folder outlives the
    // open boxes.
    QTemporaryDir dir;
    BoxStore store;
};

TEST_F(BoxStoreTest, WritesSurviveClosingAndReopening) {
    auto box = store.openBox("Tickets");
    box->put("b", obj(2));
    box->putAll({{"a", obj(1)}, {"c", obj(3)}});
    box->put("b", obj(20));
    box->remove("c");
    // From here on the new store can learn the content only from the file.
    store.closeAll();
    box.reset();

    BoxStore reopened;
    reopened.init(dir.filePath("boxes"));
    auto again = reopened.openBox("Tickets");
    // "b" was written first, yet the keys come back sorted, and its second value has replaced the
    // first.
    EXPECT_EQ(again->keys(), (QStringList{"a", "b"}));
    EXPECT_EQ(again->get("b"), obj(20));
    EXPECT_EQ(again->values(), (QList<QJsonObject>{obj(1), obj(20)}));
    EXPECT_FALSE(again->get("c").has_value());
    EXPECT_TRUE(QFile::exists(QDir(dir.filePath("boxes")).filePath(BoxStore::fileName("Tickets"))));
    // File names ignore letter case, so two boxes whose names differ only in case would map to one
    // file.
    EXPECT_EQ(BoxStore::fileName("Tickets"), BoxStore::fileName("tickets"));
}

TEST_F(BoxStoreTest, KeysAndValuesAreDataNotSql) {
    // Quotes, SQL text, wildcard characters, non-Latin letters and the empty string are all
    // ordinary keys and must come back unchanged.
    const QStringList keys = {"x'); DROP TABLE entries; --", "owner_\"quoted\"", "ключ ü", "", "a%b_c"};
    auto box = store.openBox("sync_queue");
    for (int i = 0; i < keys.size(); ++i) box->put(keys[i], QJsonObject{{"v", keys[i]}, {"i", i}});
    store.closeAll();
    box.reset();
    BoxStore reopened;
    reopened.init(dir.filePath("boxes"));
    auto again = reopened.openBox("sync_queue");
    ASSERT_EQ(again->size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) EXPECT_EQ(again->get(keys[i]), (QJsonObject{{"v", keys[i]}, {"i", i}})) << i;
    // Removing an absent key is no error and must not change the count, hence exactly one fewer
    // below.
    again->removeAll({keys[0], "absent"});
    EXPECT_FALSE(again->contains(keys[0]));
    EXPECT_EQ(again->size(), keys.size() - 1);
}

TEST_F(BoxStoreTest, ClearEmptiesTheFileToo) {
    auto box = store.openBox("products");
    box->putAll({{"1", obj(1)}, {"2", obj(2)}});
    box->clear();
    EXPECT_EQ(box->size(), 0);
    store.closeAll();
    box.reset();
    BoxStore reopened;
    reopened.init(dir.filePath("boxes"));
    // A size of zero in memory would not show that the rows were deleted; a fresh store reading
    // the file does.
    EXPECT_EQ(reopened.openBox("products")->size(), 0);
}

TEST_F(BoxStoreTest, OpeningTwiceGivesTheSameBox) {
    EXPECT_EQ(store.openBox("printers"), store.openBox("printers"));
    EXPECT_TRUE(store.isOpen("printers"));
    // box() only looks up what is already open and gives null otherwise, unlike openBox, which
    // opens on demand.
    EXPECT_EQ(store.box("floors"), nullptr);
}

TEST(BoxStore, RefusesWithoutFolderAndSetsADamagedFileAside) {
    BoxStore store;
    // No init has been called, so there is no folder to open the file in.
    EXPECT_THROW(store.openBox("tickets"), BoxStoreError);

    QTemporaryDir dir;
    // These bytes lack the SQLite header, so the file cannot be read as a database at all.
    const QByteArray garbage(4096, 'x');
    QFile damaged(dir.filePath(BoxStore::fileName("tickets")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(garbage);
    damaged.close();
    QStringList notices;
    // Set before the box is opened, because the damage is found and reported during openBox.
    store.setNotice([&](const QString& text) { notices << text; });
    store.init(dir.path());
    auto box = store.openBox("tickets");
    EXPECT_EQ(box->size(), 0);
    box->put("a", obj(1));
    EXPECT_EQ(box->get("a"), obj(1));

    const QStringList aside = QDir(dir.path()).entryList({"tickets.box.sqlite.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << QDir(dir.path()).entryList().join(' ').toStdString();
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The damaged file is renamed with its bytes intact, so its content can still be examined,
    // while an empty box takes over the old name.
    EXPECT_EQ(kept.readAll(), garbage);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains("Box \"tickets\" could not be read")) << notices.first().toStdString();
    EXPECT_TRUE(notices.first().contains(aside.first())) << notices.first().toStdString();
}

TEST_F(BoxStoreTest, ABrokenPageSetsTheFileAsideRatherThanOpeningPartOfTheBox) {
    const QString path = QDir(dir.filePath("boxes")).filePath(BoxStore::fileName("tickets"));
    {
        QMap<QString, QJsonObject> many;
        // 2000 entries with 200 characters of padding each come to over 400,000 bytes, about a
        // hundred pages of 4096, so page 50 lies well inside the table.
        for (int i = 0; i < 2000; ++i) many.insert(QString("k%1").arg(i, 4, 10, QChar('0')), QJsonObject{{"pad", QString(200, 'p')}});
        store.openBox("tickets")->putAll(many);
        // The last connection to close folds the write-ahead log into the main file, which the
        // direct overwrite below depends on.
        store.closeAll();
    }
    {
        // A page in the middle of the table overwritten: the scan stops there with an error.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GT(file.size(), 60 * 4096);
        file.seek(50 * 4096);
        file.write(QByteArray(4096, char(0xff)));
    }
    QStringList notices;
    BoxStore reopened;
    reopened.setNotice([&](const QString& text) { notices << text; });
    reopened.init(dir.filePath("boxes"));
    auto box = reopened.openBox("tickets");
    // Entries ahead of the broken page may still be readable, but a partly filled box would look
    // like a complete one, so the expected size is 0.
    EXPECT_EQ(box->size(), 0);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains("Box \"tickets\" could not be read")) << notices.first().toStdString();
    EXPECT_EQ(QDir(dir.filePath("boxes")).entryList({"tickets.box.sqlite.damaged-*"}, QDir::Files).size(), 1);
}

TEST_F(BoxStoreTest, AnUnreadableEntryIsMovedToTheQuarantineTable) {
    const QString path = QDir(dir.filePath("boxes")).filePath(BoxStore::fileName("sync_queue"));
    store.openBox("sync_queue")->putAll({{"a", obj(1)}, {"c", obj(3)}});
    store.closeAll();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "damage");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // "b" holds JSON that is cut off, while "d" holds valid JSON that is an array. Both count
        // as unreadable because a value has to be an object.
        ASSERT_TRUE(q.exec("INSERT INTO entries (key, value) VALUES ('b', '{\"n\": 2'), ('d', '[4]')"));
        db.close();
    }
    QSqlDatabase::removeDatabase("damage");

    QStringList notices;
    BoxStore reopened;
    reopened.setNotice([&](const QString& text) { notices << text; });
    reopened.init(dir.filePath("boxes"));
    auto box = reopened.openBox("sync_queue");
    // Unlike a broken page, a single bad value costs only its own entry: the good ones stay and
    // the file is not set aside.
    EXPECT_EQ(box->keys(), (QStringList{"a", "c"}));
    EXPECT_EQ(box->get("c"), obj(3));
    EXPECT_EQ(notices.size(), 2) << notices.join('\n').toStdString();
    EXPECT_TRUE(notices.join('\n').contains("the unreadable entry \"b\" was moved to its quarantine table"));
    // A later write under the same key does not overwrite what was kept aside.
    box->put("b", obj(20));
    reopened.closeAll();
    box.reset();

    QStringList quarantined;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT key, value, reason FROM quarantine ORDER BY key"));
        while (q.next()) quarantined << q.value(0).toString() + "=" + q.value(1).toString() + " (" + q.value(2).toString() + ")";
        db.close();
    }
    QSqlDatabase::removeDatabase("check");
    // The quarantine still holds the broken text of "b" although a new "b" was stored in the
    // meantime.
    EXPECT_EQ(quarantined, (QStringList{"b={\"n\": 2 (not a JSON object)", "d=[4] (not a JSON object)"}));

    BoxStore third;
    third.init(dir.filePath("boxes"));
    // The new "b" is an ordinary entry, and "d" does not come back from quarantine.
    EXPECT_EQ(third.openBox("sync_queue")->keys(), (QStringList{"a", "b", "c"}));
}

// Reads and writes of a box, and the same reads from its file opened again.
class BoxReads : public BoxStoreTest {
protected:
    // Reuses the fixture's store, so closeAll has to come first to make openBox read the file
    // again. Callers drop their own pointer to the box before calling this.
    std::shared_ptr<Box> reopen() {
        store.closeAll();
        store.init(dir.filePath("boxes"));
        return store.openBox("products");
    }
};

TEST_F(BoxReads, ReadsGiveWhatWasWrittenInKeyOrder) {
    auto box = store.openBox("products");
    box->putAll({{"b", obj(2)}, {"a", obj(1)}, {"ключ", obj(4)}, {"c", obj(3)}});
    // The first part holds the puts, the second the keys to remove. "c" goes, "d" arrives, and the
    // absent key is ignored.
    box->apply({{{"d", obj(5)}}, {"c", "absent"}});
    // One set of checks serves both the live box and the reopened one, so the two cannot drift
    // apart.
    const auto check = [](const std::shared_ptr<Box>& read) {
        EXPECT_EQ(read->keys(), (QStringList{"a", "b", "d", "ключ"}));
        EXPECT_EQ(read->values(), (QList<QJsonObject>{obj(1), obj(2), obj(5), obj(4)}));
        EXPECT_EQ(read->size(), 4);
        EXPECT_TRUE(read->contains("d"));
        EXPECT_FALSE(read->contains("c"));
        EXPECT_EQ(read->get("ключ"), obj(4));
        EXPECT_FALSE(read->get("c").has_value());
        QList<QJsonObject> decoded;
        for (const QByteArray& text : read->encodedValues()) {
            decoded << QJsonDocument::fromJson(text).object();
            // A text kept for the box's life takes no more room than it needs.
            EXPECT_EQ(text.capacity(), text.size());
        }
        EXPECT_EQ(decoded, read->values());
        // The fallback to an empty array turns a missing entry into a failed comparison instead of
        // a read through an empty optional.
        EXPECT_EQ(QJsonDocument::fromJson(read->encodedValue("ключ").value_or(QByteArray())).object(), obj(4));
        EXPECT_FALSE(read->encodedValue("c").has_value());
    };
    check(box);
    box.reset();
    check(reopen());
}

// The keys under a prefix, in key order, and no key beside them: a prefix of another, the
// prefix itself as a key, keys just before and after it in order.
TEST_F(BoxReads, KeysWithAPrefixAreTheKeysThatBeginWithIt) {
    auto box = store.openBox("products");
    for (const char* key : {"pending", "pending_", "pending_a", "pending_b", "pending_tickets", "pendinh_a",
                               "pendinf_z", "ops_a", "pending-cancel::a", "pending_ключ"})
        box->put(key, obj(1));
    box->remove("pending_b");
    struct Row {
        const char* prefix;
        QStringList keys;
    };
    // "pendinf_z" and "pendinh_a" sort just outside the "pending" range, as f, g and h follow each
    // other. "-" sorts before "_", so "pending-cancel::a" precedes "pending_". The last row takes
    // the box's keys at this point, so all writes have to be done above.
    const Row rows[] = {
        {"pending_", {"pending_", "pending_a", "pending_tickets", "pending_ключ"}},
        {"pending_t", {"pending_tickets"}},
        {"pending_tickets", {"pending_tickets"}},
        {"pending_ticketsx", {}},
        {"pending", {"pending", "pending-cancel::a", "pending_", "pending_a", "pending_tickets", "pending_ключ"}},
        {"ops_", {"ops_a"}},
        {"zzz", {}},
        {"", box->keys()},
    };
    const auto check = [&](const std::shared_ptr<Box>& read) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.prefix);
            EXPECT_EQ(read->keysWithPrefix(row.prefix), row.keys);
        }
    };
    check(box);
    box.reset();
    check(reopen());
}

TEST_F(BoxReads, AReaderGivesItsPartsOnOtherThreads) {
    auto box = store.openBox("products");
    QMap<QString, QJsonObject> many;
    for (int i = 0; i < 300; ++i) many.insert(QString("k%1").arg(i, 3, 10, QChar('0')), obj(i));
    box->putAll(many);
    // Taken after putAll, since a reader covers the content as it stood when it was made.
    const Box::EncodedReader reader = box->encodedReader();
    ASSERT_EQ(reader.size, 300);
    // Two parts read at once, each on a thread of the pool.
    const auto part = [&reader](qsizetype from, qsizetype count) {
        // The task holds a reference to the reader, which therefore has to live until both results
        // have been fetched.
        return QtConcurrent::run([&reader, from, count] {
            QList<int> numbers;
            reader.read(from, count, [&](const QByteArray& text) {
                numbers << QJsonDocument::fromJson(text).object().value("n").toInt();
            });
            return numbers;
        });
    };
    auto first = part(0, 120);
    // Asks for 500 entries where 180 are left; reading past the end simply stops at the last one.
    auto second = part(120, 500);
    // result() waits for each task, and joining them in this order gives the key order whichever
    // thread finishes first.
    QList<int> numbers = first.result() + second.result();
    QList<int> expected;
    for (int i = 0; i < 300; ++i) expected << i;
    EXPECT_EQ(numbers, expected);
    EXPECT_FALSE(reader.changed());
    box->remove("k000");
    EXPECT_TRUE(reader.changed());
    // A change is measured from the moment a reader was made, so a new one starts unchanged.
    EXPECT_FALSE(box->encodedReader().changed());
}

// A reader can tell that an entry was not written since it took its text, without reading it:
// the text is the same object until the entry is written again, whatever else is written.
TEST_F(BoxReads, AnEntrysTextStaysTheSameObjectUntilTheEntryIsWritten) {
    auto box = store.openBox("products");
    box->putAll({{"a", obj(1)}, {"b", obj(2)}});
    // Holding this copy keeps the shared buffer alive, so its address cannot be reused by a later
    // text and the pointer comparison stays meaningful.
    const QByteArray taken = *box->encodedValue("a");
    const auto same = [&] { return box->encodedValue("a")->constData() == taken.constData(); };
    EXPECT_TRUE(same());
    box->put("b", obj(3));
    box->apply({{{"c", obj(4)}}, {"b"}});
    EXPECT_TRUE(same());
    // Writing equal content still counts as a write: the text is a new object although its bytes
    // are the same.
    box->put("a", obj(1));
    EXPECT_FALSE(same());
    EXPECT_EQ(*box->encodedValue("a"), taken);
}

TEST_F(BoxReads, AFailedWriteLeavesEveryReadAsItWas) {
    auto box = store.openBox("products");
    box->putAll({{"a", obj(1)}, {"z", obj(26)}});
    const Box::EncodedReader reader = box->encodedReader();
    refuseKeyBad(dir.filePath("boxes"), "products");
    ASSERT_FALSE(HasFatalFailure());
    // The batch removes "a" and also puts "b", so a partial success would show up in the keys or
    // in the value of "a".
    EXPECT_THROW(box->apply({{{"b", obj(2)}, {"bad", obj(3)}}, {"a"}}), BoxStoreError);
    EXPECT_EQ(box->keys(), (QStringList{"a", "z"}));
    EXPECT_EQ(box->get("a"), obj(1));
    // A write that was rolled back must not count as a change, or readers would be renewed for
    // nothing.
    EXPECT_FALSE(reader.changed());
}

// A rewrite is written on a thread of the pool through a connection of its own and lands on the
// box's thread: the whole content replaced at once, in memory and on disk alike, with the box's
// own writes ordered as they reached the file.
TEST_F(BoxReads, ARewriteWrittenOnAnotherThreadLandsWithTheWritesOrderedAsOnDisk) {
    const auto entries = [](std::initializer_list<std::pair<const char*, int>> items) {
        QMap<QString, QByteArray> out;
        // A rewrite takes texts that are already encoded, in the same form the box itself uses.
        for (const auto& [key, n] : items) out.insert(key, Box::encode(obj(n)));
        return out;
    };
    struct Row {
        const char* name;
        std::function<void(Box&)> beforeWrite;  // on the box's thread, before the rewrite is written
        std::function<void(Box&)> beforeLand;   // after it is on disk, before it lands
        QStringList keys;
        std::optional<QJsonObject> b;
    };
    // The rewrite brings b=2 and c=3. Writes made before it reaches the file vanish, so "z" is
    // gone; later ones lie over it, so a put of 20 to "b" wins and a batch that adds "d" and
    // removes "c" leaves "b" and "d".
    const Row rows[] = {
        {"alone", {}, {}, {"b", "c"}, obj(2)},
        {"a write before it is replaced by it", [](Box& box) { box.put("z", obj(26)); }, {}, {"b", "c"}, obj(2)},
        {"a put after it lies over it", {}, [](Box& box) { box.put("b", obj(20)); }, {"b", "c"}, obj(20)},
        {"a removal after it", {}, [](Box& box) { box.remove("b"); }, {"c"}, std::nullopt},
        {"a batch after it", {}, [](Box& box) { box.apply({{{"d", obj(4)}}, {"c"}}); }, {"b", "d"}, obj(2)},
        {"a clear after it", {}, [](Box& box) { box.clear(); }, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto box = store.openBox("products");
        // Each row works on the same file, so what the previous row left has to go first.
        box->clear();
        box->putAll({{"a", obj(1)}, {"b", obj(9)}});
        const Box::EncodedReader reader = box->encodedReader();
        const std::shared_ptr<Box::Rewrite> rewrite = box->rewrite();
        if (row.beforeWrite) row.beforeWrite(*box);
        // Waiting here fixes the order: the rewrite is on disk before beforeLand runs, yet the box
        // in memory does not show it yet.
        QtConcurrent::run([rewrite, content = entries({{"b", 2}, {"c", 3}})]() mutable { rewrite->write(std::move(content)); })
            .waitForFinished();
        if (row.beforeLand) row.beforeLand(*box);
        // Landing has to apply the rewrite and keep the writes that reached the file after it,
        // otherwise memory and disk would differ.
        rewrite->land();
        EXPECT_TRUE(reader.changed());
        EXPECT_EQ(box->keys(), row.keys);
        EXPECT_EQ(box->get("b"), row.b);
        box.reset();
        // The same expectations are checked against the file, where the order was settled by the
        // database.
        auto again = reopen();
        EXPECT_EQ(again->keys(), row.keys);
        EXPECT_EQ(again->get("b"), row.b);
    }
}

// Of two rewrites the one that reached the file last is the content, whichever lands first.
TEST_F(BoxReads, TheRewriteWrittenLastIsTheContentWhicheverLandsFirst) {
    for (const bool earlierLandsFirst : {true, false}) {
        SCOPED_TRACE(earlierLandsFirst ? "the earlier lands first" : "the later lands first");
        auto box = store.openBox("products");
        const auto earlier = box->rewrite();
        const auto later = box->rewrite();
        // The order of these two writes decides the result, not the order in which the rewrites
        // were created or landed.
        earlier->write({{"a", Box::encode(obj(1))}});
        later->write({{"b", Box::encode(obj(2))}});
        if (earlierLandsFirst) earlier->land();
        later->land();
        // Landing the earlier rewrite last must not bring back "a", because the file already holds
        // the later content.
        if (!earlierLandsFirst) earlier->land();
        EXPECT_EQ(box->keys(), QStringList{"b"});
        box.reset();
        EXPECT_EQ(reopen()->keys(), QStringList{"b"});
    }
}

TEST_F(BoxReads, ARewriteThatFailsOrComesAfterTheCloseLeavesTheBoxAsItWas) {
    auto box = store.openBox("products");
    box->putAll({{"a", obj(1)}, {"z", obj(26)}});
    refuseKeyBad(dir.filePath("boxes"), "products");
    ASSERT_FALSE(HasFatalFailure());
    const std::shared_ptr<Box::Rewrite> refused = box->rewrite();
    QMap<QString, QByteArray> content{{"b", Box::encode(obj(2))}, {"bad", Box::encode(obj(3))}};
    // The exception is caught on the pool thread and handed over as a bool, so the check does not
    // depend on how QtConcurrent carries exceptions between threads. Capturing by reference works
    // because result() blocks until the task ends.
    const bool threw = QtConcurrent::run([&] {
                           try {
                               refused->write(content);
                           } catch (const BoxStoreError&) {
                               return true;
                           }
                           return false;
                       }).result();
    EXPECT_TRUE(threw);
    refused->land();  // nothing to land
    EXPECT_EQ(box->keys(), (QStringList{"a", "z"}));

    // A rewrite that reaches a closed box writes nothing.
    const std::shared_ptr<Box::Rewrite> late = box->rewrite();
    // The rewrite was made while the box was open, so this covers a write that comes too late: it
    // has to throw and leave the file alone.
    store.closeAll();
    EXPECT_THROW(late->write({{"b", Box::encode(obj(2))}}), BoxStoreError);
    box.reset();
    EXPECT_EQ(reopen()->keys(), (QStringList{"a", "z"}));

    // A failing box judges a rewrite as one batch of its keys.
    auto failing = std::make_shared<FailingBox>(store.openBox("products"), [](const BoxWrite& w) {
        return w.kind == BoxWrite::Kind::Batch && w.keys.contains("x");
    });
    EXPECT_THROW(failing->rewrite()->write({{"x", Box::encode(obj(1))}}), BoxStoreError);
    EXPECT_EQ(failing->failedWrites(), 1);
    const auto passed = failing->rewrite();
    passed->write({{"y", Box::encode(obj(2))}});
    passed->land();
    // A rewrite replaces the whole content, so "a" and "z" are gone as well.
    EXPECT_EQ(failing->keys(), QStringList{"y"});
}

TEST(BoxStore, FolderAndFilesArePrivateWhateverTheUmask) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("boxes");
    // With a mask of 0 nothing is filtered out, so the modes checked below come from the store
    // itself. The mask belongs to the whole process and is put back at the end.
    const ::mode_t old = ::umask(0);
    {
        BoxStore store;
        store.init(folder);
        store.openBox("tickets")->put("a", obj(1));
        store.openBox("printers");
        const QStringList files = QDir(folder).entryList(QDir::Files);
        // The write-ahead log exists beside the database while the box is open, so the listing has
        // to happen before the store goes out of scope.
        EXPECT_TRUE(files.contains("tickets.box.sqlite-wal")) << files.join(' ').toStdString();
        for (const QString& name : files) EXPECT_EQ(modeOf(folder + "/" + name), 0600u) << name.toStdString();
    }
    ::umask(old);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(BoxStoreTest, FailedWritesLeaveTheBoxAsItWas) {
    auto real = store.openBox("sync_queue");
    real->putAll({{"a", obj(1)}, {"b", obj(2)}});
    auto failing = std::make_shared<FailingBox>(real, [](const BoxWrite& w) {
        return w.kind == BoxWrite::Kind::Clear || w.keys.contains("b");
    });
    // From now on the store hands out the wrapper, so code that asks it for this box meets the
    // failures without knowing about them.
    store.replaceOpenBox("sync_queue", failing);
    auto box = store.box("sync_queue");

    // Only "b" is refused, but the call is judged as a whole, so "a" must keep its old value too.
    EXPECT_THROW(box->putAll({{"a", obj(10)}, {"b", obj(20)}}), BoxStoreError);
    EXPECT_THROW(box->remove("b"), BoxStoreError);
    EXPECT_THROW(box->clear(), BoxStoreError);
    EXPECT_EQ(box->get("a"), obj(1));
    EXPECT_EQ(box->get("b"), obj(2));
    box->put("a", obj(11));
    EXPECT_EQ(box->get("a"), obj(11));
    // Counts the refused putAll, remove and clear; the put that went through is not included.
    EXPECT_EQ(failing->failedWrites(), 3);
}

TEST_F(BoxStoreTest, AFailingDiskWriteChangesNeitherMemoryNorFile) {
    auto box = store.openBox("tickets");
    box->putAll({{"a", obj(1)}, {"z", obj(26)}});
    {
        // Another connection makes the database refuse the key "bad" and any clear.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "saboteur");
        db.setDatabaseName(QDir(dir.filePath("boxes")).filePath(BoxStore::fileName("tickets")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TRIGGER no_bad BEFORE INSERT ON entries WHEN NEW.key = 'bad' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        // Fires only for the row "z", so a clear or a removal of both keys may already have
        // deleted "a" when it fails, and that deletion must be undone.
        ASSERT_TRUE(q.exec("CREATE TRIGGER no_clear BEFORE DELETE ON entries WHEN OLD.key = 'z' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        db.close();
    }
    QSqlDatabase::removeDatabase("saboteur");

    // "a" comes first and is written before "bad" fails: the whole call must roll back.
    EXPECT_THROW(box->putAll({{"a", obj(2)}, {"bad", obj(3)}}), BoxStoreError);
    EXPECT_THROW(box->clear(), BoxStoreError);
    EXPECT_THROW(box->removeAll({"a", "z"}), BoxStoreError);
    EXPECT_EQ(box->get("a"), obj(1));
    EXPECT_FALSE(box->contains("bad"));
    EXPECT_EQ(box->size(), 2);

    store.closeAll();
    box.reset();
    BoxStore reopened;
    reopened.init(dir.filePath("boxes"));
    auto again = reopened.openBox("tickets");
    // Reading the file again shows that the rollback happened on disk and not just in memory.
    EXPECT_EQ(again->keys(), (QStringList{"a", "z"}));
    EXPECT_EQ(again->get("a"), obj(1));
}

TEST_F(BoxStoreTest, ABatchRemovesThenPutsAndSurvivesReopening) {
    auto box = store.openBox("sync_queue");
    box->putAll({{"a", obj(1)}, {"b", obj(2)}});
    // "b" is both removed and put: the put wins, as the removals come first.
    box->apply({{{"b", obj(20)}, {"c", obj(3)}}, {"a", "b", "missing"}});
    EXPECT_EQ(box->keys(), (QStringList{"b", "c"}));
    store.closeAll();
    box.reset();
    BoxStore reopened;
    reopened.init(dir.filePath("boxes"));
    auto again = reopened.openBox("sync_queue");
    EXPECT_EQ(again->keys(), (QStringList{"b", "c"}));
    // Shows that the file, too, applied the removal of "b" before its put; the other order would
    // have lost the entry.
    EXPECT_EQ(again->get("b"), obj(20));
}

TEST_F(BoxStoreTest, ABatchThatFailsOnDiskLeavesEveryKeyAsItWas) {
    auto box = store.openBox("sync_queue");
    box->putAll({{"a", obj(1)}, {"z", obj(26)}});
    refuseKeyBad(dir.filePath("boxes"), "sync_queue");
    ASSERT_FALSE(HasFatalFailure());

    // The removal of "a" and the put of "b" run before "bad" fails: all must roll back.
    EXPECT_THROW(box->apply({{{"b", obj(2)}, {"bad", obj(3)}}, {"a"}}), BoxStoreError);
    EXPECT_EQ(box->keys(), (QStringList{"a", "z"}));
    // Closing and reopening checks the file itself, as the keys above were read from memory.
    store.closeAll();
    box.reset();
    BoxStore reopened;
    reopened.init(dir.filePath("boxes"));
    EXPECT_EQ(reopened.openBox("sync_queue")->keys(), (QStringList{"a", "z"}));
}

TEST_F(BoxStoreTest, AFailingBoxSeesABatchAsOneWrite) {
    auto real = store.openBox("sync_queue");
    real->put("a", obj(1));
    QList<BoxWrite> seen;
    // Records each write it is asked about and refuses those touching "x".
    auto failing = std::make_shared<FailingBox>(real, [&](const BoxWrite& w) {
        seen << w;
        return w.keys.contains("x");
    });
    EXPECT_THROW(failing->apply({{{"b", obj(2)}, {"x", obj(3)}}, {"a"}}), BoxStoreError);
    // The refused batch has not reached the wrapped box, not even its removal of "a".
    EXPECT_EQ(real->keys(), QStringList{"a"});
    failing->apply({{{"b", obj(2)}}, {"a"}});
    EXPECT_EQ(real->keys(), QStringList{"b"});
    // Two calls to apply give two records, however many keys each one carries.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].kind, BoxWrite::Kind::Batch);
    // Removed and put keys are listed together, so a predicate on keys sees a removal as well as a
    // put.
    EXPECT_EQ(seen[0].keys, (QStringList{"a", "b", "x"}));
}

}  // namespace
}  // namespace quenla::boxstore
