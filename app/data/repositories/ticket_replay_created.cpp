#include "data/repositories/ticket_repository.h"

#include "data/repositories/ticket_replay_turn.h"
#include "data/repositories/ticket_replay_support.h"

#include "core/network/change_road.h"

#include <algorithm>

namespace quenla {

using namespace replay;

namespace {

// The back office's copy holds what the till sent of the local one's lines, guest by guest (a
// guest found there by the uuid `named` gives it, whatever the order the guests arrived in):
// the same quantities, modifiers and comments.
bool sameLines(const TicketModel& local, const TicketModel& there, const QMap<QString, QString>& named) {
    const auto sameModifiers = [](const QList<TicketModifierModel>& mine, const QList<TicketModifierModel>& theirs) {
        if (mine.size() != theirs.size()) return false;
        return std::all_of(mine.begin(), mine.end(), [&theirs](const TicketModifierModel& m) {
            return std::any_of(theirs.begin(), theirs.end(), [&m](const TicketModifierModel& x) {
                return x.uuid == m.uuid && x.quantity == m.quantity;
            });
        });
    };
    if (local.guests.size() != there.guests.size()) return false;
    for (const TicketGuestModel& guest : local.guests) {
        const QString name = named.value(guest.uuid, guest.uuid);
        const auto found = std::find_if(there.guests.begin(), there.guests.end(),
                                        [&name](const TicketGuestModel& g) { return g.uuid == name; });
        if (found == there.guests.end()) return false;
        const QList<TicketProductModel>& mine = guest.products;
        const QList<TicketProductModel>& theirs = found->products;
        if (mine.size() != theirs.size()) return false;
        for (const TicketProductModel& line : mine)
            if (std::none_of(theirs.begin(), theirs.end(), [&](const TicketProductModel& p) {
                    return p.uuid == line.uuid && p.quantity == line.quantity && trimmed(p.comment) == trimmed(line.comment) &&
                           sameModifiers(line.modifiers, p.modifiers);
                }))
                return false;
    }
    return true;
}

}  // namespace

QString TicketRepositoryImpl::_serverUuidForOfflineTicket(const QString& ticketUuid) {
    QString rest = ticketUuid;
    const qsizetype at = rest.indexOf(QLatin1String("offline-"));
    if (at >= 0) rest.remove(at, 8);
    return QStringLiteral("pos-sync-") + rest;
}

QCoro::Task<void> TicketRepositoryImpl::_replayCreated(Turn& turn) {
    const TicketModel& ticket = turn.ticket;
    const QString& u = turn.u;
    Progress& progress = turn.progress;
    QString& backUuid = turn.backUuid;
    TicketModel& keep = turn.keep;
    std::optional<TicketStatus>& closedThere = turn.closedThere;
    bool& delivered = turn.delivered;
    QSet<QString>& linesOwed = turn.linesOwed;
    const auto storeProgress = [this, &turn] { _storeProgress(turn); };
    const auto givenUp = [this, &turn](const QString& what, const std::exception& error, const QStringList& uuids) {
        _givenUp(turn, what, error, uuids);
    };
    const QString type = ticket.type ? toWire(*ticket.type).toLower() : QStringLiteral("takeaway");
    const QString number = ticket.number.isEmpty() ? QStringLiteral("SYNC-") + u.right(8) : ticket.number;
    const QString serverUuid = _serverUuidForOfflineTicket(u);
    const QString firstGuest = serverUuid + QStringLiteral("-g0");
    const std::optional<QString> createdAt =
        ticket.createdAt.isEmpty() ? std::nullopt : std::optional<QString>(ticket.createdAt);
    // Its creation confirmed before: the ticket is read, never created again; gone there, it
    // is created again (and what went goes again).
    std::optional<TicketModel> held;
    if (!progress.created.isEmpty()) {
        auto reading = _readBack(progress.created, QStringLiteral("the ticket made here"));
        const ReadBack there = co_await std::move(reading);
        if (!there.known()) throw OutcomeUnknownException(QStringLiteral("Ticket %1 made here cannot be read back").arg(progress.created));
        held = there.ticket;
        if (there.gone) _log.warning(QStringLiteral("The back office no longer holds %1; it is created again").arg(progress.created));
    }
    if (!held) {
        const std::function<QCoro::Task<TicketModel>()> send = [=, this] {
            return _remote.createTicket(ticket.tableId, number, type, serverUuid, firstGuest, createdAt, true);
        };
        const std::function<QCoro::Task<std::optional<TicketModel>>()> readBack =
            [this, serverUuid]() -> QCoro::Task<std::optional<TicketModel>> {
            const ReadBack there = co_await _readBack(serverUuid, QStringLiteral("the creation"));
            if (!there.known()) throw OutcomeUnknownException(QStringLiteral("Ticket %1 cannot be read back").arg(serverUuid));
            co_return there.ticket;
        };
        auto creating = sendChange(Change<TicketModel>{QStringLiteral("Ticket ") + serverUuid, send, readBack}, _log);
        held = co_await std::move(creating);
        _log.info(QStringLiteral("Created remote ticket ") + (held->uuid.isEmpty() ? serverUuid : held->uuid));
    }
    const TicketModel answer = *held;
    backUuid = answer.uuid.isEmpty() ? serverUuid : answer.uuid;
    if (progress.created != backUuid) {
        progress.created = backUuid;
        storeProgress();
    }
    // A back office that lost the ticket made it again, empty: what went goes again.
    _takeBack(ticket, progress, answer);
    // The back office's names of the guests: the first is the one the creation made.
    QMap<QString, QString> guestNames = progress.guests;
    if (!ticket.guests.isEmpty() && !guestNames.contains(ticket.guests.first().uuid))
        guestNames.insert(ticket.guests.first().uuid, answer.guests.isEmpty() ? firstGuest : answer.guests.first().uuid);
    // What its copy shows went, whatever became of the answers: never sent again.
    if (!ticket.guests.isEmpty() && progress.takeInWhatIsIn(ticket, answer, guestNames.value(ticket.guests.first().uuid))) {
        _log.info(QStringLiteral("The back office's copy of %1 shows what went before").arg(backUuid));
        storeProgress();
    }
    // Closed there already (a run cut off after the closing, before its clean-up): with
    // the same lines it was delivered, and nothing is added to it again. Guests are
    // matched by uuid: an add that came late puts them in another order there.
    if ((answer.status == TicketStatus::COMPLETED || answer.status == TicketStatus::CANCELED) &&
        sameLines(ticket, answer, guestNames)) {
        closedThere = answer.status;
        _log.info(QStringLiteral("Ticket %1 is already closed on the back office with the same lines").arg(backUuid));
        for (const TicketGuestModel& guest : ticket.guests) {
            progress.guests.insert(guest.uuid, guestNames.value(guest.uuid, guest.uuid));
            for (const TicketProductModel& line : guest.products) {
                progress.products.insert(line.uuid, line.uuid);
                if (!line.modifiers.isEmpty() && !progress.modifiers.contains(line.uuid)) progress.modifiers << line.uuid;
            }
        }
        keep = answer;
    }

    for (int k = 0; k < ticket.guests.size(); ++k) {
        const TicketGuestModel& guest = ticket.guests.at(k);
        if (progress.guests.contains(guest.uuid) || progress.refused.contains(guest.uuid)) continue;
        if (k == 0) {
            if (!answer.guests.isEmpty()) {
                progress.guests.insert(guest.uuid, answer.guests.first().uuid);
            } else {
                _log.error(QStringLiteral("Created ticket %1 came back without a guest").arg(backUuid));
                delivered = false;
            }
            continue;
        }
        try {
            auto adding = _remote.addGuest(backUuid, guest.uuid);
            const TicketGuestModel added = co_await std::move(adding);
            progress.guests.insert(guest.uuid, added.uuid.isEmpty() ? guest.uuid : added.uuid);
            storeProgress();
            _log.info(QStringLiteral("Added guest ") + progress.guests.value(guest.uuid));
        } catch (const CacheException&) {
            throw;
        } catch (const std::exception& error) {
            if (refusedForGoodThere(error)) {
                QStringList uuids{guest.uuid};
                for (const TicketProductModel& line : guest.products) uuids << line.uuid;
                givenUp(QStringLiteral("Guest ") + guest.uuid, error, uuids);
                storeProgress();
            } else {
                _log.error(QStringLiteral("Failed to add guest - ") + errorText(error));
                delivered = false;
            }
        }
    }

    for (const TicketGuestModel& guest : ticket.guests) {
        for (const TicketProductModel& line : guest.products)
            if (!progress.refused.contains(line.uuid)) linesOwed.insert(line.uuid);
        if (!progress.guests.contains(guest.uuid)) continue;
        const QString guestBack = progress.guests.value(guest.uuid);
        for (const TicketProductModel& line : guest.products) {
            if (progress.refused.contains(line.uuid)) continue;
            if (!progress.products.contains(line.uuid)) {
                try {
                    auto adding = _remote.addProductToGuest(line.amountType, line.comment, guestBack,
                                                            line.isWeightGoods, line.price, line.productId,
                                                            line.quantity, backUuid, line.title, line.workShop,
                                                            line.uuid);
                    const TicketProductModel added = co_await std::move(adding);
                    progress.products.insert(line.uuid, added.uuid.isEmpty() ? line.uuid : added.uuid);
                    storeProgress();
                    _log.info(QStringLiteral("Synced product ") + line.title);
                } catch (const CacheException&) {
                    throw;
                } catch (const std::exception& error) {
                    if (refusedForGoodThere(error)) {
                        givenUp(QStringLiteral("Product ") + line.title, error, {line.uuid});
                        storeProgress();
                    } else {
                        _log.error(QStringLiteral("Failed to sync product %1 - %2").arg(line.title, errorText(error)));
                        delivered = false;
                    }
                    continue;
                }
            }
            const QString lineBack = progress.products.value(line.uuid);
            if (const std::optional<QString> comment = closedThere ? std::nullopt : trimmed(line.comment)) {
                try {
                    auto commenting = _remote.changeProductComment(*comment, guestBack, lineBack, line.quantity, backUuid);
                    co_await std::move(commenting);
                } catch (const CacheException&) {
                    throw;
                } catch (const std::exception& error) {
                    if (refusedForGoodThere(error)) {
                        givenUp(QStringLiteral("Comment of ") + line.title, error, {});
                    } else {
                        _log.error(QStringLiteral("Failed to sync comment of %1 - %2").arg(line.title, errorText(error)));
                        delivered = false;
                    }
                }
            }
            if (!line.modifiers.isEmpty() && !progress.modifiers.contains(line.uuid)) {
                QList<ModifierPayload> payload;
                QStringList uuids;
                for (const TicketModifierModel& m : line.modifiers) {
                    payload << ModifierPayload{m.modifierId, m.title, m.price, m.quantity, m.uuid};
                    uuids << m.uuid;
                }
                try {
                    auto adding = _remote.addModifiers(guestBack, payload, lineBack, backUuid);
                    co_await std::move(adding);
                    progress.modifiers << line.uuid;
                    storeProgress();
                    _log.info(QStringLiteral("Synced %1 modifiers for %2").arg(payload.size()).arg(line.title));
                } catch (const CacheException&) {
                    throw;
                } catch (const std::exception& error) {
                    if (refusedForGoodThere(error)) {
                        givenUp(QStringLiteral("Modifiers of ") + line.title, error, uuids);
                        progress.modifiers << line.uuid;
                        storeProgress();
                    } else {
                        _log.error(QStringLiteral("Failed to sync modifiers for %1 - %2").arg(line.title, errorText(error)));
                        delivered = false;
                    }
                }
            }
            if (!line.modifiers.isEmpty() && !progress.modifiers.contains(line.uuid)) continue;
            linesOwed.remove(line.uuid);
        }
    }

    // Edits made here after parts went: the back office's copy is brought in line. After a
    // refusal for good the ticket stays as it is there.
    if (delivered && !closedThere && !progress.incomplete) {
        auto reconciling = _reconcileCreated(ticket, backUuid, progress.guests, progress.products, &progress);
        if (!co_await std::move(reconciling)) delivered = false;
    }

    if (const std::optional<QString> comment = closedThere ? std::nullopt : trimmed(ticket.comment)) {
        try {
            auto commenting = _remote.changeComment(*comment, backUuid);
            co_await std::move(commenting);
        } catch (const CacheException&) {
            throw;
        } catch (const std::exception& error) {
            if (refusedForGoodThere(error)) {
                givenUp(QStringLiteral("Ticket comment"), error, {});
            } else {
                _log.error(QStringLiteral("Failed to sync ticket comment - ") + errorText(error));
                delivered = false;
            }
        }
    }
    if (!closedThere && ticket.staffId > 0 && ticket.staffId != answer.staffId) {
        try {
            auto changing = _remote.changeStaff(ticket.staffId, backUuid);
            co_await std::move(changing);
        } catch (const CacheException&) {
            throw;
        } catch (const std::exception& error) {
            if (refusedForGoodThere(error)) {
                givenUp(QStringLiteral("Ticket staff"), error, {});
            } else {
                _log.error(QStringLiteral("Failed to sync ticket staff - ") + errorText(error));
                delivered = false;
            }
        }
    }

    // The local copy under the back office's names: its uuid and its guests' uuids.
    keep.uuid = backUuid;
    for (TicketGuestModel& guest : keep.guests) guest.uuid = progress.guests.value(guest.uuid, guest.uuid);
    if (!keep.cashRegisterId) keep.cashRegisterId = answer.cashRegisterId;
}

void TicketRepositoryImpl::_owedToKitchenAgain(const QString& ticketUuid, const QJsonArray& sent) {
    if (sent.isEmpty()) return;
    QList<QJsonObject> lines = _local.getPendingRunnerData(ticketUuid).value_or(QList<QJsonObject>{});
    for (const QJsonValue& item : sent) {
        const QJsonObject line = item.toObject();
        const QJsonValue uuid = line.value(QStringLiteral("uuid"));
        if (std::none_of(lines.begin(), lines.end(), [&](const QJsonObject& l) { return l.value(QStringLiteral("uuid")) == uuid; }))
            lines << line;
    }
    _local.savePendingRunnerData(ticketUuid, lines);
}

bool TicketRepositoryImpl::_takeBack(const TicketModel& mine, Progress& progress, const TicketModel& there) {
    const Progress::TakenBack taken = progress.takeBackWhatIsNotIn(mine, there);
    if (!taken.any()) return false;
    if (!taken.uuids.isEmpty())
        _log.warning(QStringLiteral("The back office's copy of %1 lacks what went before (%2); it goes again")
                         .arg(mine.uuid, taken.uuids.join(QStringLiteral(", "))));
    if (taken.kitchen) {
        _owedToKitchenAgain(mine.uuid, progress.kitchenSent);
        progress.kitchenSent = QJsonArray{};
        progress.runnerTried = QJsonArray{};
        _log.warning(QStringLiteral("The back office's copy of %1 lacks its kitchen send; it goes again").arg(mine.uuid));
    }
    try {
        _local.saveOfflineCompletionData(_syncProgressKey(mine.uuid), progress.toJson());
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("sync progress of %1 not stored - %2").arg(mine.uuid, errorText(error)));
    }
    return true;
}

QCoro::Task<bool> TicketRepositoryImpl::_reconcileCreated(TicketModel ticket, QString backUuid,
                                                          QMap<QString, QString> guests,
                                                          QMap<QString, QString> products, Progress* progress) {
    TicketModel there;
    try {
        auto reading = _remote.getTicketById(backUuid);
        there = co_await std::move(reading);
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Ticket %1 not read back - %2").arg(backUuid, errorText(error)));
        co_return false;
    }
    // Never closed on other lines: lost meanwhile, they go again first.
    if (progress && _takeBack(ticket, *progress, there)) co_return false;
    // The lines and guests as this till has them, under the back office's names.
    QHash<QString, TicketProductModel> wanted;
    QSet<QString> wantedGuests;
    for (const TicketGuestModel& guest : ticket.guests) {
        wantedGuests.insert(guests.value(guest.uuid, guest.uuid));
        for (const TicketProductModel& line : guest.products) wanted.insert(products.value(line.uuid, line.uuid), line);
    }
    bool ok = true;
    const auto failedStep = [&](const QString& what, const std::exception& error) {
        const auto* refused = dynamic_cast<const ServerException*>(&error);
        if (refused && refused->statusCode() == 404 && what.startsWith(QLatin1String("remove"))) return;
        if (refusedForGoodThere(error)) {
            // Given up and shown; lines other than sold keep the completion back.
            _log.error(QStringLiteral("%1 of %2 refused, given up - %3").arg(what, backUuid, errorText(error)));
            _sayRefused(ticket.number, refused ? refused->message() : QString::fromUtf8(error.what()));
            if (progress && what != QLatin1String("type") && what != QLatin1String("customer")) {
                progress->incomplete = true;
                progress->whyIncomplete = refused ? refused->message() : QString::fromUtf8(error.what());
            }
            return;
        }
        _log.error(QStringLiteral("%1 of %2 not sent - %3").arg(what, backUuid, errorText(error)));
        ok = false;
    };
    for (const TicketGuestModel& guest : there.guests) {
        for (const TicketProductModel& line : guest.products) {
            const auto mine = wanted.constFind(line.uuid);
            if (mine == wanted.constEnd()) {
                try {
                    auto removing = _remote.deleteProduct(guest.uuid, line.uuid, backUuid);
                    co_await std::move(removing);
                    _log.info(QStringLiteral("Removed line %1 of %2").arg(line.uuid, backUuid));
                } catch (const std::exception& error) {
                    failedStep(QStringLiteral("remove line ") + line.uuid, error);
                }
                continue;
            }
            if (mine->quantity != line.quantity) {
                try {
                    auto changing = _remote.changeProductQuantity(guest.uuid, line.uuid, mine->quantity, backUuid);
                    co_await std::move(changing);
                } catch (const std::exception& error) {
                    failedStep(QStringLiteral("quantity of ") + line.uuid, error);
                }
            }
            QList<ModifierPayload> missing;
            for (const TicketModifierModel& m : mine->modifiers) {
                const auto same = std::find_if(line.modifiers.begin(), line.modifiers.end(),
                                               [&](const TicketModifierModel& x) { return x.uuid == m.uuid; });
                if (same == line.modifiers.end()) {
                    missing << ModifierPayload{m.modifierId, m.title, m.price, m.quantity, m.uuid};
                } else if (same->quantity != m.quantity) {
                    try {
                        auto changing = _remote.changeModifierQuantity(guest.uuid, m.uuid, line.uuid, m.quantity, backUuid);
                        co_await std::move(changing);
                    } catch (const std::exception& error) {
                        failedStep(QStringLiteral("quantity of modifier ") + m.uuid, error);
                    }
                }
            }
            for (const TicketModifierModel& m : line.modifiers) {
                const bool kept = std::any_of(mine->modifiers.begin(), mine->modifiers.end(),
                                              [&](const TicketModifierModel& x) { return x.uuid == m.uuid; });
                if (kept) continue;
                try {
                    auto removing = _remote.removeModifier(guest.uuid, m.uuid, line.uuid, backUuid);
                    co_await std::move(removing);
                } catch (const std::exception& error) {
                    failedStep(QStringLiteral("remove modifier ") + m.uuid, error);
                }
            }
            if (!missing.isEmpty()) {
                try {
                    auto adding = _remote.addModifiers(guest.uuid, missing, line.uuid, backUuid);
                    co_await std::move(adding);
                } catch (const std::exception& error) {
                    failedStep(QStringLiteral("modifiers of ") + line.uuid, error);
                }
            }
        }
        if (!wantedGuests.contains(guest.uuid)) {
            try {
                auto removing = _remote.deleteGuest(guest.uuid, backUuid);
                co_await std::move(removing);
            } catch (const std::exception& error) {
                failedStep(QStringLiteral("remove guest ") + guest.uuid, error);
            }
        }
    }
    if (ticket.type && ticket.type != there.type) {
        try {
            auto changing = _sendType(backUuid, toWire(*ticket.type).toLower());
            co_await std::move(changing);
        } catch (const std::exception& error) {
            failedStep(QStringLiteral("type"), error);
        }
    }
    if (ticket.clientId != there.clientId) {
        try {
            auto changing = _remote.changeClient(backUuid, ticket.clientId);
            co_await std::move(changing);
        } catch (const std::exception& error) {
            failedStep(QStringLiteral("customer"), error);
        }
    }
    co_return ok;
}

}  // namespace quenla
