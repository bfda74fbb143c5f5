/*
 * Keeps printers and the list of connected printer ids side by side in one box, the list under a
 * reserved key and carrying a marker. Reading printers passes over the marked entry. The status is
 * forced to disconnected both on saving and on loading, so a stored record never claims a live
 * connection. None of the coroutines awaits anything, so their work is done within the call.
 */
#include "data/datasources/local/printer_local_data_source.h"

#include "core/errors/exceptions.h"
#include "data/models/json_fields.h"
#include "data/datasources/local/box_store_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <exception>

namespace quenla {

namespace {

const QString kStatus = QStringLiteral("status");
const QString kDisconnected = QStringLiteral("disconnected");

}  // namespace

QCoro::Task<QList<PosPrinterDevice>> PrinterLocalDataSourceImpl::getSavedPrinters() {
    QList<PosPrinterDevice> printers;
    try {
        const auto box = _boxes.getBox(QString::fromLatin1(kBox));
        // Taken by value because the status is overwritten below; the change stays in this copy
        // and does not reach the box.
        for (QJsonObject value : box->values()) {
            // Tests for the key, not its value. Without this the id list would go to the printer
            // parser.
            if (value.contains(QLatin1String(kConnectedMarker))) continue;
            // Set before parsing, so a record stored with another status also loads as
            // disconnected.
            value.insert(kStatus, kDisconnected);
            try {
                printers.append(PosPrinterDevice::fromJson(value));
            } catch (const std::exception& e) {
                _log.warning(QStringLiteral("Failed to parse printer - %1").arg(QString::fromUtf8(e.what())));
            }
        }
    } catch (...) {
        _log.error(QStringLiteral("Error loading printers - %1").arg(describeError(std::current_exception())));
        // Printers already parsed are given up too: the caller gets the full reading or nothing.
        co_return QList<PosPrinterDevice>{};
    }
    _log.info(QStringLiteral("Loaded %1 printers").arg(printers.size()));
    co_return printers;
}

QCoro::Task<void> PrinterLocalDataSourceImpl::savePrinter(PosPrinterDevice printer) {
    try {
        // Through JSON text and back: only plain JSON values are stored.
        QJsonObject stored =
            QJsonDocument::fromJson(QJsonDocument(printer.toJson()).toJson(QJsonDocument::Compact)).object();
        // Replaces the status the printer had at the time of saving, since a connection does not
        // outlast the run.
        stored.insert(kStatus, kDisconnected);
        _boxes.getBox(QString::fromLatin1(kBox))->put(printer.id, stored);
    } catch (...) {
        _log.error(QStringLiteral("Error saving printer - %1").arg(describeError(std::current_exception())));
        throw;
    }
    _log.info(QStringLiteral("Saved printer %1 (%2)").arg(printer.name, printer.id));
    co_return;
}

// Touches only the printer's own entry. The connected list stays as it is and can still name a
// printer that is no longer saved.
QCoro::Task<void> PrinterLocalDataSourceImpl::removePrinter(QString printerId) {
    try {
        _boxes.getBox(QString::fromLatin1(kBox))->remove(printerId);
    } catch (...) {
        _log.error(QStringLiteral("Error removing printer - %1").arg(describeError(std::current_exception())));
        throw;
    }
    co_return;
}

QCoro::Task<void> PrinterLocalDataSourceImpl::clearAllPrinters() {
    try {
        _boxes.getBox(QString::fromLatin1(kBox))->clear();
    } catch (...) {
        _log.error(QStringLiteral("Error clearing printers - %1").arg(describeError(std::current_exception())));
        throw;
    }
    co_return;
}

// Stores the whole list at once, so callers pass every connected id, not just the new ones; an
// empty list is stored as an empty array. A failure is not rethrown, so the caller sees no
// difference.
QCoro::Task<void> PrinterLocalDataSourceImpl::saveConnectedPrinterIds(QList<QString> ids) {
    try {
        const QJsonObject entry{{QLatin1String(kConnectedMarker), true},
                                {QStringLiteral("ids"), QJsonArray::fromStringList(ids)}};
        _boxes.getBox(QString::fromLatin1(kBox))->put(QString::fromLatin1(kConnectedIdsKey), entry);
        _log.info(QStringLiteral("Saved %1 connected printer IDs").arg(ids.size()));
    } catch (...) {
        _log.error(QStringLiteral("Error saving connected printer IDs - %1").arg(describeError(std::current_exception())));
    }
    co_return;
}

QCoro::Task<QSet<QString>> PrinterLocalDataSourceImpl::getConnectedPrinterIds() {
    QSet<QString> ids;
    try {
        const auto entry = _boxes.getBox(QString::fromLatin1(kBox))->get(QString::fromLatin1(kConnectedIdsKey));
        // A missing entry gives a null value, which is not an array, so the set stays empty
        // without an error.
        const QJsonValue list = entry ? entry->value(QStringLiteral("ids")) : QJsonValue();
        // An id stored as something other than text, such as a number, is turned into text to be
        // comparable with printer ids. The set folds duplicates: "a", "b", "a" gives two ids.
        if (list.isArray())
            for (const QJsonValue& id : list.toArray()) ids.insert(id.isString() ? id.toString() : json::textForm(id));
    } catch (...) {
        _log.error(QStringLiteral("Error getting connected printer IDs - %1").arg(describeError(std::current_exception())));
        co_return QSet<QString>{};
    }
    co_return ids;
}

}  // namespace quenla
