// The QR holder's orders whose ticket the back office has not linked them to yet: kept on disk
// from the acceptance until the link is made, made once the ticket reaches the back office. And
// the tickets of orders paid online, kept on disk whatever a later list says.

#include "presentation/providers/qr_notifier.h"

#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/ticket_utils.h"
#include "core/utils/detached_task.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/qr_repository.h"
#include "data/repositories/ticket_repository.h"
#include "presentation/providers/ticket/ticket_provider.h"

#include <boxstore/box.h>

#include <QJsonObject>
#include <QStringList>

namespace quenla {

namespace {

// Two stores are kept in step with the notifier's state here: the ticket uuid of each order still
// to be linked, and the marks of tickets paid online. Both are read from their boxes into the
// state, and later changes go to box and state together. linkToTicket makes links in the
// background for linkWaitingTickets and ticketDelivered, while linkMadeTicket does it inside an
// action and can hand the order over to another till's ticket. The coroutines copy _alive before
// their first wait and test it afterwards, since the notifier may be gone by the time they resume.
const QString kLinkTicketKey = QStringLiteral("ticketUuid");
// Writes the entry of `key` in `box` (none: removes it); a failure is logged, what is in memory stands.
void keepInBox(const std::shared_ptr<boxstore::Box>& box, const QString& key, const std::optional<QJsonObject>& entry,
               const Logger& log, const QString& what) {
    // Without a box the change lives in memory alone, and nothing is logged.
    if (!box) return;
    try {
        if (entry)
            box->put(key, *entry);
        else
            box->remove(key);
    } catch (...) {
        log.error(QStringLiteral("%1 not %2 its box: %3").arg(what, entry ? u"stored in" : u"removed from", describeError(std::current_exception())));
    }
}

// A ticket's paid-online mark is kept this long after it was noted.
constexpr qint64 kPaidKeptDays = 30;
// Both kinds of mark share one box, so the prefix tells readPaidOnline which set a key belongs to:
// "id:42" is server id 42, "uuid:abc" is the ticket with uuid abc.
const QString kPaidIdPrefix = QStringLiteral("id:");
const QString kPaidUuidPrefix = QStringLiteral("uuid:");

// The uuid the back office knows the ticket by: a ticket made offline is replayed under another.
QString linkBackOfficeUuid(const QString& ticketUuid) {
    // A ticket not made offline gets its own uuid back, which openUnlinkedTicket relies on to
    // avoid trying the same uuid twice.
    return TicketRepositoryImpl::isOfflineTicket(ticketUuid) ? TicketRepositoryImpl::_serverUuidForOfflineTicket(ticketUuid)
                                                             : ticketUuid;
}

// Reads the ticket holder's state at the moment of the call, so after a wait it has to be asked
// again. False when no ticket is open.
bool linkIsCurrent(const TicketNotifier& tickets, const QString& ticketUuid) {
    const std::optional<TicketModel>& current = tickets.state().currentTicket;
    return current && current->uuid == ticketUuid;
}

// The state with the order's copies carrying the server id of its ticket.
QrState linkedIn(QrState state, const QString& orderUuid, qint64 serverId) {
    // The lists and the selection hold separate copies of an order, so each copy has to be marked.
    // An order found in none of them leaves the state as it was.
    const auto mark = [&](QList<QrOrder>& orders) {
        for (QrOrder& order : orders)
            if (order.uuid == orderUuid) order.ticketId = serverId;
    };
    mark(state.pendingOrders);
    mark(state.allOrders);
    if (state.selectedOrder && state.selectedOrder->uuid == orderUuid) state.selectedOrder->ticketId = serverId;
    return state;
}

}  // namespace

// Gathers all entries into one copy of the state and publishes it once at the end. Skipped entries
// stay in the box.
void QrNotifier::readLinks() {
    if (!_parts.linksBox) return;
    QrState next = state();
    for (const QString& orderUuid : _parts.linksBox->keys()) {
        // The try sits inside the loop so that an entry that cannot be read costs only itself and
        // the others still load.
        try {
            const std::optional<QJsonObject> entry = _parts.linksBox->get(orderUuid);
            const QString ticketUuid = entry ? entry->value(kLinkTicketKey).toString() : QString();
            // A missing entry, a missing key and a value that is not a string all end up as an
            // empty string here.
            if (ticketUuid.isEmpty()) {
                _log.warning(QStringLiteral("Ticket of order %1 unreadable, skipped").arg(orderUuid));
                continue;
            }
            next.unlinkedTickets.insert(orderUuid, ticketUuid);
        } catch (...) {
            _log.warning(QStringLiteral("Ticket of order %1 skipped: %2").arg(orderUuid, describeError(std::current_exception())));
        }
    }
    publish(std::move(next));
}

// Takes the state by value and returns it, leaving the publishing to the caller. Without a
// repository the acceptances already in it stay.
QrState QrNotifier::withAcceptances(QrState next) const {
    if (_parts.repository) next.acceptances = _parts.repository->acceptances();
    return next;
}

// The state is updated even when writing to the box failed, so the link can still be made in this
// run.
void QrNotifier::keepLink(const QString& orderUuid, const QString& ticketUuid) {
    if (state().unlinkedTickets.value(orderUuid) == ticketUuid) return;
    keepInBox(_parts.linksBox, orderUuid, QJsonObject{{kLinkTicketKey, ticketUuid}}, _log,
              QStringLiteral("Ticket %1 of order %2").arg(ticketUuid, orderUuid));
    // The state is copied, changed and published without a wait in between, so no other change can
    // slip in and be overwritten.
    QrState next = state();
    next.unlinkedTickets.insert(orderUuid, ticketUuid);
    publish(std::move(next));
}

// Calling it for an order that is not waiting does nothing, so callers need not check first. If
// the removal from the box fails, a later readLinks brings the entry back, and linkWaitingTickets
// drops it again once the order shows a ticket id.
void QrNotifier::dropLink(const QString& orderUuid) {
    if (!state().unlinkedTickets.contains(orderUuid)) return;
    keepInBox(_parts.linksBox, orderUuid, std::nullopt, _log, QStringLiteral("Ticket of order ") + orderUuid);
    QrState next = state();
    next.unlinkedTickets.remove(orderUuid);
    publish(std::move(next));
}

// Returns the ticket now open in the ticket holder, or none when the order has no waiting ticket,
// when no candidate opens, or when the notifier is gone. `tickets` is a reference and must outlive
// the coroutine.
QCoro::Task<std::optional<TicketModel>> QrNotifier::openUnlinkedTicket(QString uuid, TicketNotifier& tickets) {
    std::shared_ptr<bool> alive = _alive;
    // Copied out before the first wait, because the entry may be dropped from the state while a
    // ticket loads.
    const std::optional<QString> local =
        state().unlinkedTickets.contains(uuid) ? std::optional<QString>(state().unlinkedTickets.value(uuid)) : std::nullopt;
    if (!local) co_return std::nullopt;
    // Once replayed, the ticket goes by the back office's uuid.
    QStringList candidates{*local};
    // The uuid kept with the order comes first, and the back office's is a second try. A ticket
    // not made offline has just the one candidate.
    if (linkBackOfficeUuid(*local) != *local) candidates << linkBackOfficeUuid(*local);
    for (const QString& candidate : candidates) {
        // Success is judged by which ticket is current after the load. A candidate that is open
        // already is not loaded again.
        if (!linkIsCurrent(tickets, candidate)) co_await tickets.loadTicketById(candidate);
        if (!*alive) co_return std::nullopt;
        if (linkIsCurrent(tickets, candidate)) {
            _log.info(QStringLiteral("Opened ticket %1 of order %2, not linked yet").arg(candidate, uuid));
            co_return tickets.state().currentTicket;
        }
    }
    _log.error(QStringLiteral("Ticket %1 of order %2 could not be opened").arg(*local, uuid));
    co_return std::nullopt;
}

// Tries the waiting orders one after another. What is not linked in this pass keeps its entry and
// gets another try at the next call.
QCoro::Task<void> QrNotifier::linkWaitingTickets() {
    std::shared_ptr<bool> alive = _alive;
    // A copy, because linkToTicket drops entries from the state's map while this loop is still
    // walking it.
    const QMap<QString, QString> links = state().unlinkedTickets;
    for (auto link = links.cbegin(); link != links.cend(); ++link) {
        // An acceptance under way links its own order.
        if (state().isActionLoading) co_return;
        // An order that already carries a ticket id needs no link, so just its entry goes. An
        // order that findOrder does not know is still tried.
        const std::optional<QrOrder> order = findOrder(link.key());
        if (order && order->ticketId) {
            _log.info(QStringLiteral("Order %1 is linked to ticket ID %2 already").arg(link.key()).arg(*order->ticketId));
            dropLink(link.key());
            continue;
        }
        // No server id is known here, so linkToTicket gets none and asks for the ticket by its
        // back office uuid first.
        auto linking = linkToTicket(link.key(), linkBackOfficeUuid(link.value()), std::nullopt);
        co_await std::move(linking);
        if (!*alive) co_return;
    }
}

// Called with the uuid the ticket had on this till and the ticket as the back office knows it. It
// carries the paid-online mark over to the new uuid and starts the links that waited for this
// ticket.
void QrNotifier::ticketDelivered(const QString& localUuid, const TicketModel& delivered) {
    if (state().paidOnline.ticketUuids.contains(localUuid)) {
        QrState next = state();
        // The empty order uuid keeps _paidTicketOfOrder untouched. The mark under the local uuid
        // stays beside the new one.
        keepPaidOnline(next, QString(), delivered.ticketId, delivered.uuid);
        publish(std::move(next));
    }
    // Walks a copy, since a link started below changes the map when it completes. The loop does
    // not stop at the first match, so several orders waiting for the same ticket are all linked.
    const QMap<QString, QString> links = state().unlinkedTickets;
    for (auto link = links.cbegin(); link != links.cend(); ++link) {
        if (link.value() != localUuid) continue;
        _log.info(QStringLiteral("Ticket %1 of order %2 reached the back office as %3").arg(localUuid, link.key(), delivered.uuid));
        startDetached(linkToTicket(link.key(), delivered.uuid, delivered.ticketId),
                      QStringLiteral("QrNotifier: link of a replayed ticket"));
    }
}

// One attempt to link an order. A link made or a refusal by the server ends the waiting and drops
// the entry; a failed fetch, a missing server id or another failure keeps the entry for a later
// try. The parameters are taken by value because the coroutine outlives the call.
QCoro::Task<void> QrNotifier::linkToTicket(QString orderUuid, QString backUuid, std::optional<qint64> serverId) {
    // One attempt per order runs at a time. Further calls meanwhile overwrite one another in
    // _linkAfter, so the latest is the one repeated.
    if (_linking.contains(orderUuid)) {
        // The try under way may have asked too early: this one follows it unless it links.
        _linkAfter.insert(orderUuid, {backUuid, serverId});
        co_return;
    }
    // Must be taken out again on every path where the notifier lives on, or later attempts for
    // this order would only queue up. The catch-all below makes sure the removal is reached.
    _linking.insert(orderUuid);
    std::shared_ptr<bool> alive = _alive;
    // Together these two tell the outcomes apart: `failed` is set when something threw, `linked`
    // stays empty when no link was asked for, and otherwise holds the server's answer or its
    // error.
    std::optional<Result<QrLink>> linked;
    std::exception_ptr failed;
    try {
        // A server id handed in by the caller saves the fetch.
        if (!serverId && _parts.tickets) {
            auto fetch = _parts.tickets->getTicketById(backUuid);
            const TicketModel there = co_await std::move(fetch);
            serverId = there.ticketId;
        }
        // The notifier may have gone during the fetch, and _parts must not be touched then.
        if (serverId && *alive) {
            auto call = _parts.repository->linkOrder(orderUuid, *serverId);
            linked = co_await std::move(call);
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (!*alive) co_return;
    _linking.remove(orderUuid);
    // Taken out whatever the outcome, so a successful link or a refusal discards the queued
    // attempt along with it.
    const std::optional<std::pair<QString, std::optional<qint64>>> after =
        _linkAfter.contains(orderUuid) ? std::optional(_linkAfter.take(orderUuid)) : std::nullopt;
    // A ServerFailure is a definite no, and asking again would not change it. Other failures leave
    // open whether the link was made.
    const bool refused = linked && !*linked && is<ServerFailure>(linked->error());
    if (failed || !linked || (!*linked && !refused)) {
        if (failed)
            _log.info(QStringLiteral("Order %1 not linked to ticket %2 yet: %3").arg(orderUuid, backUuid, describeError(failed)));
        else if (linked)
            _log.info(QStringLiteral("Order %1 not linked to ticket %2 yet: %3").arg(orderUuid, backUuid, linked->error().toString()));
        else
            _log.info(QStringLiteral("Ticket %1 of order %2 has no server id yet").arg(backUuid, orderUuid));
        if (after) {
            // Works because the order has left _linking above; otherwise this call would queue
            // itself and return.
            auto again = linkToTicket(orderUuid, after->first, after->second);
            co_await std::move(again);
        }
        co_return;
    }
    if (refused) {
        _log.warning(QStringLiteral("Server refused to link QR order %1 to ticket ID %2").arg(orderUuid).arg(*serverId));
        dropLink(orderUuid);
        co_return;
    }
    // Has to come before state() is copied below: dropLink publishes a state of its own, and an
    // older copy would bring the entry back.
    dropLink(orderUuid);
    // An answer without a ticket id counts as the link asked for. Asked for 51, an answer of 51 or
    // none gives 51, while an answer of 60 means the order belongs to ticket 60.
    const qint64 linkedId = (*linked)->ticketId.value_or(*serverId);
    if (linkedId != *serverId)
        // Taken in at another till meanwhile: its link stands; the ticket made here keeps what it holds.
        _log.warning(QStringLiteral("QR order %1 is linked to ticket ID %2 of another till: ticket %3 made here is not its ticket")
                         .arg(orderUuid)
                         .arg(linkedId)
                         .arg(backUuid));
    else
        _log.info(QStringLiteral("Linked QR order %1 to ticket ID %2").arg(orderUuid).arg(linkedId));
    QrState next = linkedIn(state(), orderUuid, linkedId);
    // The list passed in is part of `next` itself. That works because keepPaidOnline changes
    // nothing in `next` but paidOnline.
    notePaidOnline(next, next.allOrders);
    publish(std::move(next));
}

// True means the caller goes on with the ticket it made, even if the link was refused or is still
// to be made. False means the notifier is gone or the order went to another till's ticket, which
// is then in `handed` if it could be opened. `tickets` and `handed` are references and must
// outlive the coroutine.
QCoro::Task<bool> QrNotifier::linkMadeTicket(QString uuid, TicketModel made, std::optional<qint64> replaces, bool paidOnline,
                                             bool madeHere, TicketNotifier& tickets, std::optional<TicketModel>& handed) {
    std::shared_ptr<bool> alive = _alive;
    // The link, by the ticket's server id.
    std::optional<qint64> serverId = made.ticketId;
    // A failed fetch does not end the action: the id stays empty and the case below leaves the
    // link for later.
    if (!serverId && _parts.tickets) {
        try {
            auto fetch = _parts.tickets->getTicketById(made.uuid);
            const TicketModel fetched = co_await std::move(fetch);
            serverId = fetched.ticketId;
            _log.info(QStringLiteral("Fetched ticket from API, got ticketId: ") +
                      (serverId ? QString::number(*serverId) : QStringLiteral("null")));
        } catch (...) {
            _log.warning(QStringLiteral("Failed to fetch ticket for ticketId: ") + describeError(std::current_exception()));
        }
        if (!*alive) co_return false;
    }
    // The waiting entry is not dropped here, so ticketDelivered or linkWaitingTickets can still
    // make the link.
    if (!serverId) {
        _log.warning(QStringLiteral("Could not get ticketId for ticket %1 - QR order %2 is linked once the ticket reaches "
                                    "the back office")
                         .arg(made.uuid, uuid));
        co_return true;
    }
    auto linking = _parts.repository->linkOrder(uuid, *serverId, replaces);
    const Result<QrLink> linked = co_await std::move(linking);
    if (!*alive) co_return false;
    if (!linked) {
        // As in linkToTicket, a refusal is final and drops the entry, while another failure keeps
        // it for the next try.
        if (is<ServerFailure>(linked.error())) {
            _log.warning(QStringLiteral("Server refused to link QR order %1 to ticket ID %2 - QR order will not "
                                        "auto-complete on ticket payment")
                             .arg(uuid)
                             .arg(*serverId));
            dropLink(uuid);
        } else {
            _log.warning(QStringLiteral("Link of QR order %1 not known to be made, tried again at the next load: %2")
                             .arg(uuid, linked.error().toString()));
        }
        co_return true;
    }
    dropLink(uuid);
    // No id in the answer, or the very id sent, means the link is ours. Sent 51 and got 60, the
    // order belongs to ticket 60 and the handover below begins.
    if (!linked->ticketId || *linked->ticketId == *serverId) {
        _log.info(QStringLiteral("Linked QR order %1 to ticket ID %2").arg(uuid).arg(*serverId));
        if (paidOnline) {
            // Copied after dropLink has published, so that the dropped entry does not return with
            // this state.
            QrState marked = state();
            keepPaidOnline(marked, uuid, serverId, made.uuid);
            publish(std::move(marked));
        }
        co_return true;
    }
    // Another till linked it at the same moment: the order is that till's ticket's, and nothing of
    // it goes into the ticket made here.
    const qint64 theirs = *linked->ticketId;
    _log.warning(QStringLiteral("QR order %1 is linked to ticket ID %2 of another till, not to #%3: handed over to it")
                     .arg(uuid)
                     .arg(theirs)
                     .arg(made.number));
    if (madeHere) {
        // Made here for the order, it holds nothing: cancelled, so that no empty sale stays open.
        auto cancelling = tickets.deleteTicket(made.uuid);
        const bool cancelled = co_await std::move(cancelling);
        if (!*alive) co_return false;
        if (cancelled)
            _log.info(QStringLiteral("Ticket #%1 made for QR order %2 cancelled").arg(made.number, uuid));
        else
            _log.warning(QStringLiteral("Ticket #%1 made for QR order %2 not cancelled: %3")
                             .arg(made.number, uuid, tickets.state().error.value_or(QString())));
        // Done whether or not the cancelling worked. The check is needed because another ticket
        // may have been opened during the wait.
        if (linkIsCurrent(tickets, made.uuid)) tickets.clearCurrentTicket();
    }
    publish(linkedIn(state(), uuid, theirs));
    auto find = listedTicket(theirs, tickets);
    handed = co_await std::move(find);
    if (!*alive) co_return false;
    // `handed` is reset when the other ticket did not open, so that neither the caller nor the
    // message below takes it for the open ticket.
    if (handed) {
        co_await tickets.loadTicketById(handed->uuid);
        if (!*alive) co_return false;
        if (!linkIsCurrent(tickets, handed->uuid)) handed.reset();
    }
    co_await loadOrders();
    if (!*alive) co_return false;
    missedItemCount = 0;
    handedOver = true;
    endAction(handed ? translate(QStringLiteral("qr.messages.linkedElsewhere"),
                                 {{QStringLiteral("number"), TicketUtils::shortNumber(handed->number)}})
                     : translate(QStringLiteral("qr.messages.takenElsewhere")));
    co_return false;
}

// ---- paid online ----

void QrNotifier::readPaidOnline() {
    // Rebuilds both sets and the order-to-ticket map from the box. Marks older than kPaidKeptDays
    // are removed from the box on the way, so this is also its clean-up.
    if (!_parts.paidBox) return;
    QrState next = state();
    // Read on 31 March, the limit is the same time on 1 March, so a mark from 28 February goes.
    const QDateTime oldest = appClock().now().addDays(-kPaidKeptDays);
    for (const QString& key : _parts.paidBox->keys()) {
        try {
            const std::optional<QJsonObject> entry = _parts.paidBox->get(key);
            if (!entry) continue;
            const QDateTime at = QDateTime::fromString(entry->value(QStringLiteral("at")).toString(), Qt::ISODateWithMs);
            // A mark whose time cannot be read is kept, not treated as expired.
            if (at.isValid() && at < oldest) {
                _parts.paidBox->remove(key);
                continue;
            }
            bool ok = false;
            if (key.startsWith(kPaidIdPrefix)) {
                // "id:42" gives 42. "id:x" fails to parse, and "id:0" parses but is not taken,
                // since ids start above zero.
                const qint64 id = key.mid(kPaidIdPrefix.size()).toLongLong(&ok);
                if (ok && id > 0) next.paidOnline.ticketIds.insert(id);
            } else if (key.startsWith(kPaidUuidPrefix) && key.size() > kPaidUuidPrefix.size()) {
                next.paidOnline.ticketUuids.insert(key.mid(kPaidUuidPrefix.size()));
                // Lets notePaidOnline find the ticket by its order again after a restart. Marks
                // written by ticketDelivered carry no order and are left out of the map.
                const QString order = entry->value(QStringLiteral("order")).toString();
                if (!order.isEmpty()) _paidTicketOfOrder.insert(order, key.mid(kPaidUuidPrefix.size()));
            }
        } catch (...) {
            _log.warning(QStringLiteral("Paid-online mark %1 skipped: %2").arg(key, describeError(std::current_exception())));
        }
    }
    publish(std::move(next));
}

// Changes `next` in place and leaves publishing to the caller, while the box is written at once. A
// uuid wins over a server id: a ticket first marked as "id:51" is later stored as "uuid:abc" and
// its "id:51" entry removed.
void QrNotifier::keepPaidOnline(QrState& next, const QString& orderUuid, std::optional<qint64> ticketId,
                                std::optional<QString> ticketUuid) {
    const auto store = [&](const QString& key) {
        if (!_parts.paidBox) return;
        try {
            _parts.paidBox->put(key, QJsonObject{{QStringLiteral("order"), orderUuid},
                                                 {QStringLiteral("at"), appClock().now().toString(Qt::ISODateWithMs)}});
        } catch (...) {
            _log.error(QStringLiteral("Paid-online mark %1 not stored: %2").arg(key, describeError(std::current_exception())));
        }
    };
    // A server id is kept only for a ticket this till does not know by its uuid: a back office
    // that lost its state gives the same ids to other tickets.
    if (ticketUuid && !ticketUuid->isEmpty()) {
        // Noted even when the ticket is marked already, because its order may not have been known
        // then.
        if (!orderUuid.isEmpty()) _paidTicketOfOrder.insert(orderUuid, *ticketUuid);
        // A mark that exists is not written again, so its time stays that of the first note and
        // the days it is kept run from there.
        if (!next.paidOnline.ticketUuids.contains(*ticketUuid)) {
            _log.info(QStringLiteral("Ticket %1 of order %2 was paid online").arg(*ticketUuid, orderUuid));
            next.paidOnline.ticketUuids.insert(*ticketUuid);
            store(kPaidUuidPrefix + *ticketUuid);
        }
        // The remove in the condition takes the id out of the set even without a box. The box is
        // touched only if the id was there.
        if (ticketId && next.paidOnline.ticketIds.remove(*ticketId) && _parts.paidBox) {
            try {
                _parts.paidBox->remove(kPaidIdPrefix + QString::number(*ticketId));
            } catch (...) {
                _log.error(QStringLiteral("Paid-online mark of ticket ID %1 not dropped: %2")
                               .arg(*ticketId)
                               .arg(describeError(std::current_exception())));
            }
        }
    } else if (ticketId && *ticketId > 0 && !next.paidOnline.ticketIds.contains(*ticketId)) {
        _log.info(QStringLiteral("Ticket ID %1 of order %2 was paid online").arg(*ticketId).arg(orderUuid));
        // Reached only for positive ids, the same range readPaidOnline accepts back.
        next.paidOnline.ticketIds.insert(*ticketId);
        store(kPaidIdPrefix + QString::number(*ticketId));
    }
}

// Orders not paid online are skipped, never unmarked, so a mark outlives a list that no longer
// shows the payment.
void QrNotifier::notePaidOnline(QrState& next, const QList<QrOrder>& orders) {
    for (const QrOrder& order : orders) {
        if (!order.paidOnline) continue;
        std::optional<QString> here;
        // A ticket still waiting for its link comes before one remembered from an earlier mark.
        // With neither, `here` stays empty and the mark goes by the order's server id, if it has
        // one.
        if (next.unlinkedTickets.contains(order.uuid)) here = next.unlinkedTickets.value(order.uuid);
        else if (_paidTicketOfOrder.contains(order.uuid)) here = _paidTicketOfOrder.value(order.uuid);
        keepPaidOnline(next, order.uuid, order.ticketId, here);
    }
}

}  // namespace quenla
