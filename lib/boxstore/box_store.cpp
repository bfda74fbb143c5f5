/*
 * Keeps each box as one SQLite file and a sorted map of the same entries in memory. Opening reads
 * the whole table into the map; reads use the map alone, and a write commits to the file first and
 * changes the map after. A rewrite replaces the whole file content from another thread through its
 * own connection, then lands in the map on the box's thread. A lock and a commit counter shared by
 * box and rewrites settle which content wins. The store hands out one object per open name and
 * moves a damaged file aside.
 */
#include "boxstore/box_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <mutex>

namespace quenla::boxstore {

namespace {

[[noreturn]] void fail(const QString& text) { throw BoxStoreError(text.toStdString()); }

const QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Created empty with mode 0600 before SQLite opens it; SQLite gives its journal files the mode
// of the database.
void makePrivateFile(const QString& path) {
    // An existing file only has its mode tightened. NewOnly keeps a file that appears in the
    // meantime from being truncated.
    QFile file(path);
    if (file.exists()) {
        file.setPermissions(kPrivateFile);
        return;
    }
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) file.close();
}

// "<file>.damaged-<UTC time>" (and a number when that name is taken), with its journal files.
QString moveAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    // A second file moved within the same second ends in "-2", the next in "-3", so an earlier
    // rescue copy is not overwritten.
    for (int n = 2; QFile::exists(aside); ++n) aside = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path, aside)) fail(QStringLiteral("Cannot move the damaged box file %1 aside").arg(path));
    // The journals must follow their database: the -wal file can hold commits not yet in the main
    // file, and left behind it would lie beside the new, empty database of the same name.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFile::exists(path + suffix)) QFile::rename(path + suffix, aside + suffix);
    return aside;
}

// An entry's text as an object; the texts kept in memory were checked when read or written.
QJsonObject decode(const QByteArray& text) { return QJsonDocument::fromJson(text).object(); }

// The value column as its UTF-8 bytes: no UTF-16 copy on the way, and sized to the text.
const QString kValueBytes = QStringLiteral("CAST(value AS BLOB)");

// The key is the table's primary key, so REPLACE makes an insert overwrite the row that has it.
const QString kInsert = QStringLiteral("INSERT OR REPLACE INTO entries (key, value) VALUES (?, ?)");

// What a write of the box's own thread did, as a rewrite that reached the disk before it lays it
// over its entries.
struct Change {
    bool clear = false;
    QStringList removes;
    QMap<QString, QByteArray> puts;

    // The same order as in a batch: clear, removals, puts. A key both removed and put therefore
    // ends with the put value.
    void applyTo(QMap<QString, QByteArray>& entries) const {
        if (clear) entries.clear();
        for (const QString& key : removes) entries.remove(key);
        for (auto it = puts.begin(); it != puts.end(); ++it) entries.insert(it.key(), it.value());
    }
};

// What a box shares with its rewrites: one lock over every write of the file, the writes counted
// in the order they reached it, and the box's own writes made while a rewrite is out.
struct WriteOrder {
    std::mutex lock;
    // The number of the latest commit made through this box or its rewrites; each successful one
    // takes the next number while the lock is held, so numbers follow the order in the file.
    quint64 onDisk = 0;
    quint64 lastRewrite = 0;  // where the last rewrite written came
    // Set when the box closes; a rewrite asks it under the lock before it opens the file.
    bool closed = false;
    // Counts the rewrite objects alive, not only those being written, since one that is written
    // but not landed still needs the log.
    int rewritesOut = 0;
    // Each change with its commit number, in rising order; emptied when the last rewrite object is
    // destroyed.
    QList<std::pair<quint64, Change>> logged;
};

class SqliteBox;

// Holds its box weakly, so an unfinished rewrite does not keep the box alive, but shares the write
// order and the path, so write needs nothing from the box object itself.
class SqliteRewrite final : public Box::Rewrite {
public:
    SqliteRewrite(std::weak_ptr<SqliteBox> box, std::shared_ptr<WriteOrder> order, QString name, QString path)
        : _box(std::move(box)), _order(std::move(order)), _name(std::move(name)), _path(std::move(path)) {
        const std::lock_guard<std::mutex> guard(_order->lock);
        // Logging starts with the object's creation, so no change committed between write and land
        // can be missed.
        ++_order->rewritesOut;
    }
    ~SqliteRewrite() override {
        const std::lock_guard<std::mutex> guard(_order->lock);
        if (--_order->rewritesOut == 0) _order->logged.clear();
    }

    void write(QMap<QString, QByteArray> entries) override;
    void land() override;

private:
    std::weak_ptr<SqliteBox> _box;
    std::shared_ptr<WriteOrder> _order;
    QString _name;
    QString _path;
    QMap<QString, QByteArray> _entries;
    std::optional<quint64> _at;  // its place among the writes that reached the file
    bool _landed = false;
};

// The map mirrors the entries table: transaction throws when a commit fails, so the lines after
// it, which change the map, run only for what is on disk. The map and the write count have no lock
// and belong to the box's thread; only the file and the write order are shared with rewrites.
class SqliteBox final : public Box, public std::enable_shared_from_this<SqliteBox> {
public:
    SqliteBox(QString name, const QString& path, const BoxStore::Notice& notice)
        : _name(std::move(name)),
          _path(path),
          _connection(QStringLiteral("box-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        // Qt keeps connections in one global table by name, so a random name keeps two boxes from
        // taking each other's.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
        db.setDatabaseName(path);
        try {
            makePrivateFile(path);
            if (!db.open()) fail(QStringLiteral("Cannot open box \"%1\": %2").arg(_name, db.lastError().text()));
            // With a write-ahead log, FULL syncs the log at each commit; that is what lets a write
            // return only when it is on disk.
            exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            exec(QStringLiteral("PRAGMA synchronous=FULL"));
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS entries (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"));
            // The value column has no type, so SQLite stores the moved value without converting
            // it.
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS quarantine (key TEXT NOT NULL, value, reason TEXT NOT NULL, "
                                "moved_at TEXT NOT NULL)"));
            // Journals left by an earlier opening keep the mode they had, so they are tightened as
            // well.
            for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
                if (QFile::exists(path + suffix)) makePrivateFile(path + suffix);
            // Only collected during the scan: the moves delete from the table being read and need
            // a transaction of their own, so they wait until the query is gone.
            QStringList unreadable;
            {
                QSqlQuery query(db);
                query.setForwardOnly(true);
                if (!query.exec(QStringLiteral("SELECT key, %1 FROM entries").arg(kValueBytes)))
                    failQuery(QStringLiteral("Cannot read box \"%1\": %2"), query.lastError());
                while (query.next()) {
                    const QString key = query.value(0).toString();
                    QByteArray text = query.value(1).toByteArray();
                    QJsonParseError error{};
                    // Valid JSON is not enough: an array such as [1,2] parses without an error but
                    // is no object, and is set aside too.
                    if (!QJsonDocument::fromJson(text, &error).isObject() || error.error != QJsonParseError::NoError) {
                        unreadable << key;
                        continue;
                    }
                    // Kept as text: far smaller than the parsed object.
                    _entries.insert(key, std::move(text));
                }
                // A damaged page ends the scan early with an error, not with the last row.
                if (query.lastError().isValid())
                    failQuery(QStringLiteral("Cannot read box \"%1\": %2"), query.lastError());
            }
            for (const QString& key : unreadable) quarantine(key, notice);
        } catch (...) {
            // The destructor does not run for a constructor that throws, so the connection is
            // closed here. The store also relies on this before it renames a damaged file.
            close();
            throw;
        }
    }

    ~SqliteBox() override { close(); }

    QString name() const override { return _name; }

    std::optional<QJsonObject> get(const QString& key) const override {
        const auto it = _entries.constFind(key);
        if (it == _entries.constEnd()) return std::nullopt;
        return decode(*it);
    }
    bool contains(const QString& key) const override {
        return _entries.contains(key);
    }
    QStringList keys() const override {
        return _entries.keys();
    }
    QStringList keysWithPrefix(const QString& prefix) const override {
        QStringList found;
        // Keys are sorted, so those with the prefix lie side by side. For "a/" among "a", "a/1",
        // "a/2" and "b", the walk starts at "a/1" and stops at "b".
        for (auto it = _entries.lowerBound(prefix); it != _entries.constEnd() && it.key().startsWith(prefix); ++it)
            found << it.key();
        return found;
    }
    QList<QJsonObject> values() const override {
        QList<QJsonObject> objects;
        objects.reserve(_entries.size());
        for (const QByteArray& text : _entries) objects.append(decode(text));
        return objects;
    }
    QList<QByteArray> encodedValues() const override {
        return _entries.values();
    }
    EncodedReader encodedReader() const override {
        // The counter is shared, not the box, so changed can still be asked after the box object
        // is gone; it compares the count at creation with the present one.
        const auto writes = _writes;
        EncodedReader reader;
        reader.changed = [writes, at = *_writes] { return *writes != at; };
        reader.size = _entries.size();
        // The list is a snapshot whose texts share their data with the map. Later writes replace
        // entries in the map and leave these texts alone, so the reader can be used on other
        // threads without a lock.
        reader.read = [texts = _entries.values()](qsizetype from, qsizetype count,
                                                  const std::function<void(const QByteArray&)>& each) {
            // The range is cut to the list: of 10 texts, from 8 with count 5 gives 8 and 9. A
            // negative count gives nothing.
            const qsizetype to = std::min(texts.size(), from + std::max<qsizetype>(count, 0));
            for (qsizetype i = std::max<qsizetype>(from, 0); i < to; ++i) each(texts.at(i));
        };
        return reader;
    }
    std::optional<QByteArray> encodedValue(const QString& key) const override {
        const auto it = _entries.constFind(key);
        if (it == _entries.constEnd()) return std::nullopt;
        return *it;
    }
    qsizetype size() const override {
        return _entries.size();
    }

    void put(const QString& key, const QJsonObject& value) override { putAll({{key, value}}); }

    void putAll(const QMap<QString, QJsonObject>& entries) override { apply(BoxBatch{entries, {}}); }

    void remove(const QString& key) override { removeAll({key}); }

    void removeAll(const QStringList& keys) override {
        transaction([&](QSqlQuery& query) {
            query.prepare(QStringLiteral("DELETE FROM entries WHERE key = ?"));
            for (const QString& key : keys) {
                query.addBindValue(key);
                if (!query.exec()) return false;
            }
            return true;
        }, [&] { return Change{false, keys, {}}; });
        // Reached only after the commit. The new count makes changed true for readers handed out
        // before.
        ++*_writes;
        for (const QString& key : keys) _entries.remove(key);
    }

    void apply(const BoxBatch& batch) override {
        QList<QByteArray> texts;
        texts.reserve(batch.puts.size());
        // Encoded before the lock is taken, in the map's key order, so texts[i] belongs to the
        // i-th put below. The same text goes to the file, the log and memory.
        for (const QJsonObject& value : batch.puts) texts.append(encode(value));
        transaction([&](QSqlQuery& query) {
            query.prepare(QStringLiteral("DELETE FROM entries WHERE key = ?"));
            for (const QString& key : batch.removes) {
                query.addBindValue(key);
                if (!query.exec()) return false;
            }
            query.prepare(kInsert);
            qsizetype i = 0;
            for (auto it = batch.puts.begin(); it != batch.puts.end(); ++it, ++i) {
                query.addBindValue(it.key());
                // Bound as a string so that the column holds TEXT; a byte array would be stored as
                // a blob.
                query.addBindValue(QString::fromUtf8(texts[i]));
                if (!query.exec()) return false;
            }
            return true;
        }, [&] {
            Change change{false, batch.removes, {}};
            qsizetype i = 0;
            for (auto it = batch.puts.begin(); it != batch.puts.end(); ++it, ++i) change.puts.insert(it.key(), texts[i]);
            return change;
        });
        ++*_writes;
        for (const QString& key : batch.removes) _entries.remove(key);
        qsizetype i = 0;
        for (auto it = batch.puts.begin(); it != batch.puts.end(); ++it, ++i) _entries.insert(it.key(), texts[i]);
    }

    void clear() override {
        transaction([](QSqlQuery& query) { return query.exec(QStringLiteral("DELETE FROM entries")); },
                    [] { return Change{true, {}, {}}; });
        ++*_writes;
        _entries.clear();
    }

    std::shared_ptr<Rewrite> rewrite() override {
        // The weak pointer exists only because boxes are created through make_shared; a box made
        // any other way would give a rewrite that never lands.
        return std::make_shared<SqliteRewrite>(weak_from_this(), _order, _name, _path);
    }

    // A rewrite's entries become the content.
    void landed(QMap<QString, QByteArray> entries) {
        // Counted like any other write, so that readers see the change. The swap leaves the old
        // content in the parameter, which is freed on return.
        ++*_writes;
        _entries.swap(entries);
    }

private:
    // The false keeps the lookup from opening a closed connection. The handle must be gone before
    // removeDatabase, so callers keep it in a narrow scope.
    QSqlDatabase db() const { return QSqlDatabase::database(_connection, false); }

    void exec(const QString& sql) {
        QSqlQuery query(db());
        if (!query.exec(sql)) failQuery(QStringLiteral("Box \"%1\": %2"), query.lastError());
    }

    // SQLite's own codes for a file that is not a database or whose pages are broken.
    [[noreturn]] void failQuery(const QString& text, const QSqlError& error) const {
        const QString message = text.arg(_name, error.text());
        const QString code = error.nativeErrorCode();
        // Only these two codes may give the damaged type, because the store answers it by moving
        // the file away; a locked file or a full disk must leave it in place.
        if (code == QLatin1String("11") || code == QLatin1String("26")) throw DamagedBoxError(message.toStdString());
        fail(message);
    }

    // Moves an entry that cannot be read out of the box, into the quarantine table of the same file.
    void quarantine(const QString& key, const BoxStore::Notice& notice) {
        const QString reason = QStringLiteral("not a JSON object");
        try {
            // Copy and deletion share a transaction, so the entry is in exactly one of the two
            // tables afterwards. No change is passed: this runs in the constructor, when no
            // rewrite can exist yet.
            transaction([&](QSqlQuery& query) {
                query.prepare(QStringLiteral("INSERT INTO quarantine (key, value, reason, moved_at) "
                                             "SELECT key, value, ?, ? FROM entries WHERE key = ?"));
                query.addBindValue(reason);
                query.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
                query.addBindValue(key);
                if (!query.exec()) return false;
                query.prepare(QStringLiteral("DELETE FROM entries WHERE key = ?"));
                query.addBindValue(key);
                return query.exec();
            });
            if (notice)
                notice(QStringLiteral("Box \"%1\": the unreadable entry \"%2\" was moved to its quarantine table")
                           .arg(_name, key));
        } catch (const BoxStoreError& error) {
            // Left where it is: skipped in memory, read again at the next opening.
            if (notice)
                notice(QStringLiteral("Box \"%1\": the unreadable entry \"%2\" is skipped: %3")
                           .arg(_name, key, QString::fromStdString(error.what())));
        }
    }

    // Runs the statements in one transaction; anything short of a commit rolls back. Every write
    // of the file takes its turn under the write order's lock; while a rewrite is out, what a
    // committed one changed (`change`) is kept for it.
    template <class F>
    void transaction(F&& statements, const std::function<Change()>& change = {}) {
        // Held from before the first statement until the commit is numbered. The mutex is not
        // recursive, so the statements must not start another write of the box.
        const std::lock_guard<std::mutex> guard(_order->lock);
        QSqlDatabase database = db();
        if (!database.transaction())
            fail(QStringLiteral("Cannot write box \"%1\": %2").arg(_name, database.lastError().text()));
        QString error;
        {
            // The query ends with this block, before commit or rollback, so that no statement is
            // still active on the connection then.
            QSqlQuery query(database);
            if (!statements(query)) error = query.lastError().text();
        }
        if (error.isEmpty() && database.commit()) {
            ++_order->onDisk;
            // The change is built only when a rewrite is out, so ordinary writes pay nothing for
            // the log.
            if (_order->rewritesOut > 0 && change) _order->logged.append({_order->onDisk, change()});
            return;
        }
        if (error.isEmpty()) error = database.lastError().text();
        database.rollback();
        fail(QStringLiteral("Cannot write box \"%1\": %2").arg(_name, error));
    }

public:
    // Idempotent: the store closes every box before Qt Sql goes away, while a holder may
    // still keep the object.
    void close() {
        // Reached from the failing constructor, the destructor and the store, so a repeated call
        // must do nothing.
        if (_closed) return;
        _closed = true;
        {
            // A rewrite being written ends first; one not begun yet is refused.
            const std::lock_guard<std::mutex> guard(_order->lock);
            _order->closed = true;
        }
        {
            QSqlDatabase database = db();
            if (database.isOpen()) database.close();
        }
        QSqlDatabase::removeDatabase(_connection);
    }

private:

    QString _name;
    QString _path;
    QString _connection;
    QMap<QString, QByteArray> _entries;  // compact JSON texts
    // Shared because a rewrite can outlive the box and still has to find the lock and the closed
    // flag.
    std::shared_ptr<WriteOrder> _order = std::make_shared<WriteOrder>();
    // Successful writes; shared with the readers handed out.
    std::shared_ptr<quint64> _writes = std::make_shared<quint64>(0);
    bool _closed = false;
};

void SqliteRewrite::write(QMap<QString, QByteArray> entries) {
    // Held for the whole write, so the box's own writes wait and this one gets a clear place among
    // the commits.
    const std::lock_guard<std::mutex> guard(_order->lock);
    if (_order->closed) fail(QStringLiteral("Cannot write box \"%1\": it was closed").arg(_name));
    // _at is set only after a successful commit, so a write that failed does not count as done.
    if (_at) fail(QStringLiteral("Cannot write box \"%1\": the rewrite was written already").arg(_name));
    // A connection belongs to the thread that opened it: this one is opened, used and closed here.
    const QString connection = QStringLiteral("box-rewrite-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Errors are collected here, not thrown inside the block, because the connection can be
    // removed only after the handle and the query are out of scope.
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(_path);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            bool begun = false;
            {
                QSqlQuery query(db);
                // This setting belongs to a connection and must come before the transaction; the
                // WAL mode is stored in the file and needs no repeating.
                bool ok = query.exec(QStringLiteral("PRAGMA synchronous=FULL"));
                begun = ok && db.transaction();
                ok = begun && query.exec(QStringLiteral("DELETE FROM entries")) && query.prepare(kInsert);
                for (auto it = entries.cbegin(); ok && it != entries.cend(); ++it) {
                    query.addBindValue(it.key());
                    query.addBindValue(QString::fromUtf8(it.value()));
                    ok = query.exec();
                }
                if (!ok) error = query.lastError().isValid() ? query.lastError().text() : db.lastError().text();
                // The text must not stay empty after a failure, since an empty error is what lets
                // the commit below go ahead.
                if (!ok && error.isEmpty()) error = QStringLiteral("a statement failed");
            }
            if (error.isEmpty() && !db.commit()) error = db.lastError().text();
            if (!error.isEmpty() && begun) db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!error.isEmpty()) fail(QStringLiteral("Cannot write box \"%1\": %2").arg(_name, error));
    // Numbered under the same lock as the commit; land compares the logged changes with this
    // number.
    _at = ++_order->onDisk;
    _order->lastRewrite = *_at;
    _entries = std::move(entries);
}

// Makes the written entries the box's content, once. Nothing happens before a successful write, on
// a second call, or when the box is gone.
void SqliteRewrite::land() {
    if (!_at || _landed) return;
    _landed = true;
    const std::shared_ptr<SqliteBox> box = _box.lock();
    if (!box) return;
    QMap<QString, QByteArray> content = std::move(_entries);
    {
        const std::lock_guard<std::mutex> guard(_order->lock);
        // A later rewrite reached the file after this one: its content is the box's, whenever it lands.
        if (_order->lastRewrite > *_at) return;
        for (const auto& [at, change] : std::as_const(_order->logged))
            if (at > *_at) change.applyTo(content);
    }
    // Called after the lock is released; the map and the count belong to the box's thread, where
    // land runs.
    box->landed(std::move(content));
}

}  // namespace

BoxStore::~BoxStore() { closeAll(); }

void BoxStore::init(const QString& folder) {
    if (folder.isEmpty()) fail(QStringLiteral("No folder given for the box store"));
    if (!QDir().mkpath(folder)) fail(QStringLiteral("Cannot create the box folder %1").arg(folder));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Stored as an absolute path, so a later change of the working directory does not move the
    // boxes, and stored last, so a failed init keeps the previous folder.
    _folder = QDir(folder).absolutePath();
}

// "Orders" gives "orders.box.sqlite"; names must differ in more than case to have a file each.
QString BoxStore::fileName(const QString& boxName) { return boxName.toLower() + QStringLiteral(".box.sqlite"); }

std::shared_ptr<Box> BoxStore::openBox(const QString& name) {
    // Callers asking for the same name share one object, and so one map and one write order.
    if (auto open = _boxes.value(name)) return open;
    if (!isInitialised()) fail(QStringLiteral("The box store has no folder; call init first"));
    if (name.isEmpty()) fail(QStringLiteral("A box needs a name"));
    const QString path = QDir(_folder).filePath(fileName(name));
    std::shared_ptr<SqliteBox> box;
    try {
        // Only damage is handled here. Another failure, or one in the second attempt, reaches the
        // caller, and the name is not recorded as open.
        box = std::make_shared<SqliteBox>(name, path, _notice);
    } catch (const DamagedBoxError& error) {
        // Kept for whoever can rescue it; the box starts empty.
        const QString aside = moveAside(path);
        if (_notice)
            _notice(QStringLiteral("Box \"%1\" could not be read (%2); its file was moved to %3 and the box starts empty")
                        .arg(name, QString::fromStdString(error.what()), aside));
        box = std::make_shared<SqliteBox>(name, path, _notice);
    }
    _boxes.insert(name, box);
    return box;
}

void BoxStore::replaceOpenBox(const QString& name, std::shared_ptr<Box> box) {
    if (!_boxes.contains(name)) fail(QStringLiteral("Box \"%1\" is not open").arg(name));
    // The store lets go of the previous box without closing it; those who still hold it keep it.
    _boxes.insert(name, std::move(box));
}

void BoxStore::closeAll() {
    for (const auto& box : std::as_const(_boxes)) {
        // Closing explicitly matters because holders may keep the object alive past this point. A
        // box of another type, put in by replaceOpenBox, is only released.
        if (auto* sqlite = dynamic_cast<SqliteBox*>(box.get())) sqlite->close();
    }
    _boxes.clear();
}

}  // namespace quenla::boxstore
