#pragma once

#include "core/utils/logger.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quenla {

class BoxStoreService;

// One kind of what this till sent and has not yet seen settled (the ids a retry must carry again,
// a change whose answer was lost and could not be read back), so that a restart does not forget
// it: the box "unsettled" under "<kind>:<key>". The kind's entries are read from the box on first
// use and kept in memory; each put or removal is one write of one entry. A box that cannot be
// read or written is logged and the memory holds for the life of the process. Without a box
// service: memory only. UI thread.
class UnsettledEntries {
public:
    static inline const QString kBox = QStringLiteral("unsettled");

    UnsettledEntries() = default;
    UnsettledEntries(BoxStoreService* boxes, QString kind) : _boxes(boxes), _kind(std::move(kind)) {}

    std::optional<QJsonObject> get(const QString& key) const;
    // Every entry of the kind, by key.
    QHash<QString, QJsonObject> all() const;
    void put(const QString& key, const QJsonObject& value);
    void remove(const QString& key);

private:
    QHash<QString, QJsonObject>& loaded() const;
    QString boxKey(const QString& key) const { return _kind + QLatin1Char(':') + key; }

    BoxStoreService* _boxes = nullptr;
    QString _kind;
    mutable std::optional<QHash<QString, QJsonObject>> _entries;
    Logger _log{QStringLiteral("UnsettledEntries")};
};

}  // namespace quenla
