#pragma once

// What the QR holder keeps on disk of the items guests add to accepted orders: the additions
// waiting for the cashier and those put off (one box, from their arrival until answered), and the
// added items already answered here, by order (another box).

#include "core/utils/logger.h"
#include "presentation/providers/qr_notifier.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

namespace quenla {

class QrAdditionsMemory {
public:
    // Either box may be none: it is then kept in memory only.
    QrAdditionsMemory(std::shared_ptr<boxstore::Box> additions, std::shared_ptr<boxstore::Box> answered);

    // The additions of the box: the queue in arrival order, the deferred ones by order time. Those
    // whose items were all answered leave the box; those under an older key are written anew.
    struct Kept {
        QList<PendingItemsAddition> queue;
        QList<PendingItemsAddition> deferred;
    };
    Kept read();
    // Writes the addition to the box, or takes it out; a failure is logged.
    void store(const PendingItemsAddition& addition, bool deferred);
    void forget(const PendingItemsAddition& addition);
    // The orders' items answered here, from the box; those older than the keeping time leave it.
    void readAnswered();
    void markAnswered(const QString& orderUuid, const QList<qint64>& itemIds);
    bool answered(const QString& orderUuid, qint64 itemId) const;
    // The place of the next addition in the queue: later than every one read or given.
    qint64 nextArrival() { return ++_lastArrival; }

private:
    std::shared_ptr<boxstore::Box> _box;
    std::shared_ptr<boxstore::Box> _answeredBox;
    Logger _log{QStringLiteral("QrNotifier")};
    // Item ids answered here, by order (also in the answered box).
    QHash<QString, QSet<qint64>> _answeredItems;
    qint64 _lastArrival = 0;
};

}  // namespace quenla
