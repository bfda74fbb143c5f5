/*
 * Replays a ticket made at the till to the back office: first its creation, then its guests,
 * lines, comments, modifiers and staff, step by step. `Progress` remembers what went, so a run cut
 * off can go on from there. `_replayCreated` settles the creation first, because the later steps
 * are addressed by the uuid it yields. It then has `_takeBack` drop from the progress what the
 * back office's copy lacks, sends what is still open, and calls `_reconcileCreated` for edits made
 * after parts went. An owed step leaves the ticket for a later run; a step refused for good is
 * given up and reported.
 */
#include "data/repositories/ticket_repository.h"

#include "data/repositories/ticket_replay_turn.h"
#include "data/repositories/ticket_replay_support.h"

#include "core/network/change_road.h"
#include "core/utils/clock.h"

#include <algorithm>

namespace quenla {

using namespace replay;

namespace {

// The back office's copy holds what the till sent of the local one's lines, guest by guest (a
// guest found there by the uuid `named` gives it, whatever the order the guests arrived in):
// the same quantities, modifiers and comments.
bool sameLines(const TicketModel& local, const TicketModel& there, const QMap<QString, QString>& named) {
    // Order plays no part: equal counts plus a match for each of `mine` are enough, as long as no
    // uuid occurs twice in a list. With mine {a×1, b×2} and theirs {b×2, a×1} the answer is true;
    // with b×1 there it is false.
    const auto sameModifiers = [](const QList<TicketModifierModel>& mine, const QList<TicketModifierModel>& theirs) {
        if (mine.size() != theirs.size()) return false;
        return std::all_of(mine.begin(), mine.end(), [&theirs](const TicketModifierModel& m) {
            return std::any_of(theirs.begin(), theirs.end(), [&m](const TicketModifierModel& x) {
                return x.uuid == m.uuid && x.quantity == m.quantity;
            });
        });
    };
    // Two tickets without guests pass this and skip the loop, so they count as having the same
    // lines.
    if (local.guests.size() != there.guests.size()) return false;
    for (const TicketGuestModel& guest : local.guests) {
        // A guest missing from `named` is looked up under its own uuid, which is the name an added
        // guest goes by there. Only the first guest usually needs a translation, as the creation
        // made it under another name.
        const QString name = named.value(guest.uuid, guest.uuid);
        const auto found = std::find_if(there.guests.begin(), there.guests.end(),
                                        [&name](const TicketGuestModel& g) { return g.uuid == name; });
        if (found == there.guests.end()) return false;
        const QList<TicketProductModel>& mine = guest.products;
        const QList<TicketProductModel>& theirs = found->products;
        // Equal counts rule out extra lines there, which the search below would not notice since
        // it only looks for the till's lines. Price and title are not compared.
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

// Derives the back office's uuid from the local one alone, so each run arrives at the same name
// and can recognise a creation an earlier run sent. "offline-" is eight characters long, hence the
// 8: "offline-42" becomes "pos-sync-42". An id without that part just gets the prefix, so "42"
// also becomes "pos-sync-42".
QString TicketRepositoryImpl::_serverUuidForOfflineTicket(const QString& ticketUuid) {
    QString rest = ticketUuid;
    const qsizetype at = rest.indexOf(QLatin1String("offline-"));
    if (at >= 0) rest.remove(at, 8);
    return QStringLiteral("pos-sync-") + rest;
}

// Works on the state in `turn` and leaves its results there: `backUuid`, `there`, `keep`,
// `closedThere`, `delivered` and `linesOwed`. The order matters: creation, first guest's name,
// further guests, lines with their comments and modifiers, reconciling, then the ticket's comment
// and staff. A failed step does not end the method, but an exception does, for example when a
// confirmed ticket's state stays unknown.
QCoro::Task<void> TicketRepositoryImpl::_replayCreated(Turn& turn) {
    // These are references into `turn`, so an assignment below is at once visible to the caller
    // and to `_storeProgress(turn)`.
    const TicketModel& ticket = turn.ticket;
    const QString& u = turn.u;
    Progress& progress = turn.progress;
    QString& backUuid = turn.backUuid;
    TicketModel& keep = turn.keep;
    std::optional<TicketStatus>& closedThere = turn.closedThere;
    bool& delivered = turn.delivered;
    QSet<QString>& linesOwed = turn.linesOwed;
    const auto storeProgress = [this, &turn] { _storeProgress(turn); };
    // A step that did not go: refused for good (or into what is not there), given up and shown,
    // its guests, lines or modifiers (`uuids`) noted; owed, the ticket stays for the next run.
    const auto notSent = [this, &turn](const QString& what, const Sent& sent, const QStringList& uuids) {
        // The return value tells the two failures apart: false means owed, with `delivered`
        // cleared, and true means given up for good. Callers use it to decide whether a line or
        // its modifiers still have to be waited for.
        if (sent.owed()) {
            turn.delivered = false;
            return false;
        }
        _givenUp(turn, what, sent.words(), uuids);
        _storeProgress(turn);
        return true;
    };
    const QString type = ticket.type ? toWire(*ticket.type).toLower() : QStringLiteral("takeaway");
    // Without a number of its own the ticket gets one from the last eight characters of its local
    // uuid: "offline-1234567890" gives "SYNC-34567890". It stays the same from run to run.
    const QString number = ticket.number.isEmpty() ? QStringLiteral("SYNC-") + u.right(8) : ticket.number;
    const QString serverUuid = _serverUuidForOfflineTicket(u);
    // Chosen here and sent with the creation, so the first guest's uuid is known even if the
    // answer comes back without guests. For "offline-42" it is "pos-sync-42-g0".
    const QString firstGuest = serverUuid + QStringLiteral("-g0");
    const std::optional<QString> createdAt =
        ticket.createdAt.isEmpty() ? std::nullopt : std::optional<QString>(ticket.createdAt);
    // Its creation confirmed before: the ticket is read, never created again on a 404 alone;
    // gone only once the list of its day has not shown it either over reads spaced in time.
    // When its creation went, as the progress keeps it: the back office may date the ticket so.
    const auto sentAtOf = [](const Progress& p) {
        // An empty or unreadable time gives no value, so reading back then goes without a sending
        // time. The format has to match the one `creatingAt` is written in below.
        const QDateTime at = QDateTime::fromString(p.creatingAt, Qt::ISODateWithMs);
        return at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
    };
    // Stays empty until some read or the creation itself has delivered the back office's copy.
    // Each of the following ways to obtain it is tried only if the one before left it empty.
    std::optional<TicketModel> held;
    if (!progress.created.isEmpty()) {
        auto reading = _readHeld(progress.created, u, sentAtOf(progress));
        const TicketThere there = co_await std::move(reading);
        // Not knowing is not the same as gone: creating now could make the ticket twice. The
        // exception leaves the method before anything is sent.
        if (there.isUnknown())
            std::rethrow_exception(there.unknownError(QStringLiteral("Ticket %1 made here").arg(progress.created)));
        if (there.isHeld()) {
            held = there.copy;
        } else {
            // Gone there: made again from the sale here, what went goes again, and it is said.
            _sayRefused(number, kMadeAgain);
            // With `created` emptied the code below takes the creation path again. The marks for
            // guests and lines are still set at this point; `_takeBack` clears what the new copy
            // lacks once there is an answer to compare with.
            _reader.forget(progress.created);
            progress.created.clear();
        }
    }
    if (!held) {
        // The captures are copies, including the whole ticket behind the reference, so the
        // function does not depend on this method's locals when it is called.
        const std::function<QCoro::Task<TicketModel>()> send = [=, this] {
            return _remote.createTicket(ticket.tableId, number, type, serverUuid, firstGuest, createdAt, true);
        };
        // Builds the read-back for one given sending time. The time is a parameter because two
        // different ones occur: the stored time of an earlier run, and the one set just before
        // sending in this run.
        const auto readBackAt = [this, serverUuid, u](std::optional<QDateTime> sentAt) {
            return std::function<QCoro::Task<std::optional<TicketModel>>()>(
                [this, serverUuid, u, sentAt]() -> QCoro::Task<std::optional<TicketModel>> {
                    auto finding = _creationThere(serverUuid, u, sentAt);
                    co_return co_await std::move(finding);
                });
        };
        // On its way when a run before ended: read back before it goes again.
        if (progress.creating == serverUuid) {
            // `creating` without a confirmed `created` means an earlier run may have got through
            // without seeing the answer. If the ticket is found it is taken as the creation's
            // result, and nothing is sent.
            auto finding = readBackAt(sentAtOf(progress))();
            held = co_await std::move(finding);
        }
        if (!held) {
            // The mark and the time must be stored before the request goes out. If the till stops
            // in between, the next run finds `creating` equal to `serverUuid` and reads back
            // first; stored afterwards, the mark would be lost just when it is needed.
            progress.creating = serverUuid;
            progress.creatingAt = appClock().now().toUTC().toString(Qt::ISODateWithMs);
            storeProgress();
            Change<TicketModel> creation{QStringLiteral("Ticket ") + serverUuid, send, readBackAt(sentAtOf(progress))};
            // "Already exists": the back office holds a ticket of this uuid, which this till chose.
            creation.heldWhenRefused = 409;
            auto creating = _sendTicketChange(u, std::move(creation));
            // From here on `held` has a value on each path, as a failure to create leaves by
            // exception; it is dereferenced without a check below.
            held = co_await std::move(creating);
            _log.info(QStringLiteral("Created remote ticket ") + (held->uuid.isEmpty() ? serverUuid : held->uuid));
        }
    }
    // A snapshot from before the steps below. Later comparisons with `answer`, such as the staff
    // one, go by this state and not by what the steps have changed since.
    const TicketModel answer = *held;
    turn.there = answer;
    backUuid = answer.uuid.isEmpty() ? serverUuid : answer.uuid;
    // Creation confirmed: the pending mark is exchanged for the final uuid in one store. When an
    // earlier run already did this and the uuid is the same, nothing is written.
    if (progress.created != backUuid || !progress.creating.isEmpty()) {
        progress.created = backUuid;
        progress.creating.clear();
        progress.creatingAt.clear();
        storeProgress();
    }
    // A back office that lost the ticket made it again, empty: what went goes again.
    _takeBack(ticket, progress, answer);
    // The back office's names of the guests: the first is the one the creation made.
    QMap<QString, QString> guestNames = progress.guests;
    // An existing name from the progress wins. Otherwise the local first guest is paired with the
    // first guest of the answer, or with the uuid chosen above if the answer lists none.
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
        // Everything is marked as gone so that the loops below find nothing to send, while
        // `closedThere` holds back the comments, the reconciling and the staff change. The method
        // still runs to its end, because `linesOwed` and `keep` are settled there.
        closedThere = answer.status;
        _log.info(QStringLiteral("Ticket %1 is already closed on the back office with the same lines").arg(backUuid));
        for (const TicketGuestModel& guest : ticket.guests) {
            progress.guests.insert(guest.uuid, guestNames.value(guest.uuid, guest.uuid));
            for (const TicketProductModel& line : guest.products) {
                progress.products.insert(line.uuid, line.uuid);
                if (!line.modifiers.isEmpty() && !progress.modifiers.contains(line.uuid)) progress.modifiers << line.uuid;
            }
        }
        // The closed copy replaces the local one as the ticket to keep; its status and contents
        // are the final ones.
        keep = answer;
    }

    // Shared road for the steps below. It holds `backUuid`, `progress` and `u` by reference and is
    // therefore only for use inside this method, whereas the calls and checks handed to it carry
    // copies.
    const auto step = [this, &backUuid, &progress, &u](Step one) -> QCoro::Task<Sent> {
        auto sending = _sendStep(backUuid, std::move(one), &progress, u);
        co_return co_await std::move(sending);
    };
    for (int k = 0; k < ticket.guests.size(); ++k) {
        const TicketGuestModel& guest = ticket.guests.at(k);
        // Guests already there or refused for good are passed over, which makes the loop
        // repeatable from run to run.
        if (progress.guests.contains(guest.uuid) || progress.refused.contains(guest.uuid)) continue;
        if (k == 0) {
            // The first guest came with the creation and is never added, only paired with its uuid
            // there. If the answer has no guest the pairing is missing, so the line loop skips
            // this guest and its lines remain in `linesOwed`.
            if (!answer.guests.isEmpty()) {
                progress.guests.insert(guest.uuid, answer.guests.first().uuid);
            } else {
                _log.error(QStringLiteral("Created ticket %1 came back without a guest").arg(backUuid));
                delivered = false;
            }
            continue;
        }
        const QString guestUuid = guest.uuid;
        auto adding = step(Step{QStringLiteral("Guest ") + guestUuid,
                                [this, backUuid, guestUuid]() -> QCoro::Task<void> {
                                    auto call = _remote.addGuest(backUuid, guestUuid);
                                    co_await std::move(call);
                                },
                                [guestUuid](const TicketModel& there) { return holdsPart(there, guestUuid); }, {}});
        const Sent sent = co_await std::move(adding);
        if (sent.made()) {
            // An added guest keeps the till's uuid at the back office, so it maps to itself.
            // Storing right after each success limits what a run cut off here has to check again
            // to one step.
            progress.guests.insert(guest.uuid, guest.uuid);
            storeProgress();
            _log.info(QStringLiteral("Added guest ") + guest.uuid);
        } else {
            // A guest that is refused takes its lines along, since they have nowhere to go; their
            // uuids are handed over together with the guest's.
            QStringList uuids{guest.uuid};
            for (const TicketProductModel& line : guest.products) uuids << line.uuid;
            notSent(QStringLiteral("Guest ") + guest.uuid, sent, uuids);
        }
    }

    for (const TicketGuestModel& guest : ticket.guests) {
        // Lines are first all counted as owed, before the check whether their guest is there. Only
        // a line that gets through to the end of the loop, or is refused for good, leaves the set
        // again, so lines of a missing guest stay in it.
        for (const TicketProductModel& line : guest.products)
            if (!progress.refused.contains(line.uuid)) linesOwed.insert(line.uuid);
        if (!progress.guests.contains(guest.uuid)) continue;
        const QString guestBack = progress.guests.value(guest.uuid);
        for (const TicketProductModel& line : guest.products) {
            if (progress.refused.contains(line.uuid)) continue;
            // Only the adding is skipped for a line that went before. Its comment and modifiers
            // are still looked at, as a run may have ended between the line and its modifiers.
            if (!progress.products.contains(line.uuid)) {
                auto adding = step(Step{QStringLiteral("Line ") + line.uuid,
                                        [this, line, guestBack, backUuid]() -> QCoro::Task<void> {
                                            auto call = _remote.addProductToGuest(
                                                line.amountType, line.comment, guestBack, line.isWeightGoods, line.price,
                                                line.productId, line.quantity, backUuid, line.title, line.workShop, line.uuid);
                                            co_await std::move(call);
                                        },
                                        [uuid = line.uuid](const TicketModel& there) { return holdsPart(there, uuid); }, guestBack});
                const Sent sent = co_await std::move(adding);
                if (!sent.made()) {
                    // Refused for good, the kitchen send goes without it.
                    if (notSent(QStringLiteral("Product ") + line.title, sent, {line.uuid})) linesOwed.remove(line.uuid);
                    continue;
                }
                progress.products.insert(line.uuid, line.uuid);
                storeProgress();
                _log.info(QStringLiteral("Synced product ") + line.title);
            }
            const QString lineBack = progress.products.value(line.uuid);
            // Must come after the line exists, because it is addressed by the line's uuid there.
            // This loop keeps no mark for comments, so a later run comes to this step again. A
            // failure does not keep the line in `linesOwed`; if it is owed, `delivered` alone
            // holds the ticket back.
            if (const std::optional<QString> comment = closedThere ? std::nullopt : trimmed(line.comment)) {
                const qint64 quantity = line.quantity;
                auto commenting = step(Step{QStringLiteral("Comment of ") + line.title,
                                            [this, comment, guestBack, lineBack, quantity, backUuid]() -> QCoro::Task<void> {
                                                auto call = _remote.changeProductComment(*comment, guestBack, lineBack, quantity, backUuid);
                                                co_await std::move(call);
                                            },
                                            [lineBack, comment](const TicketModel& there) {
                                                for (const TicketGuestModel& g : there.guests)
                                                    for (const TicketProductModel& p : g.products)
                                                        if (p.uuid == lineBack) return trimmed(p.comment) == comment;
                                                return false;
                                            },
                                            lineBack});
                const Sent sent = co_await std::move(commenting);
                if (!sent.made()) notSent(QStringLiteral("Comment of ") + line.title, sent, {});
            }
            // Modifiers are tracked per line, not one by one: they go in a single call, and the
            // line's uuid in `progress.modifiers` stands for the whole set.
            if (!line.modifiers.isEmpty() && !progress.modifiers.contains(line.uuid)) {
                QList<ModifierPayload> payload;
                QStringList uuids;
                for (const TicketModifierModel& m : line.modifiers) {
                    payload << ModifierPayload{m.modifierId, m.title, m.price, m.quantity, m.uuid};
                    uuids << m.uuid;
                }
                auto adding = step(Step{QStringLiteral("Modifiers of ") + line.title,
                                        [this, guestBack, payload, lineBack, backUuid]() -> QCoro::Task<void> {
                                            auto call = _remote.addModifiers(guestBack, payload, lineBack, backUuid);
                                            co_await std::move(call);
                                        },
                                        [lineBack, uuids](const TicketModel& there) {
                                            // The step counts as done only if the line holds each
                                            // of the sent uuids; two of three is not enough.
                                            // Quantities are not checked here, and a line that is
                                            // not found means not done.
                                            for (const TicketGuestModel& g : there.guests)
                                                for (const TicketProductModel& p : g.products)
                                                    if (p.uuid == lineBack)
                                                        return std::all_of(uuids.begin(), uuids.end(), [&p](const QString& m) {
                                                            return std::any_of(p.modifiers.begin(), p.modifiers.end(),
                                                                               [&m](const TicketModifierModel& x) { return x.uuid == m; });
                                                        });
                                            return false;
                                        },
                                        lineBack});
                const Sent sent = co_await std::move(adding);
                if (sent.made()) {
                    progress.modifiers << line.uuid;
                    storeProgress();
                    _log.info(QStringLiteral("Synced %1 modifiers for %2").arg(payload.size()).arg(line.title));
                } else if (notSent(QStringLiteral("Modifiers of ") + line.title, sent, uuids)) {
                    // Refused modifiers are marked like sent ones. Otherwise they would be sent
                    // again in each run, and the line would be stopped by the check below and
                    // never leave `linesOwed`.
                    progress.modifiers << line.uuid;
                    storeProgress();
                }
            }
            // Reached without the mark only if the modifiers are still owed; the line then stays
            // in `linesOwed` although it is there itself.
            if (!line.modifiers.isEmpty() && !progress.modifiers.contains(line.uuid)) continue;
            linesOwed.remove(line.uuid);
        }
    }

    // Edits made here after parts went: the back office's copy is brought in line. After a
    // refusal for good the ticket stays as it is there.
    if (delivered && !closedThere && !progress.incomplete) {
        // Runs only when nothing is owed, since it takes the back office's copy as complete apart
        // from later edits. The name maps must be filled by now, as they translate the till's
        // uuids.
        auto reconciling = _reconcileCreated(ticket, backUuid, progress.guests, progress.products, &progress, u);
        if (!co_await std::move(reconciling)) delivered = false;
    }

    if (const std::optional<QString> comment = closedThere ? std::nullopt : trimmed(ticket.comment)) {
        auto commenting = step(Step{QStringLiteral("Ticket comment"),
                                    [this, comment, backUuid]() -> QCoro::Task<void> {
                                        auto call = _remote.changeComment(*comment, backUuid);
                                        co_await std::move(call);
                                    },
                                    [comment](const TicketModel& there) { return trimmed(there.comment) == comment; }, {}});
        const Sent sent = co_await std::move(commenting);
        if (!sent.made()) notSent(QStringLiteral("Ticket comment"), sent, {});
    }
    // A staff id of zero or below is treated as not set and is not sent. If `answer` already names
    // the same person there is no step at all.
    if (!closedThere && ticket.staffId > 0 && ticket.staffId != answer.staffId) {
        const qint64 staffId = ticket.staffId;
        auto changing = step(Step{QStringLiteral("Ticket staff"),
                                  [this, staffId, backUuid]() -> QCoro::Task<void> {
                                      auto call = _remote.changeStaff(staffId, backUuid);
                                      co_await std::move(call);
                                  },
                                  [staffId](const TicketModel& there) { return there.staffId == staffId; }, {}});
        const Sent sent = co_await std::move(changing);
        if (!sent.made()) notSent(QStringLiteral("Ticket staff"), sent, {});
    }

    // The local copy under the back office's names: its uuid and its guests' uuids.
    keep.uuid = backUuid;
    // A guest without an entry keeps its uuid. That also covers a `keep` taken from the closed
    // copy, whose guests already carry the back office's names.
    for (TicketGuestModel& guest : keep.guests) guest.uuid = progress.guests.value(guest.uuid, guest.uuid);
    if (!keep.cashRegisterId) keep.cashRegisterId = answer.cashRegisterId;
}

// Merges lines sent before into those still pending, by uuid, and keeps what is pending as it is.
// With A pending and A, B sent, the list becomes A, B. Repeating the call therefore adds nothing
// twice.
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

// Removes from the progress what the back office's copy does not show, so the usual steps send it
// again. Returns true if anything was taken back. `_replayCreated` can ignore that, as its loops
// follow in the same run; `_reconcileCreated` has to stop on it.
bool TicketRepositoryImpl::_takeBack(const TicketModel& mine, Progress& progress, const TicketModel& there) {
    const Progress::TakenBack taken = progress.takeBackWhatIsNotIn(mine, there);
    if (!taken.any()) return false;
    if (!taken.uuids.isEmpty())
        _log.warning(QStringLiteral("The back office's copy of %1 lacks what went before (%2); it goes again")
                         .arg(mine.uuid, taken.uuids.join(QStringLiteral(", "))));
    if (taken.kitchen) {
        // The lines have to be handed over before `kitchenSent` is emptied, or there would be
        // nothing left to put back. The pending list is also saved before the progress is kept: a
        // stop in between leaves both, and the merge by uuid absorbs the repeat.
        _owedToKitchenAgain(mine.uuid, progress.kitchenSent);
        progress.kitchenSent = QJsonArray{};
        progress.runnerTried = QJsonArray{};
        _log.warning(QStringLiteral("The back office's copy of %1 lacks its kitchen send; it goes again").arg(mine.uuid));
    }
    _keepProgress(mine.uuid, progress);
    return true;
}

// Compares a copy of the back office's ticket with the till's and sends the differences in lines,
// modifiers, guests, type and customer. False means not finished: no copy could be read, something
// was taken back, or a step is owed. A refusal for good does not make it false, but one that
// concerns lines sets `incomplete`. The maps are taken by value, so they stay as they were when
// `_takeBack` changes the progress. `progress` may be null.
QCoro::Task<bool> TicketRepositoryImpl::_reconcileCreated(TicketModel ticket, QString backUuid,
                                                          QMap<QString, QString> guests,
                                                          QMap<QString, QString> products, Progress* progress,
                                                          QString localUuid) {
    auto reading = _copyThere(backUuid, progress, localUuid, QStringLiteral("Bringing it in line waits"));
    const std::optional<TicketModel> copy = co_await std::move(reading);
    if (!copy) co_return false;
    const TicketModel& there = *copy;
    // Never closed on other lines: lost meanwhile, they go again first.
    if (progress && _takeBack(ticket, *progress, there)) co_return false;
    // The lines and guests as this till has them, under the back office's names.
    QHash<QString, TicketProductModel> wanted;
    // Guests are kept as a set of names, and lines by uuid without regard to their guest. A line
    // the back office holds under another guest thus counts as matched and is not moved.
    QSet<QString> wantedGuests;
    for (const TicketGuestModel& guest : ticket.guests) {
        wantedGuests.insert(guests.value(guest.uuid, guest.uuid));
        for (const TicketProductModel& line : guest.products) wanted.insert(products.value(line.uuid, line.uuid), line);
    }
    bool ok = true;
    // One change by the one road; refused for good it is given up and shown, and lines other
    // than sold keep the completion back.
    const auto step = [&](Step one, bool linesChange) -> QCoro::Task<void> {
        // The name is copied out first, because `one` is moved into the sending and is still
        // needed for the log afterwards.
        const QString what = one.what;
        auto sending = _sendStep(backUuid, std::move(one), progress, localUuid);
        const Sent sent = co_await std::move(sending);
        if (sent.made()) co_return;
        if (sent.owed()) {
            ok = false;
            co_return;
        }
        _log.error(QStringLiteral("%1 of %2 refused, given up - %3").arg(what, backUuid, sent.words()));
        _sayRefused(ticket.number, sent.words());
        // Only refused changes to lines or guests set this mark. A refused type or customer is
        // reported, but the ticket can still be completed with its lines as sold.
        if (progress && linesChange) {
            progress->incomplete = true;
            progress->whyIncomplete = sent.words();
        }
    };
    // The pointer refers into the `copy` passed in and lasts only as long as that does; the checks
    // below use it within the same call.
    const auto lineThere = [](const TicketModel& copy, const QString& uuid) -> const TicketProductModel* {
        for (const TicketGuestModel& g : copy.guests)
            for (const TicketProductModel& p : g.products)
                if (p.uuid == uuid) return &p;
        return nullptr;
    };
    const auto modifierThere = [lineThere](const TicketModel& copy, const QString& line, const QString& uuid) -> const TicketModifierModel* {
        const TicketProductModel* p = lineThere(copy, line);
        if (!p) return nullptr;
        for (const TicketModifierModel& m : p->modifiers)
            if (m.uuid == uuid) return &m;
        return nullptr;
    };
    // The loop goes over the copy read at the start, which the steps do not update. It starts from
    // what the back office has, so it changes and removes lines but adds none: a line found only
    // at the till is not noticed here.
    for (const TicketGuestModel& guest : there.guests) {
        const QString g = guest.uuid;
        for (const TicketProductModel& line : guest.products) {
            const QString l = line.uuid;
            const auto mine = wanted.constFind(l);
            if (mine == wanted.constEnd()) {
                auto removing = step(Step{QStringLiteral("remove line ") + l,
                                          [this, g, l, backUuid]() -> QCoro::Task<void> {
                                              auto call = _remote.deleteProduct(g, l, backUuid);
                                              co_await std::move(call);
                                          },
                                          [lineThere, l](const TicketModel& copy) { return !lineThere(copy, l); }, {}},
                                     true);
                co_await std::move(removing);
                continue;
            }
            // The till's full quantity is sent, not the difference: with 2 there and 3 here, 3
            // goes out, and the step is confirmed once the line shows 3.
            if (mine->quantity != line.quantity) {
                const qint64 quantity = mine->quantity;
                auto changing = step(Step{QStringLiteral("quantity of ") + l,
                                          [this, g, l, quantity, backUuid]() -> QCoro::Task<void> {
                                              auto call = _remote.changeProductQuantity(g, l, quantity, backUuid);
                                              co_await std::move(call);
                                          },
                                          [lineThere, l, quantity](const TicketModel& copy) {
                                              const TicketProductModel* p = lineThere(copy, l);
                                              return p && p->quantity == quantity;
                                          },
                                          l},
                                     true);
                co_await std::move(changing);
            }
            // Example: the till has a×2 and b×1, the line there has a×1 and c×1. The first loop
            // sets a to 2 and notes b as missing, the second removes c, and b is added last in one
            // call.
            QList<ModifierPayload> missing;
            QStringList missingUuids;
            for (const TicketModifierModel& m : mine->modifiers) {
                const auto same = std::find_if(line.modifiers.begin(), line.modifiers.end(),
                                               [&](const TicketModifierModel& x) { return x.uuid == m.uuid; });
                if (same == line.modifiers.end()) {
                    missing << ModifierPayload{m.modifierId, m.title, m.price, m.quantity, m.uuid};
                    missingUuids << m.uuid;
                } else if (same->quantity != m.quantity) {
                    const QString mu = m.uuid;
                    const qint64 quantity = m.quantity;
                    auto changing = step(Step{QStringLiteral("quantity of modifier ") + mu,
                                              [this, g, mu, l, quantity, backUuid]() -> QCoro::Task<void> {
                                                  auto call = _remote.changeModifierQuantity(g, mu, l, quantity, backUuid);
                                                  co_await std::move(call);
                                              },
                                              [modifierThere, l, mu, quantity](const TicketModel& copy) {
                                                  const TicketModifierModel* x = modifierThere(copy, l, mu);
                                                  return x && x->quantity == quantity;
                                              },
                                              l},
                                         true);
                    co_await std::move(changing);
                }
            }
            for (const TicketModifierModel& m : line.modifiers) {
                const bool kept = std::any_of(mine->modifiers.begin(), mine->modifiers.end(),
                                              [&](const TicketModifierModel& x) { return x.uuid == m.uuid; });
                if (kept) continue;
                const QString mu = m.uuid;
                auto removing = step(Step{QStringLiteral("remove modifier ") + mu,
                                          [this, g, mu, l, backUuid]() -> QCoro::Task<void> {
                                              auto call = _remote.removeModifier(g, mu, l, backUuid);
                                              co_await std::move(call);
                                          },
                                          [modifierThere, l, mu](const TicketModel& copy) { return !modifierThere(copy, l, mu); }, {}},
                                     true);
                co_await std::move(removing);
            }
            if (!missing.isEmpty()) {
                auto adding = step(Step{QStringLiteral("modifiers of ") + l,
                                        [this, g, missing, l, backUuid]() -> QCoro::Task<void> {
                                            auto call = _remote.addModifiers(g, missing, l, backUuid);
                                            co_await std::move(call);
                                        },
                                        [modifierThere, l, missingUuids](const TicketModel& copy) {
                                            return std::all_of(missingUuids.begin(), missingUuids.end(),
                                                               [&](const QString& mu) { return modifierThere(copy, l, mu) != nullptr; });
                                        },
                                        l},
                                   true);
                co_await std::move(adding);
            }
        }
        // Comes after the guest's own lines have been gone through, so those the till no longer
        // has were dealt with before the guest itself is removed.
        if (!wantedGuests.contains(g)) {
            auto removing = step(Step{QStringLiteral("remove guest ") + g,
                                      [this, g, backUuid]() -> QCoro::Task<void> {
                                          auto call = _remote.deleteGuest(g, backUuid);
                                          co_await std::move(call);
                                      },
                                      [g](const TicketModel& copy) { return !holdsPart(copy, g); }, {}},
                                 true);
            co_await std::move(removing);
        }
    }
    // A ticket without a type leaves the back office's type alone; nothing is sent to clear it.
    if (ticket.type && ticket.type != there.type) {
        const TicketType wantedType = *ticket.type;
        auto changing = step(Step{QStringLiteral("type"),
                                  [this, backUuid, wantedType]() -> QCoro::Task<void> {
                                      auto call = _sendType(backUuid, toWire(wantedType).toLower());
                                      co_await std::move(call);
                                  },
                                  [wantedType](const TicketModel& copy) {
                                      // For any type other than `IN_THE_INSTITUTION` the table
                                      // must be gone as well. A copy that already shows takeaway
                                      // but still has a table counts as not done.
                                      return copy.type == wantedType && (wantedType == TicketType::IN_THE_INSTITUTION || !copy.tableId);
                                  },
                                  {}},
                             false);
        co_await std::move(changing);
    }
    // Unlike the type, an empty value counts here: with customer 7 there and none at the till, the
    // step goes out with no id, and is confirmed once the copy has none.
    if (ticket.clientId != there.clientId) {
        const std::optional<qint64> clientId = ticket.clientId;
        auto changing = step(Step{QStringLiteral("customer"),
                                  [this, backUuid, clientId]() -> QCoro::Task<void> {
                                      auto call = _remote.changeClient(backUuid, clientId);
                                      co_await std::move(call);
                                  },
                                  [clientId](const TicketModel& copy) { return copy.clientId == clientId; }, {}},
                             false);
        co_await std::move(changing);
    }
    co_return ok;
}

}  // namespace quenla
