#pragma once

#include "domain/tickets/refund_remainders.h"

#include <QHash>
#include <QString>

namespace quenla {

class BoxStoreService;

// The ids a refund is sent with: the refund's own uuid and one uuid per refunded ticket line.
struct RefundIds {
    QHash<QString, QString> lines;  // ticket line uuid -> refund line uuid
    QString uuid;                    // the refund's

    bool operator==(const RefundIds&) const = default;
};

// Ids of each ticket's refund that has not succeeded yet, so that sending the same refund again
// (after a failure, a time-out, a lost answer or a restart) repeats its ids, and a refund with
// another reason or other units gets new ones. One memo for the process, kept on disk once given
// the box folder (UnsettledEntries, kind "refund_retry"); used from the UI thread.
class RefundRetry {
public:
    RefundRetry() = delete;

    // The ids to send the refund with: the kept ones when the signature is the one kept for the
    // ticket, else new ones that replace them. Lines of 0 units or fewer get none.
    static RefundIds idsFor(const QString& ticketUuid, const QString& reasonCode, const RefundSelection& selection);
    // The ticket's refund went through: its next refund gets new ids.
    static void finished(const QString& ticketUuid);
    // Keeps the memo in the box folder `boxes` from now on: what it holds there replaces the memory,
    // as at a start. None: memory only.
    static void keepIn(BoxStoreService* boxes);

    // "REASON|a:2,b:1": the reason, then "uuid:units" of every line above 0 units, sorted as text
    // by code unit and joined with ",". The comment is not part of a refund's signature.
    static QString signatureOf(const QString& reasonCode, const RefundSelection& selection);
};

}  // namespace quenla
