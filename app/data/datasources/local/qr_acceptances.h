#pragma once

#include "core/utils/logger.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace quenla::boxstore {
class Box;
}

namespace quenla {

// How far this till took a guest order in: only the till whose accept the back office answered
// makes the order's ticket.
enum class QrAcceptance {
    sending,    // the accept is on its way (written before it goes)
    here,       // the back office answered this till's accept, or the cashier said it was this till's
    maybeHere,  // the answer was lost while the order shows accepted: this till's, or another's
};

// This till's accepts of guest orders whose ticket it has not made yet, by order uuid: the box
// "qr_acceptances" ({"acceptance": "sending" | "here" | "maybeHere"}), read once at construction.
// An accept found "sending" then went before the till stopped and its answer is unknown: it reads
// as maybeHere. A box that cannot be written is logged and the memory holds; none: memory only.
class QrAcceptances {
public:
    static inline const QString kBox = QStringLiteral("qr_acceptances");

    explicit QrAcceptances(std::shared_ptr<boxstore::Box> box = nullptr);

    const QMap<QString, QrAcceptance>& all() const { return _marks; }
    std::optional<QrAcceptance> of(const QString& orderUuid) const;
    void mark(const QString& orderUuid, QrAcceptance acceptance);
    void drop(const QString& orderUuid);

private:
    std::shared_ptr<boxstore::Box> _box;
    QMap<QString, QrAcceptance> _marks;
    Logger _log{QStringLiteral("QrAcceptances")};
};

}  // namespace quenla
