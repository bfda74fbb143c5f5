#pragma once

#include "boxstore/box.h"
#include "core/errors/exceptions.h"
#include "core/utils/logger.h"
#include "data/datasources/local/box_store_service.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <utility>

// Reading and replacing the records of one box, shared by the local data sources.
namespace quenla::box_rows {

// The box's values in its order, read by `parse` (a QJsonArray to a pair of the number skipped
// and the records); an unreadable entry is skipped. Any store error becomes CacheException
// "Failed to fetch <what> from local storage".
template <class T, class Parse>
QList<T> readBox(BoxStoreService& boxes, const Logger& log, const QString& box, const QString& what, Parse&& parse) {
    try {
        QJsonArray rows;
        for (const QJsonObject& value : boxes.getBox(box)->values()) rows.append(value);
        auto [skipped, records] = parse(rows);
        if (skipped > 0) log.warning(QStringLiteral("skipped %1 unparsable cached %2").arg(skipped).arg(what));
        log.info(QStringLiteral("Fetched %1 %2 from local").arg(records.size()).arg(what));
        return records;
    } catch (const std::exception& error) {
        log.error(QStringLiteral("Error fetching %1 - %2").arg(what, errorText(error)));
        throw CacheException(QStringLiteral("Failed to fetch %1 from local storage").arg(what));
    }
}

// Replaces the box's content in one batch, keyed by each record's id and stored in the form
// `stored` gives (its toJson unless told); a later record with the same id wins, and a failed
// save leaves the old content. Errors become CacheException "Failed to save <what> to local storage".
template <class T, class Stored>
void replaceBox(BoxStoreService& boxes, const Logger& log, const QString& box, const QString& what,
                const QList<T>& records, Stored&& stored) {
    log.info(QStringLiteral("Saving %1 %2 to local").arg(records.size()).arg(what));
    try {
        const auto target = boxes.getBox(box);
        boxstore::BoxBatch batch;
        for (const T& record : records) batch.puts.insert(record.id, stored(record));
        for (const QString& key : target->keys())
            if (!batch.puts.contains(key)) batch.removes << key;
        target->apply(batch);
    } catch (const std::exception& error) {
        log.error(QStringLiteral("Error saving %1 - %2").arg(what, errorText(error)));
        throw CacheException(QStringLiteral("Failed to save %1 to local storage").arg(what));
    }
    log.info(QStringLiteral("Saved %1 %2 to local").arg(records.size()).arg(what));
}

template <class T>
void replaceBox(BoxStoreService& boxes, const Logger& log, const QString& box, const QString& what,
                const QList<T>& records) {
    replaceBox(boxes, log, box, what, records, [](const T& record) { return record.toJson(); });
}

}  // namespace quenla::box_rows
