#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quenla::boxstore {

// A box that could not be opened, read or written.
class BoxStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A box file that is not a database or whose pages are broken.
class DamagedBoxError : public BoxStoreError {
public:
    using BoxStoreError::BoxStoreError;
};

// Puts and removals that land together or not at all.
struct BoxBatch {
    QMap<QString, QJsonObject> puts;
    // Applied before the puts; keys that are not there are ignored.
    QStringList removes;
};

// A named, persistent map from text keys to JSON objects. Reads come from memory, where each
// entry is kept as its compact JSON text and read into an object on demand. A write
// returns when it is on disk and is then visible to every read; a write that fails throws
// BoxStoreError and leaves the box as it was.
class Box {
public:
    // The entries' compact JSON texts for readers on other threads. `read(from, count, each)`
    // hands `each` the texts at positions `from` on of the `size` entries in key order; it may
    // run on any thread, several at once, while the box is open, and throws BoxStoreError.
    // `changed()`, asked on the box's thread, tells whether the box was written since the
    // reader was made: parts read after that may be of different states.
    struct EncodedReader {
        qsizetype size = 0;
        std::function<void(qsizetype from, qsizetype count, const std::function<void(const QByteArray&)>& each)> read;
        std::function<bool()> changed;
    };

    // A new content of the whole box written off the box's thread, for a box too large to write
    // on it. `write`, on any one thread and once, puts the entries (keys and their compact JSON
    // texts, each an object: `encode`) on disk in one transaction through a connection of its
    // own, synchronous like every write, and throws BoxStoreError leaving the file as it was.
    // `land`, on the box's thread after `write` returned, makes them the box's content in memory
    // at once; a write the box took on its own thread after the rewrite reached the disk is laid
    // over them, as the file has it, and a rewrite that reached the file after this one makes
    // this one's landing change nothing. A write of the box on its own thread waits while a
    // rewrite is being written.
    class Rewrite {
    public:
        virtual ~Rewrite() = default;
        virtual void write(QMap<QString, QByteArray> entries) = 0;
        virtual void land() = 0;
    };

    virtual ~Box() = default;

    // The compact JSON text a box keeps of an object, as a rewrite takes it.
    static QByteArray encode(const QJsonObject& value);

    virtual QString name() const = 0;

    virtual std::optional<QJsonObject> get(const QString& key) const = 0;
    virtual bool contains(const QString& key) const = 0;
    // In key order.
    virtual QStringList keys() const = 0;
    // The keys that begin with `prefix`, in key order, found through the key index: the cost
    // follows the keys found, not the box's size.
    virtual QStringList keysWithPrefix(const QString& prefix) const = 0;
    // In key order.
    virtual QList<QJsonObject> values() const = 0;
    // The entries' compact JSON texts in key order, each an object; for readers that parse
    // many entries off the caller's thread.
    virtual QList<QByteArray> encodedValues() const = 0;
    virtual EncodedReader encodedReader() const = 0;
    // One entry's compact JSON text, shared with the box: taking it copies nothing, and the
    // text of an entry not written since is the same object (the same data).
    virtual std::optional<QByteArray> encodedValue(const QString& key) const = 0;
    virtual qsizetype size() const = 0;

    virtual void put(const QString& key, const QJsonObject& value) = 0;
    // All or nothing.
    virtual void putAll(const QMap<QString, QJsonObject>& entries) = 0;
    virtual void remove(const QString& key) = 0;
    // All or nothing; keys that are not there are ignored.
    virtual void removeAll(const QStringList& keys) = 0;
    virtual void clear() = 0;
    // All or nothing, in one transaction.
    virtual void apply(const BoxBatch& batch) = 0;
    // Made on the box's thread; see Rewrite.
    virtual std::shared_ptr<Rewrite> rewrite() = 0;
};

}  // namespace quenla::boxstore
