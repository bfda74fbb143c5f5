#include "boxstore/box_store.h"

#include <QDir>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace quenla::boxstore {

namespace {

[[noreturn]] void fail(const QString& text) { throw BoxStoreError(text.toStdString()); }

QString encode(const QJsonObject& value) {
    return QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
}

class SqliteBox final : public Box {
public:
    SqliteBox(QString name, const QString& path)
        : _name(std::move(name)), _connection(QStringLiteral("box-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
        db.setDatabaseName(path);
        try {
            if (!db.open()) fail(QStringLiteral("Cannot open box \"%1\": %2").arg(_name, db.lastError().text()));
            exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            exec(QStringLiteral("PRAGMA synchronous=FULL"));
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS entries (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"));
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT key, value FROM entries")))
                fail(QStringLiteral("Cannot read box \"%1\": %2").arg(_name, query.lastError().text()));
            while (query.next()) {
                const QString key = query.value(0).toString();
                QJsonParseError error{};
                const QJsonDocument document = QJsonDocument::fromJson(query.value(1).toString().toUtf8(), &error);
                if (error.error != QJsonParseError::NoError || !document.isObject())
                    fail(QStringLiteral("Box \"%1\" holds an unreadable value under \"%2\"").arg(_name, key));
                _entries.insert(key, document.object());
            }
        } catch (...) {
            close();
            throw;
        }
    }

    ~SqliteBox() override { close(); }

    QString name() const override { return _name; }

    std::optional<QJsonObject> get(const QString& key) const override {
        const auto it = _entries.constFind(key);
        if (it == _entries.constEnd()) return std::nullopt;
        return *it;
    }
    bool contains(const QString& key) const override { return _entries.contains(key); }
    QStringList keys() const override { return _entries.keys(); }
    QList<QJsonObject> values() const override { return _entries.values(); }
    qsizetype size() const override { return _entries.size(); }

    void put(const QString& key, const QJsonObject& value) override { putAll({{key, value}}); }

    void putAll(const QMap<QString, QJsonObject>& entries) override {
        transaction([&](QSqlQuery& query) {
            query.prepare(QStringLiteral("INSERT OR REPLACE INTO entries (key, value) VALUES (?, ?)"));
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                query.addBindValue(it.key());
                query.addBindValue(encode(*it));
                if (!query.exec()) return false;
            }
            return true;
        });
        for (auto it = entries.begin(); it != entries.end(); ++it) _entries.insert(it.key(), *it);
    }

    void remove(const QString& key) override { removeAll({key}); }

    void removeAll(const QStringList& keys) override {
        transaction([&](QSqlQuery& query) {
            query.prepare(QStringLiteral("DELETE FROM entries WHERE key = ?"));
            for (const QString& key : keys) {
                query.addBindValue(key);
                if (!query.exec()) return false;
            }
            return true;
        });
        for (const QString& key : keys) _entries.remove(key);
    }

    void clear() override {
        transaction([](QSqlQuery& query) { return query.exec(QStringLiteral("DELETE FROM entries")); });
        _entries.clear();
    }

private:
    QSqlDatabase db() const { return QSqlDatabase::database(_connection, false); }

    void exec(const QString& sql) {
        QSqlQuery query(db());
        if (!query.exec(sql)) fail(QStringLiteral("Box \"%1\": %2").arg(_name, query.lastError().text()));
    }

    // Runs the statements in one transaction; anything short of a commit rolls back.
    template <class F>
    void transaction(F&& statements) {
        QSqlDatabase database = db();
        if (!database.transaction())
            fail(QStringLiteral("Cannot write box \"%1\": %2").arg(_name, database.lastError().text()));
        QString error;
        {
            QSqlQuery query(database);
            if (!statements(query)) error = query.lastError().text();
        }
        if (error.isEmpty() && database.commit()) return;
        if (error.isEmpty()) error = database.lastError().text();
        database.rollback();
        fail(QStringLiteral("Cannot write box \"%1\": %2").arg(_name, error));
    }

public:
    // Idempotent: the store closes every box before Qt Sql goes away, while a holder may
    // still keep the object.
    void close() {
        if (_closed) return;
        _closed = true;
        {
            QSqlDatabase database = db();
            if (database.isOpen()) database.close();
        }
        QSqlDatabase::removeDatabase(_connection);
    }

private:

    QString _name;
    QString _connection;
    QMap<QString, QJsonObject> _entries;
    bool _closed = false;
};

}  // namespace

BoxStore::~BoxStore() { closeAll(); }

void BoxStore::init(const QString& folder) {
    if (folder.isEmpty()) fail(QStringLiteral("No folder given for the box store"));
    if (!QDir().mkpath(folder)) fail(QStringLiteral("Cannot create the box folder %1").arg(folder));
    _folder = QDir(folder).absolutePath();
}

QString BoxStore::fileName(const QString& boxName) { return boxName.toLower() + QStringLiteral(".box.sqlite"); }

std::shared_ptr<Box> BoxStore::openBox(const QString& name) {
    if (auto open = _boxes.value(name)) return open;
    if (!isInitialised()) fail(QStringLiteral("The box store has no folder; call init first"));
    if (name.isEmpty()) fail(QStringLiteral("A box needs a name"));
    auto box = std::make_shared<SqliteBox>(name, QDir(_folder).filePath(fileName(name)));
    _boxes.insert(name, box);
    return box;
}

void BoxStore::replaceOpenBox(const QString& name, std::shared_ptr<Box> box) {
    if (!_boxes.contains(name)) fail(QStringLiteral("Box \"%1\" is not open").arg(name));
    _boxes.insert(name, std::move(box));
}

void BoxStore::closeAll() {
    for (const auto& box : std::as_const(_boxes)) {
        if (auto* sqlite = dynamic_cast<SqliteBox*>(box.get())) sqlite->close();
    }
    _boxes.clear();
}

}  // namespace quenla::boxstore
