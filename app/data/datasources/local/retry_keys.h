#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

namespace quenla {

class BoxStoreService;

// The key a change goes under while its outcome is unsettled (it may have been made), kept by the
// change's signature: sent again with the same signature (after a lost answer, from a new dialog,
// after a restart) it carries the same key, so the back office takes it once; once settled, the
// next change of that signature gets a key of its own. One memo per kind for the process, on disk
// once keepIn gave the box folder (UnsettledEntries "retry_<kind>"). UI thread.
class RetryKeys {
public:
    explicit RetryKeys(QString kind) : _kind(std::move(kind)) {}

    // The key kept for the signature, else `fresh`.
    QString keyFor(const QString& signature, const QString& fresh) const;
    // The change sent under `key` may have been made: the signature keeps the key.
    void keep(const QString& signature, const QString& key) const;
    // Made, or refused: the signature keeps no key.
    void settle(const QString& signature) const;

    // Every kind is kept in the box folder `boxes` from now on (none: memory only); what the
    // folder holds is read on first use.
    static void keepIn(BoxStoreService* boxes);

private:
    QString _kind;
};

// Changes of a kind that may have been made, each kept under the key it went with, with what
// names it: for a kind whose equal input may be several real changes (cash operations), so that
// none settles or replaces another. Kept as RetryKeys are: one memo for the process, on disk once
// RetryKeys::keepIn gave the box folder (UnsettledEntries "changes_<kind>"). UI thread.
class UnsettledChanges {
public:
    explicit UnsettledChanges(QString kind) : _kind(std::move(kind)) {}

    // Every change kept, by its key.
    QHash<QString, QJsonObject> all() const;
    bool holds(const QString& key) const;
    // The change sent under `key` may have been made: kept with `what`.
    void keep(const QString& key, const QJsonObject& what) const;
    // Made, or refused: forgotten.
    void settle(const QString& key) const;

private:
    QString _kind;
};

}  // namespace quenla
