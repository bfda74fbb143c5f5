/*
 * Decides whether sales may go into the session's shift by looking for it in the back office's
 * register list. holdsSales and standing share one path: current() notes token, register and
 * shift, the list is fetched, and the list counts only if a second current() gives the same three.
 * A shift found missing goes to gone(), which closes it and ends the login; with none open,
 * holdsSales tries takeOpenShift(). The object may be destroyed during a wait, so a weak pointer
 * to _alive is tested before members are used again.
 */
#include "services/session/shift_hold.h"

#include "core/di/service_locator.h"
#include "core/errors/exceptions.h"
#include "core/network/network_info_service.h"
#include "core/network/session_cut_off.h"
#include "services/auth/auth_service.h"
#include "services/session/session_service.h"

namespace quenla {

namespace {
// A coroutine of its own: its arguments live in its frame, not in the caller's lambda.
QCoro::Task<bool> askHold(std::weak_ptr<bool> alive, ShiftHold* hold) {
    // The weak pointer locks only while the ShiftHold lives. The lock is dropped at once and does
    // not keep the object alive, so holdsSales makes its own checks after each of its waits.
    if (!alive.lock()) co_return false;
    co_return co_await hold->holdsSales();
}

QCoro::Task<bool> locatorHoldsSales() {
    locator::Locator& locator = serviceLocator();
    if (!locator.isRegistered<ShiftHold>()) co_return true;
    co_return co_await locator.get<ShiftHold>().holdsSales();
}

QCoro::Task<void> endLoginOf(AuthService* auth, SessionCutOff* cutOff, AccessLoss reason) {
    // The session is ended in full before the cut-off is told the reason; if ending it throws, the
    // cut-off is not reached.
    co_await auth->endSession();
    cutOff->cutOff(reason);
}

}  // namespace

SalesGate locatorSalesGate() { return [] { return locatorHoldsSales(); }; }

ShiftHold::ShiftHold(Parts parts, NetworkInfoService& network) : _parts(std::move(parts)), _network(network) {}

// The lambdas keep references to session, auth and cutOff, so these must outlive the ShiftHold and
// the calls it has started.
ShiftHold::ShiftHold(SessionService& session, AuthService& auth, SessionCutOff& cutOff, NetworkInfoService& network)
    : ShiftHold(
          Parts{[&session] { return session.currentSession(); }, [&auth] { return auth.getAccessToken(); },
                [&auth] { return auth.getCashRegisters(); }, [&session](Shift shift) { return session.updateShift(std::move(shift)); },
                [&auth, &cutOff](AccessLoss reason) { return endLoginOf(&auth, &cutOff, reason); }},
          network) {}

ShiftHold::~ShiftHold() { *_alive = false; }

// Register and shift are copied before the wait for the token, and no member is used after it, so
// no check of _alive is needed here. Callers make that check.
QCoro::Task<std::optional<ShiftHold::Asked>> ShiftHold::current() {
    const std::optional<SessionContext> session = _parts.session();
    if (!session || !session->shift || !session->shift->isOpen()) co_return std::nullopt;
    Asked asked;
    asked.cashRegisterId = session->cashRegister.id;
    asked.shiftId = session->shift->id;
    const std::optional<QString> token = co_await _parts.accessToken();
    if (!token || token->isEmpty()) co_return std::nullopt;
    asked.accessToken = *token;
    co_return asked;
}

QCoro::Task<void> ShiftHold::gone(Asked asked) {
    std::weak_ptr<bool> alive = _alive;
    _log.warning(QStringLiteral("The back office does not hold shift %1 of cash register %2: it is closed here, the "
                                "login ends, kept sales wait for a shift after the PIN")
                     .arg(asked.shiftId)
                     .arg(asked.cashRegisterId));
    // Nothing is sold into it again: an offline PIN login restores the session's shift.
    const std::optional<SessionContext> session = _parts.session();
    // The session is read afresh: if shift 7 was asked about and the session now holds 8, then 8
    // stays open. The login ends in both cases. The closing comes first, so that the shift is
    // already closed when the login goes.
    if (session && session->shift && session->shift->id == asked.shiftId && session->shift->isOpen()) {
        co_await _parts.takeShift(SessionService::closedNow(*session->shift));
        if (!alive.lock()) co_return;
    }
    co_await _parts.endLogin(AccessLoss::shiftGone);
}

QCoro::Task<bool> ShiftHold::takeOpenShift() {
    std::weak_ptr<bool> alive = _alive;
    const std::optional<SessionContext> session = _parts.session();
    if (!session) co_return false;
    const qint64 cashRegisterId = session->cashRegister.id;
    // Callers come here with no open shift, so a shift still in the session is a closed one. Its
    // id is kept to pass over it in the list.
    const std::optional<qint64> closedHere = session->shift ? std::optional<qint64>(session->shift->id) : std::nullopt;
    const std::optional<QString> token = co_await _parts.accessToken();
    if (!alive.lock() || !token || token->isEmpty()) co_return false;

    const QList<CashRegister> registers = co_await _parts.registers();
    if (!alive.lock()) co_return false;
    // A login, a register or a shift that changed while the list came: the next ask is about it.
    const std::optional<SessionContext> now = _parts.session();
    if (!now || now->cashRegister.id != cashRegisterId || (now->shift && now->shift->isOpen())) co_return false;
    // The same register with another token means a new login, and the list was fetched for the old
    // one.
    const std::optional<QString> tokenNow = co_await _parts.accessToken();
    if (!alive.lock() || tokenNow != token) co_return false;

    for (const CashRegister& r : registers) {
        if (r.id != cashRegisterId) continue;
        // With 7 closed here and 7 and 9 listed, 9 is taken; with only 7 listed the answer is
        // false. The first shift that is not the closed one wins.
        for (const CashRegisterShift& s : r.shifts) {
            // The shift closed here, listed still, is not taken again.
            if (closedHere == s.id) continue;
            Shift open;
            // Only id and status are filled in; the other fields keep their defaults.
            open.id = s.id;
            open.status = QStringLiteral("OPEN");
            _log.info(QStringLiteral("Shift %1 is open at the back office on cash register %2: the session takes it")
                          .arg(s.id)
                          .arg(cashRegisterId));
            co_await _parts.takeShift(open);
            if (!alive.lock()) co_return false;
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<bool> ShiftHold::holdsSales() {
    std::weak_ptr<bool> alive = _alive;
    try {
        const std::optional<Asked> asked = co_await current();
        if (!alive.lock()) co_return false;
        // current() gives nothing for three reasons: no session, no token, or no open shift. The
        // session is read again to tell them apart: an open shift here means that the token was
        // missing, and no shift may then be taken.
        if (!asked) {
            const std::optional<SessionContext> session = _parts.session();
            if (!session || (session->shift && session->shift->isOpen())) {
                // No login: the PIN screen says so.
                _waitsForShift.set(false);
                co_return false;
            }
            // No open shift here: the back office may hold one on this register.
            const bool taken = co_await takeOpenShift();
            if (!alive.lock()) co_return false;
            _waitsForShift.set(!taken);
            if (!taken) _log.debug(QStringLiteral("No open shift at the back office: kept sales wait"));
            co_return taken;
        }
        // Asked each time work waits: another till may have closed the shift since the last ask.
        const QList<CashRegister> registers = co_await _parts.registers();
        if (!alive.lock()) co_return false;
        // A login or a shift changed while the list came: the next ask is about that one.
        const std::optional<Asked> now = co_await current();
        // All three noted values must match. If shift 7 was asked about and 8 is current now, the
        // answer is false, but neither shift is closed and the login stays.
        if (!alive.lock() || now != asked) co_return false;

        switch (listingOf(registers, asked->cashRegisterId, asked->shiftId)) {
        case RegisterListing::ours:
            _waitsForShift.set(false);
            _log.info(QStringLiteral("The back office holds shift %1 of cash register %2")
                          .arg(asked->shiftId)
                          .arg(asked->cashRegisterId));
            co_return true;
        // The list names the register, with another shift or with none: both prove that the shift
        // is gone.
        case RegisterListing::other:
        case RegisterListing::none:
            co_await gone(*asked);
            co_return false;
        case RegisterListing::unlisted:
            _log.warning(QStringLiteral("The register list does not name cash register %1: asked again later")
                             .arg(asked->cashRegisterId));
            co_return false;
        }
        co_return false;
    } catch (...) {
        // The logger is a member, so it is used only while the object lives. A list that could not
        // be read ends here: false for now, with shift, login and _waitsForShift unchanged.
        if (alive.lock())
            _log.warning(QStringLiteral("Whether the back office holds the shift is unknown: ") +
                         describeError(std::current_exception()));
        co_return false;
    }
}

// Unlike holdsSales, this asks nothing while offline, takes no shift over from the back office and
// leaves _waitsForShift alone.
QCoro::Task<ShiftStanding> ShiftHold::standing() {
    std::weak_ptr<bool> alive = _alive;
    try {
        if (!_network.isOnline()) co_return ShiftStanding::unknown;
        const std::optional<Asked> asked = co_await current();
        if (!alive.lock() || !asked) co_return ShiftStanding::unknown;
        const QList<CashRegister> registers = co_await _parts.registers();
        if (!alive.lock()) co_return ShiftStanding::unknown;
        const std::optional<Asked> now = co_await current();
        if (!alive.lock() || now != asked) co_return ShiftStanding::unknown;
        switch (listingOf(registers, asked->cashRegisterId, asked->shiftId)) {
        case RegisterListing::ours:
            co_return ShiftStanding::held;
        case RegisterListing::other:
        case RegisterListing::none:
            // Awaited before the answer, so a caller that gets `gone` finds the closing and the
            // end of the login already done. No member is used after it, as the object may have
            // gone meanwhile.
            co_await gone(*asked);
            co_return ShiftStanding::gone;
        case RegisterListing::unlisted:
            co_return ShiftStanding::unknown;
        }
        co_return ShiftStanding::unknown;
    } catch (...) {
        if (alive.lock())
            _log.info(QStringLiteral("The shift could not be checked at the back office: ") +
                      describeError(std::current_exception()));
        co_return ShiftStanding::unknown;
    }
}

SalesGate ShiftHold::gate() {
    // The raw this is used only after askHold has locked the weak pointer, so a gate may be kept
    // longer than its ShiftHold.
    return [this, alive = std::weak_ptr<bool>(_alive)] { return askHold(alive, this); };
}

}  // namespace quenla
