#pragma once

#include "core/utils/logger.h"
#include "data/models/pos_terminal_device.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace quenla::boxstore {
class Box;
}

namespace quenla {

// What this till's card sales named of the card and the charge, by ticket uuid, for the receipt
// and the completed ticket's view: the card type (issuer, or the card's payment system), the
// masked card number, the approval code, the RRN, the terminal, the bank and the merchant of
// the terminal's approval. Kept on disk in the box "card_slips" from the approval on, so that a
// receipt printed again after a restart carries them too; never a whole card number, the holder
// or the expiry. Only the newest kMaxSlips stay. A box that cannot be written is logged and the
// memory holds; none: memory only.
class CardSlips {
public:
    static inline const QString kBox = QStringLiteral("card_slips");
    static constexpr qsizetype kMaxSlips = 2000;

    explicit CardSlips(std::shared_ptr<boxstore::Box> box = nullptr);

    // The approval of the ticket's card sale; what is not slip data is left out.
    void keep(const QString& ticketUuid, const PosTerminalPurchaseResponse& approval);
    // The ticket's card sale, by its uuid or (a ticket made offline and delivered since) the uuid
    // it was made with; none when this till charged no card for it.
    std::optional<PosTerminalPurchaseResponse> of(const QString& ticketUuid) const;

    // The slip data of an approval: the receipt's card fields, the number masked.
    static PosTerminalPurchaseResponse slipOf(const PosTerminalPurchaseResponse& approval);

private:
    struct Slip {
        PosTerminalPurchaseResponse card;
        QDateTime at;
    };
    void dropOldest();

    std::shared_ptr<boxstore::Box> _box;
    QHash<QString, Slip> _slips;
    Logger _log{QStringLiteral("CardSlips")};
};

}  // namespace quenla
