/*
 * Keeps a masked extract of card approvals by ticket uuid in a hash, mirrored to a box when one is
 * given. The constructor fills the hash from the box, keep() writes to the hash and then the box,
 * and of() reads the hash alone. Loading and keeping both pass through slipOf() and end in
 * dropOldest(), so masking and the size limit hold on either path. Box failures are logged and
 * never reach the caller.
 */
#include "data/datasources/local/card_slips.h"

#include "core/errors/exceptions.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/ticket_utils.h"
#include "data/models/card_redaction.h"

#include <boxstore/box.h>

#include <QJsonObject>

#include <algorithm>

namespace quenla {

namespace {

const QString kAtKey = QStringLiteral("at");
const QString kCardKey = QStringLiteral("card");

}  // namespace

// Starts from an empty response and copies chosen fields, so a field added to the response later
// stays out until it is copied here. Stored slips pass through again on loading, so the masking
// has to cope with a number already masked.
PosTerminalPurchaseResponse CardSlips::slipOf(const PosTerminalPurchaseResponse& approval) {
    PosTerminalPurchaseResponse slip;
    slip.success = approval.success;
    // An SSI terminal names the card's payment system where a bank terminal names the issuer.
    slip.issuerName = approval.issuerName && !approval.issuerName->isEmpty() ? approval.issuerName : approval.paymentSystem;
    slip.pan = maskCardNumber(approval.pan);
    slip.approvalCode = approval.approvalCode;
    slip.rrn = approval.rrn;
    slip.terminalId = approval.terminalId;
    slip.bankAcquirer = approval.bankAcquirer;
    slip.merchantId = approval.merchantId;
    return slip;
}

CardSlips::CardSlips(std::shared_ptr<boxstore::Box> box) : _box(std::move(box)) {
    if (!_box) return;
    QStringList keys;
    try {
        keys = _box->keys();
    } catch (...) {
        _log.error(QStringLiteral("Card slips not read: ") + describeError(std::current_exception()));
    }
    // Each entry has its own try, so a bad one costs only itself. If the keys could not be read,
    // the list is empty and the loop does nothing.
    for (const QString& uuid : std::as_const(keys)) {
        try {
            const std::optional<QJsonObject> entry = _box->get(uuid);
            const QJsonValue card = entry ? entry->value(kCardKey) : QJsonValue();
            const std::optional<QDateTime> at =
                entry ? DateTimeUtils::parseUtcToLocal(entry->value(kAtKey).toString()) : std::nullopt;
            if (!card.isObject() || !at) {
                _log.warning(QStringLiteral("Card slip of ticket %1 unreadable, skipped").arg(uuid));
                continue;
            }
            // Read through the same rule as it was written: nothing but slip data, the number masked.
            _slips.insert(uuid, Slip{slipOf(PosTerminalPurchaseResponse::fromFieldsJson(card.toObject())), *at});
        } catch (...) {
            _log.warning(QStringLiteral("Card slip of ticket %1 skipped: %2").arg(uuid, describeError(std::current_exception())));
        }
    }
    dropOldest();
}

void CardSlips::keep(const QString& ticketUuid, const PosTerminalPurchaseResponse& approval) {
    if (ticketUuid.isEmpty()) return;
    const Slip slip{slipOf(approval), appClock().now()};
    // Memory comes first: when the write below fails, of() still finds the slip for the rest of
    // this run.
    _slips.insert(ticketUuid, slip);
    if (_box) {
        try {
            const QDateTime local = slip.at.toLocalTime();
            // A plain local time prints no offset in ISO form. Converted first, 14:30 at two hours
            // ahead of UTC ends in "14:30:00.000+02:00", which still names the same moment if the
            // till's time zone changes.
            const QString at = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
            _box->put(ticketUuid, QJsonObject{{kAtKey, at}, {kCardKey, slip.card.fieldsJson()}});
        } catch (...) {
            _log.error(QStringLiteral("Card slip of ticket %1 not stored: %2").arg(ticketUuid, describeError(std::current_exception())));
        }
    }
    dropOldest();
}

std::optional<PosTerminalPurchaseResponse> CardSlips::of(const QString& ticketUuid) const {
    auto found = _slips.constFind(ticketUuid);
    if (found == _slips.cend()) {
        const std::optional<QString> made = TicketUtils::madeOfflineUuid(ticketUuid);
        if (!made) return std::nullopt;
        found = _slips.constFind(*made);
        if (found == _slips.cend()) return std::nullopt;
    }
    return found->card;
}

void CardSlips::dropOldest() {
    if (_slips.size() <= kMaxSlips) return;
    QList<std::pair<QDateTime, QString>> byAge;
    for (auto it = _slips.cbegin(); it != _slips.cend(); ++it) byAge.append({it->at, it.key()});
    // The hash has no order, so age decides here, and equal times fall back to the uuid.
    std::sort(byAge.begin(), byAge.end());
    QStringList dropped;
    // With 2003 slips and a limit of 2000, i runs over 0, 1 and 2, and the three oldest go.
    for (qsizetype i = 0; i < byAge.size() - kMaxSlips; ++i) {
        _slips.remove(byAge[i].second);
        dropped << byAge[i].second;
    }
    if (!_box) return;
    try {
        _box->removeAll(dropped);
    } catch (...) {
        _log.error(QStringLiteral("Old card slips not removed: ") + describeError(std::current_exception()));
    }
}

}  // namespace quenla
