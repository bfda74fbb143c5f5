/*
 * Keeps a map of accept states in step with a box: the constructor loads the box into memory, of()
 * then answers from memory alone, and mark() and drop() change memory first and the box after it.
 * An error from the box is logged and not passed to the caller, so memory can be ahead of the disk
 * until the next start. The enum goes to disk by name, and the two name functions have to stay
 * inverse to each other.
 */
#include "data/datasources/local/qr_acceptances.h"

#include "core/errors/exceptions.h"

#include <boxstore/box.h>

#include <QJsonObject>

namespace quenla {

namespace {

const QString kAcceptanceKey = QStringLiteral("acceptance");

QString acceptanceName(QrAcceptance mark) {
    switch (mark) {
    case QrAcceptance::sending: return QStringLiteral("sending");
    case QrAcceptance::here: return QStringLiteral("here");
    case QrAcceptance::maybeHere: return QStringLiteral("maybeHere");
    }
    return {};
}

// Searches the names acceptanceName writes, so each spelling stands in one place. A new enum value
// has to join this list too, or its stored entries are skipped on load.
std::optional<QrAcceptance> acceptanceNamed(const QString& name) {
    for (const QrAcceptance mark : {QrAcceptance::sending, QrAcceptance::here, QrAcceptance::maybeHere})
        if (acceptanceName(mark) == name) return mark;
    return std::nullopt;
}

}  // namespace

QrAcceptances::QrAcceptances(std::shared_ptr<boxstore::Box> box) : _box(std::move(box)) {
    if (!_box) return;
    QStringList keys;
    try {
        keys = _box->keys();
    } catch (...) {
        _log.error(QStringLiteral("Acceptances not read: ") + describeError(std::current_exception()));
    }
    for (const QString& orderUuid : std::as_const(keys)) {
        // One try per entry, so a record that cannot be read does not cost the others.
        try {
            const std::optional<QJsonObject> entry = _box->get(orderUuid);
            // A missing entry or a value that is no string becomes an empty string, which matches
            // no name and is skipped below.
            const std::optional<QrAcceptance> mark = acceptanceNamed(entry ? entry->value(kAcceptanceKey).toString() : QString());
            if (!mark) {
                _log.warning(QStringLiteral("Acceptance of order %1 unreadable, skipped").arg(orderUuid));
                continue;
            }
            // An accept sent before the till stopped, its answer unknown: this till's, or another's.
            _marks.insert(orderUuid, *mark == QrAcceptance::sending ? QrAcceptance::maybeHere : *mark);
        } catch (...) {
            _log.warning(QStringLiteral("Acceptance of order %1 skipped: %2").arg(orderUuid, describeError(std::current_exception())));
        }
    }
}

std::optional<QrAcceptance> QrAcceptances::of(const QString& orderUuid) const {
    const auto found = _marks.constFind(orderUuid);
    if (found == _marks.cend()) return std::nullopt;
    return *found;
}

void QrAcceptances::mark(const QString& orderUuid, QrAcceptance acceptance) {
    _marks.insert(orderUuid, acceptance);
    if (!_box) return;
    try {
        _box->put(orderUuid, QJsonObject{{kAcceptanceKey, acceptanceName(acceptance)}});
    } catch (...) {
        _log.error(QStringLiteral("Acceptance of order %1 not stored: %2").arg(orderUuid, describeError(std::current_exception())));
    }
}

void QrAcceptances::drop(const QString& orderUuid) {
    // An order without a mark in memory costs no disk access.
    if (!_marks.remove(orderUuid) || !_box) return;
    try {
        _box->remove(orderUuid);
    } catch (...) {
        _log.error(QStringLiteral("Acceptance of order %1 not removed: %2").arg(orderUuid, describeError(std::current_exception())));
    }
}

}  // namespace quenla
