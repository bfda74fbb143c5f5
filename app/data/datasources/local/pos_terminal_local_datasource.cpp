/*
 * Stores card terminals as JSON in one box, through synchronous methods that the coroutine methods
 * merely wrap. The box is fetched anew for each operation, so calls belong on the thread that made
 * the box service; elsewhere a read gives an empty list and a write throws.
 */
#include "data/datasources/local/pos_terminal_local_datasource.h"

#include "core/errors/exceptions.h"
#include "data/datasources/local/box_store_service.h"

#include <exception>

namespace quenla {

QList<PosTerminalDevice> PosTerminalLocalDataSourceImpl::savedTerminals() {
    try {
        const auto box = _boxes.getBox(QString::fromLatin1(kBoxName));
        QList<PosTerminalDevice> terminals;
        // The inner try drops a single unreadable terminal, while the outer one gives up the whole
        // list. The caller cannot tell a failing box from an empty one.
        for (const QJsonObject& value : box->values()) {
            try {
                terminals.append(PosTerminalDevice::fromJson(value));
            } catch (const std::exception& e) {
                _log.warning(QStringLiteral("Failed to parse terminal - ") + QString::fromUtf8(e.what()));
            }
        }
        _log.info(QStringLiteral("Loaded %1 terminals").arg(terminals.size()));
        return terminals;
    } catch (...) {
        _log.error(QStringLiteral("Error loading terminals - ") + describeError(std::current_exception()));
        return {};
    }
}

void PosTerminalLocalDataSourceImpl::save(const PosTerminalDevice& terminal) {
    try {
        _boxes.getBox(QString::fromLatin1(kBoxName))->put(terminal.id, terminal.toJson());
    } catch (...) {
        _log.error(QStringLiteral("Error saving terminal - ") + describeError(std::current_exception()));
        // Rethrows the original exception with its type intact. The success line below is reached
        // only when the write returned.
        throw;
    }
    _log.info(QStringLiteral("Saved terminal ") + terminal.name);
}

void PosTerminalLocalDataSourceImpl::remove(const QString& id) {
    try {
        _boxes.getBox(QString::fromLatin1(kBoxName))->remove(id);
    } catch (...) {
        _log.error(QStringLiteral("Error removing terminal - ") + describeError(std::current_exception()));
        throw;
    }
    _log.info(QStringLiteral("Removed terminal ") + id);
}

void PosTerminalLocalDataSourceImpl::clear() {
    try {
        _boxes.getBox(QString::fromLatin1(kBoxName))->clear();
    } catch (...) {
        _log.error(QStringLiteral("Error clearing terminals - ") + describeError(std::current_exception()));
        throw;
    }
    _log.info(QStringLiteral("Cleared all terminals"));
}

// Nothing here suspends, so the read has finished by the time the caller gets the task.
QCoro::Task<QList<PosTerminalDevice>> PosTerminalLocalDataSourceImpl::getSavedTerminals() {
    QList<PosTerminalDevice> terminals = savedTerminals();
    co_return terminals;
}

// The terminal comes by value, so the coroutine owns its copy. A failure in save() is held in the
// task and surfaces when the task is awaited, not at the call.
QCoro::Task<void> PosTerminalLocalDataSourceImpl::saveTerminal(PosTerminalDevice terminal) {
    save(terminal);
    co_return;
}

QCoro::Task<void> PosTerminalLocalDataSourceImpl::removeTerminal(QString id) {
    remove(id);
    co_return;
}

QCoro::Task<void> PosTerminalLocalDataSourceImpl::clearAllTerminals() {
    clear();
    co_return;
}

}  // namespace quenla
