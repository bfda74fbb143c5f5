// Guest, line and modifier edits of TicketRepositoryImpl.
#include "data/repositories/ticket_repository.h"

#include "core/network/change_road.h"
#include "core/network/network_info_service.h"

#include <QJsonArray>

#include <algorithm>
#include <functional>

namespace quenla {

namespace {

// Shared by both misses in changeProductQuantity: no cached ticket, and a cached ticket without
// the line. The other edits answer a missing ticket with ticketNotCached().
const QString kProductNotCached = QStringLiteral("Product not found in local cache");

// An absent value becomes JSON null, so the key stays in the op instead of dropping out. A string
// that is present but empty stays a string, which keeps "no comment" and "empty comment" apart.
QJsonValue orNull(const std::optional<QString>& value) { return value ? QJsonValue(*value) : QJsonValue(); }
QJsonValue orNull(const std::optional<qint64>& value) { return value ? QJsonValue(*value) : QJsonValue(); }

// Runs `change` on every line `lineUuid` of guest `guestUuid`; the number of lines changed.
int eachLine(TicketModel& ticket, const QString& guestUuid, const QString& lineUuid,
             const std::function<void(TicketProductModel&)>& change) {
    // The walk does not stop at the first hit: if a uuid occurs twice on the guest, both lines are
    // changed and the result is 2. An unknown guest or line gives 0 and leaves the ticket as it
    // was.
    int count = 0;
    for (TicketGuestModel& guest : ticket.guests) {
        if (guest.uuid != guestUuid) continue;
        for (TicketProductModel& line : guest.products)
            if (line.uuid == lineUuid) {
                change(line);
                ++count;
            }
    }
    return count;
}

// The guest goes together with the lines it holds. With no match nothing happens, so the same
// removal can be applied to a cached ticket twice without harm.
void removeGuest(TicketModel& ticket, const QString& guestUuid) {
    ticket.guests.removeIf([&](const TicketGuestModel& g) { return g.uuid == guestUuid; });
}

// Adds blindly: an unknown guest means no change, and a line whose uuid is already there would be
// doubled. Where the cached ticket may already hold the line, callers ask hasLine first.
void appendLine(TicketModel& ticket, const QString& guestUuid, const TicketProductModel& line) {
    for (TicketGuestModel& guest : ticket.guests)
        if (guest.uuid == guestUuid) guest.products << line;
}

// Looks on the named guest alone, so a line with the same uuid on another guest stays.
// moveProductToGuest relies on this when it takes the line from the source guest and leaves the
// target untouched.
void removeLine(TicketModel& ticket, const QString& guestUuid, const QString& lineUuid) {
    for (TicketGuestModel& guest : ticket.guests)
        if (guest.uuid == guestUuid)
            guest.products.removeIf([&](const TicketProductModel& l) { return l.uuid == lineUuid; });
}

// Sets the quantity outright and adds nothing to the old one: 2 with a request for 5 becomes 5,
// and applying it a second time still gives 5.
void setQuantity(TicketModel& ticket, const QString& guestUuid, const QString& lineUuid, qint64 quantity) {
    eachLine(ticket, guestUuid, lineUuid, [quantity](TicketProductModel& line) { line.quantity = quantity; });
}

// Like appendLine this has no check for duplicates, so a list that may overlap what the line
// already holds has to be filtered first, as the read-back branch of addModifiers does. Capturing
// by reference is fine here because eachLine runs the callback before it returns.
void appendModifiers(TicketModel& ticket, const QString& guestUuid, const QString& lineUuid,
                     const QList<TicketModifierModel>& modifiers) {
    eachLine(ticket, guestUuid, lineUuid, [&](TicketProductModel& line) { line.modifiers << modifiers; });
}

// Two nested passes: eachLine finds the line, then removeIf drops the modifiers with this uuid. A
// missing guest, line or modifier leaves the ticket unchanged, so the removal may be repeated.
void removeModifierFrom(TicketModel& ticket, const QString& guestUuid, const QString& lineUuid,
                        const QString& modifierUuid) {
    eachLine(ticket, guestUuid, lineUuid, [&](TicketProductModel& line) {
        line.modifiers.removeIf([&](const TicketModifierModel& m) { return m.uuid == modifierUuid; });
    });
}

// Gives a copy of the first match, so changing the result does not change the ticket. A missing
// guest and a missing line both come back as nullopt; callers that must tell them apart ask
// hasGuest as well.
std::optional<TicketProductModel> lineOnGuest(const TicketModel& ticket, const QString& guestUuid, const QString& lineUuid) {
    for (const TicketGuestModel& guest : ticket.guests)
        if (guest.uuid == guestUuid)
            for (const TicketProductModel& line : guest.products)
                if (line.uuid == lineUuid) return line;
    return std::nullopt;
}

bool hasGuest(const TicketModel& ticket, const QString& guestUuid) {
    return std::ranges::any_of(ticket.guests, [&](const TicketGuestModel& g) { return g.uuid == guestUuid; });
}

// The ticket is taken by value because eachLine wants a mutable one; the empty callback makes it a
// plain count. False covers both "guest not there" and "guest there without the line", which the
// removal checks build on.
bool hasLine(TicketModel ticket, const QString& guestUuid, const QString& lineUuid) {
    return eachLine(ticket, guestUuid, lineUuid, [](TicketProductModel&) {}) > 0;
}

// The result is gathered over all matching lines: once found is true, a later line without the
// modifier cannot turn it back to false. As in hasLine, the by-value ticket serves eachLine's need
// for a mutable one.
bool hasModifier(TicketModel ticket, const QString& guestUuid, const QString& lineUuid, const QString& modifierUuid) {
    bool found = false;
    eachLine(ticket, guestUuid, lineUuid, [&](TicketProductModel& line) {
        found = found || std::ranges::any_of(line.modifiers, [&](const TicketModifierModel& m) { return m.uuid == modifierUuid; });
    });
    return found;
}

// Sets an absolute quantity on the modifiers with this uuid and leaves the line's own quantity
// alone. Repeating it gives the same ticket.
void setModifierQuantity(TicketModel& ticket, const QString& guestUuid, const QString& lineUuid,
                         const QString& modifierUuid, qint64 quantity) {
    eachLine(ticket, guestUuid, lineUuid, [&](TicketProductModel& line) {
        for (TicketModifierModel& m : line.modifiers)
            if (m.uuid == modifierUuid) m.quantity = quantity;
    });
}

// Shape of one entry in the list that addModifiers puts into its op. The uuid is included so that
// the entry names the same modifier as the cached line does.
QJsonObject modifierJson(const TicketModifierModel& m) {
    return QJsonObject{{QStringLiteral("uuid"), m.uuid},
                       {QStringLiteral("modifierId"), m.modifierId},
                       {QStringLiteral("title"), m.title},
                       {QStringLiteral("price"), m.price},
                       {QStringLiteral("quantity"), m.quantity}};
}

}  // namespace

// Applies `change` to the cached ticket, when there is one, and saves it. Used after the back
// office accepted an edit: an error is only logged, the accepted edit stands.
#define QUENLA_UPDATE_CACHE(warningText, ...)                                                   \
    try {                                                                                       \
        if (std::optional<TicketModel> cachedTicket = _local.getTicketById(ticketUuid)) {       \
            TicketModel& t = *cachedTicket;                                                     \
            __VA_ARGS__;                                                                        \
            _local.saveTicket(t);                                                               \
        }                                                                                       \
    } catch (const std::exception& cacheError) {                                                \
        _log.warning(QStringLiteral(warningText " - ") + errorText(cacheError));               \
    }

// ---- guests ----

QCoro::Task<Result<TicketGuestModel>> TicketRepositoryImpl::addGuest(QString ticketUuid) {
    // Named here: a request whose answer is lost is read back by it.
    auto adding = _addGuestAs(ticketUuid, _newIdentifier(ticketUuid, QStringLiteral("offline-guest-") + _stamp()));
    Result<TicketGuestModel> result = co_await std::move(adding);
    co_return result;
}

// The pattern of the edits below, apart from the move. If _localOnly says so, a copy of the cached
// ticket is edited and handed to _writeLocally together with an op describing the edit. Otherwise
// _sendEdit receives three things: `online`, which makes the request, `offline`, which calls this
// same method again, and `made`, which recognises the edit on a ticket read back. The uuid comes
// in as a parameter so that the repeated call adds the same guest and not a second one.
QCoro::Task<Result<TicketGuestModel>> TicketRepositoryImpl::_addGuestAs(QString ticketUuid, QString guestUuid) {
    const TicketGuestModel guest{guestUuid, {}};
    std::exception_ptr failed;
    try {
        _log.info(QStringLiteral("Adding guest to ticket ") + ticketUuid);
        if (_localOnly(ticketUuid)) {
            // This is a copy: the edit below reaches the cache through _writeLocally, not through
            // the change itself. Without a cached ticket there is nothing to edit, and the method
            // ends before any op is written.
            std::optional<TicketModel> cached = _local.getTicketById(ticketUuid);
            if (!cached) co_return std::unexpected(ticketNotCached());
            cached->guests << guest;
            // The op repeats the uuid given to the cached guest, so both speak of the same guest.
            // The vid value differs for each kind of edit in these methods and must stay distinct.
            const QJsonObject op{{QStringLiteral("vid"), QStringLiteral("gost+")}, {QStringLiteral("gost"), guest.uuid}};
            auto save = _writeLocally(*cached, op);
            co_await std::move(save);
            _log.info(QStringLiteral("Added offline guest ") + guest.uuid);
            co_return guest;
        }
    } catch (...) {
        // The exception is kept and turned into a failure after the block. That way an error in
        // the local part ends the method there, and the sending below is not started on top of it.
        failed = std::current_exception();
    }
    if (failed) co_return std::unexpected(_failure(failed, QStringLiteral("Failed to add guest")));
    // A coroutine lambda reads its captures from the closure object, not from its own frame.
    // Holding the closure in a local that lives until _sendEdit has been awaited keeps ticketUuid
    // and guestUuid valid while the request is under way; a temporary closure would not give that.
    const std::function<QCoro::Task<Result<TicketGuestModel>>()> online =
        [this, ticketUuid, guestUuid]() -> QCoro::Task<Result<TicketGuestModel>> {
        // An exception from the request is not caught in this closure; it passes to whoever runs
        // it. The cache is touched after the answer has arrived, so a failed request leaves the
        // cached ticket as it was.
        auto task = _remote.addGuest(ticketUuid, guestUuid);
        const TicketGuestModel added = co_await std::move(task);
        QUENLA_UPDATE_CACHE("Failed to update cache after adding guest", t.guests << added)
        _log.info(QStringLiteral("Added guest ") + added.uuid);
        // The caller and the cache both get the guest as the remote returned it, not the one built
        // above. A failing cache update has been logged by then and does not change this result.
        co_return added;
    };
    // Runs the whole method again with the same guestUuid, so _localOnly is asked afresh. A newly
    // made uuid here could leave two guests for one request.
    const std::function<QCoro::Task<Result<TicketGuestModel>>()> offline = [this, ticketUuid, guestUuid] {
        return _addGuestAs(ticketUuid, guestUuid);
    };
    // Holds a label for the edit, a test for whether a ticket read back already shows it, and the
    // step that finishes it from there. The last member is empty for guest edits, while line and
    // modifier edits put a guest or line uuid in it.
    const MadeThere<TicketGuestModel> made{
        QStringLiteral("guest added"), [guestUuid](const TicketModel& there) { return hasGuest(there, guestUuid); },
        [this, ticketUuid, guest](const TicketModel&) -> Result<TicketGuestModel> {
            // The cached ticket may already hold the guest by now, and then appending would double
            // it, hence the hasGuest test. The cache macro uses ticketUuid, _local and _log by
            // name, so a lambda containing it has to capture ticketUuid and this.
            QUENLA_UPDATE_CACHE("Failed to update cache after adding guest", if (!hasGuest(t, guest.uuid)) t.guests << guest)
            return guest;
        },
        QString()};
    auto end = _sendEdit<TicketGuestModel>(ticketUuid, made, online, offline, QStringLiteral("Failed to add guest"));
    Result<TicketGuestModel> result = co_await std::move(end);
    co_return result;
}

// The guest's lines go with it, both here and in the cache update after the request. Note the
// order of the arguments: the guest comes before the ticket, and since both are QStrings the
// compiler will not notice a swap.
QCoro::Task<Result<void>> TicketRepositoryImpl::deleteGuest(QString guestUuid, QString ticketUuid) {
    std::exception_ptr failed;
    try {
        _log.info(QStringLiteral("Deleting guest ") + guestUuid);
        if (_localOnly(ticketUuid)) {
            std::optional<TicketModel> cached = _local.getTicketById(ticketUuid);
            if (!cached) co_return std::unexpected(ticketNotCached());
            removeGuest(*cached, guestUuid);
            const QJsonObject op{{QStringLiteral("vid"), QStringLiteral("gost-")}, {QStringLiteral("gost"), guestUuid}};
            auto save = _writeLocally(*cached, op);
            co_await std::move(save);
            co_return Result<void>();
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) co_return std::unexpected(_failure(failed, QStringLiteral("Failed to delete guest")));
    // The cached guest is removed after the remote call has returned. Turning the two round would
    // drop the guest from the cache even when the request fails.
    const std::function<QCoro::Task<Result<void>>()> online = [this, guestUuid, ticketUuid]() -> QCoro::Task<Result<void>> {
        auto task = _remote.deleteGuest(guestUuid, ticketUuid);
        co_await std::move(task);
        QUENLA_UPDATE_CACHE("Failed to update cache after deleting guest", removeGuest(t, guestUuid))
        co_return Result<void>();
    };
    const std::function<QCoro::Task<Result<void>>()> offline = [this, guestUuid, ticketUuid] {
        return deleteGuest(guestUuid, ticketUuid);
    };
    // The edit counts as made when the guest is absent, whoever removed it. That fits a delete,
    // whose goal is the absence itself, so a repeated or overtaken request still ends in success.
    const MadeThere<void> made{QStringLiteral("guest removal"),
                               [guestUuid](const TicketModel& there) { return !hasGuest(there, guestUuid); },
                               [this, ticketUuid, guestUuid](const TicketModel&) -> Result<void> {
                                   // No check is needed before this removal, unlike the one before
                                   // adding: removeGuest does nothing when the guest has already
                                   // left the cached ticket.
                                   QUENLA_UPDATE_CACHE("Failed to update cache after deleting guest", removeGuest(t, guestUuid))
                                   return {};
                               },
                               QString()};
    auto end = _sendEdit<void>(ticketUuid, made, online, offline, QStringLiteral("Failed to delete guest"));
    Result<void> result = co_await std::move(end);
    co_return result;
}

// ---- lines ----

QCoro::Task<Result<TicketProductModel>> TicketRepositoryImpl::addProductToGuest(
    QString ticketUuid, QString guestUuid, qint64 productId, QString title, double price, qint64 quantity,
    std::optional<QString> comment, std::optional<qint64> workShop, bool isWeightGoods, QString amountType,
    std::optional<QString> uuid) {
    // Named here when the caller gave no name: a request whose answer is lost is read back by it.
    if (!uuid) uuid = _newIdentifier(ticketUuid, QStringLiteral("offline-product-%1-%2").arg(_stamp()).arg(productId));
    // Built once, ahead of the choice between local and online, because three places use it: the
    // cached ticket, the op, and the read-back check, which needs line.uuid to recognise the line.
    TicketProductModel line;
    line.uuid = *uuid;
    line.productId = productId;
    line.title = title;
    line.price = price;
    line.quantity = quantity;
    line.comment = comment;
    line.workShop = workShop;
    line.isWeightGoods = isWeightGoods;
    line.amountType = amountType;
    std::exception_ptr failed;
    try {
        _log.info(QStringLiteral("Adding product to guest (workShop: %1, isWeightGoods: %2)")
                      .arg(workShop ? QString::number(*workShop) : QStringLiteral("null"),
                           isWeightGoods ? QStringLiteral("true") : QStringLiteral("false")));
        if (_localOnly(ticketUuid)) {
            std::optional<TicketModel> cached = _local.getTicketById(ticketUuid);
            if (!cached) co_return std::unexpected(ticketNotCached());
            appendLine(*cached, guestUuid, line);
            // Carries every value the line was built from, not just its uuid, so the op describes
            // the line without the cached ticket. A field added to the line above has to be added
            // here too, or the op will lack it.
            const QJsonObject op{{QStringLiteral("vid"), QStringLiteral("poziciya+")},
                                 {QStringLiteral("gost"), guestUuid},
                                 {QStringLiteral("poziciya"), line.uuid},
                                 {QStringLiteral("productId"), productId},
                                 {QStringLiteral("title"), title},
                                 {QStringLiteral("price"), price},
                                 {QStringLiteral("quantity"), quantity},
                                 {QStringLiteral("comment"), orNull(comment)},
                                 {QStringLiteral("workShop"), orNull(workShop)},
                                 {QStringLiteral("isWeightGoods"), isWeightGoods},
                                 {QStringLiteral("amountType"), amountType}};
            auto save = _writeLocally(*cached, op);
            co_await std::move(save);
            _log.info(QStringLiteral("Added offline product ") + line.uuid);
            co_return line;
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) co_return std::unexpected(_failure(failed, QStringLiteral("Failed to add product")));
    const std::function<QCoro::Task<Result<TicketProductModel>>()> online = [=, this]() -> QCoro::Task<Result<TicketProductModel>> {
        // The remote call takes its arguments in another order than this method: by name, with
        // uuid at the end. Several neighbours are QStrings or numbers that convert into each
        // other, so a misplaced one may still compile.
        auto task = _remote.addProductToGuest(amountType, comment, guestUuid, isWeightGoods, price, productId, quantity,
                                              ticketUuid, title, workShop, uuid);
        const TicketProductModel added = co_await std::move(task);
        // The line is cached as the remote returned it, under the guest the caller named. If that
        // guest is not on the cached ticket, appendLine leaves the ticket alone.
        QUENLA_UPDATE_CACHE("Failed to update cache", appendLine(t, guestUuid, added))
        _log.info(QStringLiteral("Added product ") + added.uuid);
        co_return added;
    };
    const std::function<QCoro::Task<Result<TicketProductModel>>()> offline = [=, this] {
        return addProductToGuest(ticketUuid, guestUuid, productId, title, price, quantity, comment, workShop,
                                 isWeightGoods, amountType, uuid);
    };
    // Recognised by the uuid fixed at the start, not by product or price: two lines of the same
    // product on one guest are different lines, and only the uuid tells which of them this request
    // added.
    const MadeThere<TicketProductModel> made{
        QStringLiteral("line added"), [guestUuid, line](const TicketModel& there) { return lineOnGuest(there, guestUuid, line.uuid).has_value(); },
        [this, ticketUuid, guestUuid, line](const TicketModel&) -> Result<TicketProductModel> {
            // The line built here is used, not one taken from the ticket read back. The hasLine
            // test keeps a line that has already reached the cache from being added a second time.
            QUENLA_UPDATE_CACHE("Failed to update cache", if (!hasLine(t, guestUuid, line.uuid)) appendLine(t, guestUuid, line))
            return line;
        },
        guestUuid};
    auto end = _sendEdit<TicketProductModel>(ticketUuid, made, online, offline, QStringLiteral("Failed to add product"));
    Result<TicketProductModel> result = co_await std::move(end);
    co_return result;
}

QCoro::Task<Result<TicketProductModel>> TicketRepositoryImpl::changeProductQuantity(QString guestUuid,
                                                                                  QString productUuid,
                                                                                  qint64 quantity,
                                                                                  QString ticketUuid) {
    std::exception_ptr failed;
    try {
        if (_localOnly(ticketUuid)) {
            std::optional<TicketModel> cached = _local.getTicketById(ticketUuid);
            if (!cached) co_return std::unexpected(CacheFailure(kProductNotCached));
            // Filled inside the callback after the new quantity is set, so the caller gets the
            // line as it now is. It also serves as the sign that a line was found: still empty
            // means no line matched.
            std::optional<TicketProductModel> changed;
            eachLine(*cached, guestUuid, productUuid, [&](TicketProductModel& line) {
                line.quantity = quantity;
                changed = line;
            });
            // Stays empty when no line matched, so no quantity change is recorded for a line the
            // cached ticket does not have. The ticket still goes through _writeLocally, and the
            // failure is returned after that.
            std::optional<QJsonObject> op;
            if (changed)
                op = QJsonObject{{QStringLiteral("vid"), QStringLiteral("kolichestvo")},
                                 {QStringLiteral("gost"), guestUuid},
                                 {QStringLiteral("poziciya"), productUuid},
                                 {QStringLiteral("quantity"), quantity}};
            auto save = _writeLocally(*cached, op);
            co_await std::move(save);
            if (!changed) co_return std::unexpected(CacheFailure(kProductNotCached));
            TicketProductModel line = *changed;
            co_return line;
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) co_return std::unexpected(_failure(failed, QStringLiteral("Failed to change quantity")));
    const std::function<QCoro::Task<Result<TicketProductModel>>()> online = [=, this]() -> QCoro::Task<Result<TicketProductModel>> {
        auto task = _remote.changeProductQuantity(guestUuid, productUuid, quantity, ticketUuid);
        const TicketProductModel line = co_await std::move(task);
        // The cache takes the requested quantity and leaves the rest of the cached line as it is,
        // while the caller receives the line the remote returned.
        QUENLA_UPDATE_CACHE("Failed to update cache", setQuantity(t, guestUuid, productUuid, quantity))
        co_return line;
    };
    const std::function<QCoro::Task<Result<TicketProductModel>>()> offline = [=, this] {
        return changeProductQuantity(guestUuid, productUuid, quantity, ticketUuid);
    };
    const MadeThere<TicketProductModel> made{
        QStringLiteral("quantity change"),
        [=](const TicketModel& there) { return lineOnGuest(there, guestUuid, productUuid).value_or(TicketProductModel{}).quantity == quantity; },
        [=, this](const TicketModel& there) -> Result<TicketProductModel> {
            QUENLA_UPDATE_CACHE("Failed to update cache", setQuantity(t, guestUuid, productUuid, quantity))
            return *lineOnGuest(there, guestUuid, productUuid);
        },
        productUuid};
    auto end = _sendEdit<TicketProductModel>(ticketUuid, made, online, offline, QStringLiteral("Failed to change quantity"));
    Result<TicketProductModel> result = co_await std::move(end);
    co_return result;
}

QCoro::Task<Result<void>> TicketRepositoryImpl::deleteProduct(QString guestUuid, QString productUuid,
                                                              QString ticketUuid) {
    std::exception_ptr failed;
    try {
        if (_localOnly(ticketUuid)) {
            std::optional<TicketModel> cached = _local.getTicketById(ticketUuid);
            if (!cached) co_return std::unexpected(ticketNotCached());
            // Runs without asking whether the line is there: a line already gone leaves the ticket
            // unchanged, and the delete is still recorded and reported as done.
            removeLine(*cached, guestUuid, productUuid);
            const QJsonObject op{{QStringLiteral("vid"), QStringLiteral("poziciya-")},
                                 {QStringLiteral("gost"), guestUuid},
                                 {QStringLiteral("poziciya"), productUuid}};
            auto save = _writeLocally(*cached, op);
            co_await std::move(save);
            co_return Result<void>();
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) co_return std::unexpected(_failure(failed, QStringLiteral("Failed to delete product")));
    const std::function<QCoro::Task<Result<void>>()> online = [=, this]() -> QCoro::Task<Result<void>> {
        auto task = _remote.deleteProduct(guestUuid, productUuid, ticketUuid);
        co_await std::move(task);
        QUENLA_UPDATE_CACHE("Failed to update cache after delete", removeLine(t, guestUuid, productUuid))
        co_return Result<void>();
    };
    const std::function<QCoro::Task<Result<void>>()> offline = [=, this] {
        return deleteProduct(guestUuid, productUuid, ticketUuid);
    };
    // hasLine is false for a missing guest as well, so the removal also counts as made when the
    // whole guest has gone from the ticket read back.
    const MadeThere<void> made{QStringLiteral("line removal"),
                               [=](const TicketModel& there) { return !hasLine(there, guestUuid, productUuid); },
                               [=, this](const TicketModel&) -> Result<void> {
                                   QUENLA_UPDATE_CACHE("Failed to update cache after delete", removeLine(t, guestUuid, productUuid))
                                   return {};
                               },
                               guestUuid};
    auto end = _sendEdit<void>(ticketUuid, made, online, offline, QStringLiteral("Failed to delete product"));
    Result<void> result = co_await std::move(end);
    co_return result;
}

QCoro::Task<Result<TicketProductModel>> TicketRepositoryImpl::moveProductToGuest(QString productUuid,
                                                                               QString sourceGuestUuid,
                                                                               QString targetGuestUuid,
                                                                               QString ticketUuid) {
    // Unlike the other edits, a move is refused outright without a connection: it has no local
    // branch and writes no op. The next check also stops it when _waitFailure reports a failure
    // for this ticket. Both come first, so a refused move touches neither the remote nor the
    // cache.
    if (!_network.isOnline()) co_return std::unexpected(NetworkFailure(QStringLiteral("No internet connection")));
    if (const std::optional<Failure> waiting = _waitFailure(ticketUuid)) co_return std::unexpected(*waiting);
    // A move has no road in the replay: the ticket read back tells on which guest the line is;
    // still where it was, the move was not made and goes once more; the line, its target or the
    // ticket gone there, it cannot be made.
    const std::function<QCoro::Task<TicketProductModel>()> send = [=, this] {
        return _remote.moveProductToGuest(productUuid, sourceGuestUuid, targetGuestUuid, ticketUuid);
    };
    // Has three outcomes. A line means the move is made, nullopt means it is not made and can be
    // sent again, and an exception means it cannot be settled or made. Moving P from guest A to B:
    // P on B returns P; P still on A with B present returns nullopt; B gone throws.
    const std::function<QCoro::Task<std::optional<TicketProductModel>>()> readBack =
        [=, this]() -> QCoro::Task<std::optional<TicketProductModel>> {
        auto reading = _readHeld(ticketUuid);
        const TicketThere theirs = co_await std::move(reading);
        // Asked before the copy is looked at. Otherwise a ticket whose state could not be learned
        // might fall through to the last throw and be reported as a move that was not made.
        if (theirs.isUnknown()) std::rethrow_exception(theirs.unknownError(QStringLiteral("The line move")));
        if (theirs.copy) {
            // The target is looked at first, since the line being there settles the matter
            // whatever the source guest holds. Asking about the source first could send again a
            // move that is already done.
            if (std::optional<TicketProductModel> moved = lineOnGuest(*theirs.copy, targetGuestUuid, productUuid)) co_return moved;
            // Both halves are needed: sending again makes sense only while the target guest exists
            // and the line is still on the source guest to be taken.
            if (hasGuest(*theirs.copy, targetGuestUuid) && hasLine(*theirs.copy, sourceGuestUuid, productUuid)) co_return std::nullopt;
        }
        // Reached when there is no copy of the ticket, and when the line or the target is missing
        // from it. Throwing, in place of nullopt, keeps a move that cannot succeed from being sent
        // again.
        throw NotMadeException(QStringLiteral("The line or the guest it goes to is no longer on the ticket"));
    };
    std::exception_ptr failed;
    try {
        auto moving = _sendTicketChange(ticketUuid, Change<TicketProductModel>{QStringLiteral("Move of line ") + productUuid, send,
                                                                               readBack, HeldThere::aMomentAgo});
        const TicketProductModel moved = co_await std::move(moving);
        // The order matters: the cached line is copied into `found` before removeLine takes it
        // away. That copy is preferred, so the cached line keeps its details as it changes guest;
        // `moved` steps in when the cache had no such line on the source guest. The hasLine test
        // avoids a second copy when the target already holds the line.
        QUENLA_UPDATE_CACHE("Failed to update cache after move", {
            std::optional<TicketProductModel> found;
            eachLine(t, sourceGuestUuid, productUuid, [&](TicketProductModel& line) { found = line; });
            removeLine(t, sourceGuestUuid, productUuid);
            if (!hasLine(t, targetGuestUuid, productUuid)) appendLine(t, targetGuestUuid, found.value_or(moved));
        })
        co_return moved;
    } catch (...) {
        // Catches what send and readBack throw, including the exceptions raised on purpose above,
        // so the caller gets a Failure and not an exception.
        failed = std::current_exception();
    }
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to move product")));
}

// ---- modifiers ----

QCoro::Task<Result<QList<TicketModifierModel>>> TicketRepositoryImpl::addModifiers(QString ticketUuid,
                                                                                   QString guestUuid,
                                                                                   QString productUuid,
                                                                                   QList<ModifierPayload> modifiers) {
    // Named here: a request whose answer is lost is read back by them.
    QList<TicketModifierModel> named;
    // Fills the missing uuids into `modifiers` itself, through the reference p, and keeps the same
    // uuids in `named`. The request sends the first list and the read-back looks for the second,
    // so they must agree. The parameter is a copy, so the caller's list is not changed.
    for (int i = 0; i < modifiers.size(); ++i) {
        ModifierPayload& p = modifiers[i];
        // A uuid that is already set is kept, which makes the call from `offline` reuse the first
        // round's names. The index tells equal modifiers of one call apart: two entries with
        // modifierId 7 give texts ending in "-0-7" and "-1-7", even with the same stamp.
        if (!p.uuid)
            p.uuid = _newIdentifier(ticketUuid, QStringLiteral("offline-mod-%1-%2-%3").arg(_stamp()).arg(i).arg(p.modifierId));
        named << TicketModifierModel{*p.uuid, p.modifierId, p.title, p.price, p.quantity};
    }
    std::exception_ptr failed;
    try {
        if (_localOnly(ticketUuid)) {
            const QList<TicketModifierModel> added = named;
            std::optional<TicketModel> cached = _local.getTicketById(ticketUuid);
            if (!cached) co_return std::unexpected(ticketNotCached());
            appendModifiers(*cached, guestUuid, productUuid, added);
            // One op covers the whole list, in the order given, so the modifiers of one call stay
            // together instead of being written one by one.
            QJsonArray list;
            for (const TicketModifierModel& m : added) list.append(modifierJson(m));
            const QJsonObject op{{QStringLiteral("vid"), QStringLiteral("modifikatory+")},
                                 {QStringLiteral("gost"), guestUuid},
                                 {QStringLiteral("poziciya"), productUuid},
                                 {QStringLiteral("modifikatory"), list}};
            auto save = _writeLocally(*cached, op);
            co_await std::move(save);
            _log.info(QStringLiteral("Added %1 offline modifiers").arg(added.size()));
            co_return added;
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) co_return std::unexpected(_failure(failed, QStringLiteral("Failed to add modifiers")));
    const std::function<QCoro::Task<Result<QList<TicketModifierModel>>>()> online =
        [=, this]() -> QCoro::Task<Result<QList<TicketModifierModel>>> {
        auto task = _remote.addModifiers(guestUuid, modifiers, productUuid, ticketUuid);
        const QList<TicketModifierModel> added = co_await std::move(task);
        // Appends what the remote returned, which is also what the caller gets. If the update
        // throws, the modifiers are still reported as added, and only the cached ticket lags
        // behind.
        QUENLA_UPDATE_CACHE("Failed to update local cache with modifiers", appendModifiers(t, guestUuid, productUuid, added))
        _log.info(QStringLiteral("Added %1 modifiers").arg(added.size()));
        co_return added;
    };
    const std::function<QCoro::Task<Result<QList<TicketModifierModel>>>()> offline = [=, this] {
        return addModifiers(ticketUuid, guestUuid, productUuid, modifiers);
    };
    const MadeThere<QList<TicketModifierModel>> made{
        QStringLiteral("modifiers added"),
        [=](const TicketModel& there) {
            // All the modifiers must be on the line for the edit to count as made; with one of two
            // present it does not. For an empty list all_of is true at once, as there is nothing
            // to find.
            return std::ranges::all_of(named, [&](const TicketModifierModel& m) {
                return hasModifier(there, guestUuid, productUuid, m.uuid);
            });
        },
        [=, this](const TicketModel&) -> Result<QList<TicketModifierModel>> {
            // Adds just those the cached line lacks: with M1 and M2 named and M1 already cached,
            // only M2 is appended. Without the filter M1 would be on the line twice. The result is
            // still the full list, since that is what the caller asked for.
            QUENLA_UPDATE_CACHE("Failed to update local cache with modifiers", {
                QList<TicketModifierModel> missing = named;
                missing.removeIf([&](const TicketModifierModel& m) { return hasModifier(t, guestUuid, productUuid, m.uuid); });
                appendModifiers(t, guestUuid, productUuid, missing);
            })
            return named;
        },
        productUuid};
    auto end = _sendEdit<QList<TicketModifierModel>>(ticketUuid, made, online, offline, QStringLiteral("Failed to add modifiers"));
    Result<QList<TicketModifierModel>> result = co_await std::move(end);
    co_return result;
}

QCoro::Task<Result<void>> TicketRepositoryImpl::removeModifier(QString ticketUuid, QString guestUuid,
                                                               QString productUuid, QString modifierUuid) {
    std::exception_ptr failed;
    try {
        _log.info(QStringLiteral("Removing modifier ") + modifierUuid);
        if (_localOnly(ticketUuid)) {
            std::optional<TicketModel> cached = _local.getTicketById(ticketUuid);
            if (!cached) co_return std::unexpected(ticketNotCached());
            // Changes the cached copy in memory; the op after it names guest, line and modifier,
            // because the modifier is looked up within one line of one guest and not across the
            // ticket.
            removeModifierFrom(*cached, guestUuid, productUuid, modifierUuid);
            const QJsonObject op{{QStringLiteral("vid"), QStringLiteral("modifikator-")},
                                 {QStringLiteral("gost"), guestUuid},
                                 {QStringLiteral("poziciya"), productUuid},
                                 {QStringLiteral("modifikator"), modifierUuid}};
            auto save = _writeLocally(*cached, op);
            co_await std::move(save);
            co_return Result<void>();
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) co_return std::unexpected(_failure(failed, QStringLiteral("Failed to remove modifier")));
    const std::function<QCoro::Task<Result<void>>()> online = [=, this]() -> QCoro::Task<Result<void>> {
        // The remote call puts guest, modifier and line before the ticket, while this method
        // starts with the ticket. All four are QStrings, so check the order by name when changing
        // either side.
        auto task = _remote.removeModifier(guestUuid, modifierUuid, productUuid, ticketUuid);
        co_await std::move(task);
        QUENLA_UPDATE_CACHE("Failed to update cache after modifier removal", removeModifierFrom(t, guestUuid, productUuid, modifierUuid))
        co_return Result<void>();
    };
    const std::function<QCoro::Task<Result<void>>()> offline = [=, this] {
        return removeModifier(ticketUuid, guestUuid, productUuid, modifierUuid);
    };
    // True as soon as the modifier cannot be found, which includes a line or guest that has gone.
    // Each of these leaves nothing to remove, so the edit is finished as a success.
    const MadeThere<void> made{
        QStringLiteral("modifier removal"),
        [=](const TicketModel& there) { return !hasModifier(there, guestUuid, productUuid, modifierUuid); },
        [=, this](const TicketModel&) -> Result<void> {
            QUENLA_UPDATE_CACHE("Failed to update cache after modifier removal",
                                removeModifierFrom(t, guestUuid, productUuid, modifierUuid))
            return {};
        },
        productUuid};
    auto end = _sendEdit<void>(ticketUuid, made, online, offline, QStringLiteral("Failed to remove modifier"));
    Result<void> result = co_await std::move(end);
    co_return result;
}

// The quantity is the new total and not a step up or down, so the repeat through `offline` or an
// update after a read-back cannot count it twice.
QCoro::Task<Result<void>> TicketRepositoryImpl::changeModifierQuantity(QString ticketUuid, QString guestUuid,
                                                                       QString productUuid, QString modifierUuid,
                                                                       qint64 quantity) {
    std::exception_ptr failed;
    try {
        if (_localOnly(ticketUuid)) {
            std::optional<TicketModel> cached = _local.getTicketById(ticketUuid);
            if (!cached) co_return std::unexpected(ticketNotCached());
            setModifierQuantity(*cached, guestUuid, productUuid, modifierUuid, quantity);
            // Holds the full path of guest, line and modifier along with the new quantity. The
            // quantity is the same absolute value just set on the cached copy, so the op does not
            // depend on what was there before.
            const QJsonObject op{{QStringLiteral("vid"), QStringLiteral("modifikator=")},
                                 {QStringLiteral("gost"), guestUuid},
                                 {QStringLiteral("poziciya"), productUuid},
                                 {QStringLiteral("modifikator"), modifierUuid},
                                 {QStringLiteral("quantity"), quantity}};
            auto save = _writeLocally(*cached, op);
            co_await std::move(save);
            co_return Result<void>();
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) co_return std::unexpected(_failure(failed, QStringLiteral("Failed to change modifier quantity")));
    const std::function<QCoro::Task<Result<void>>()> online = [=, this]() -> QCoro::Task<Result<void>> {
        auto task = _remote.changeModifierQuantity(guestUuid, modifierUuid, productUuid, quantity, ticketUuid);
        co_await std::move(task);
        QUENLA_UPDATE_CACHE("Failed to update cache after modifier quantity",
                            setModifierQuantity(t, guestUuid, productUuid, modifierUuid, quantity))
        co_return Result<void>();
    };
    const std::function<QCoro::Task<Result<void>>()> offline = [=, this] {
        return changeModifierQuantity(ticketUuid, guestUuid, productUuid, modifierUuid, quantity);
    };
    const MadeThere<void> made{
        QStringLiteral("modifier quantity change"),
        [=](const TicketModel& there) {
            // Kept in a local because lineOnGuest returns a copy, and the search below walks
            // through the modifiers of that copy. A missing line gives nullopt, and the edit then
            // counts as not made, unlike in the removals, where absence is the goal.
            const std::optional<TicketProductModel> line = lineOnGuest(there, guestUuid, productUuid);
            // Uuid and quantity must match on the same modifier. With 3 requested, a modifier
            // still at 2 does not count, nor does another modifier that happens to be at 3.
            return line && std::ranges::any_of(line->modifiers, [&](const TicketModifierModel& m) {
                       return m.uuid == modifierUuid && m.quantity == quantity;
                   });
        },
        [=, this](const TicketModel&) -> Result<void> {
            // Brings the cached ticket to the quantity just seen on the ticket read back. If the
            // modifier is not cached, setModifierQuantity changes nothing and does not create it.
            QUENLA_UPDATE_CACHE("Failed to update cache after modifier quantity",
                                setModifierQuantity(t, guestUuid, productUuid, modifierUuid, quantity))
            return {};
        },
        productUuid};
    auto end = _sendEdit<void>(ticketUuid, made, online, offline, QStringLiteral("Failed to change modifier quantity"));
    Result<void> result = co_await std::move(end);
    co_return result;
}

#undef QUENLA_UPDATE_CACHE

}  // namespace quenla
