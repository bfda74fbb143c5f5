#include "services/session/shift_hold.h"

#include "core/di/service_locator.h"
#include "core/errors/access_loss.h"
#include "core/errors/exceptions.h"
#include "core/network/network_info_service.h"
#include "core/network/session_cut_off.h"
#include "services/auth/auth_service.h"
#include "services/session/session_service.h"

namespace quenla {

namespace {
// A coroutine of its own: its arguments live in its frame, not in the caller's lambda.
QCoro::Task<bool> askHold(std::weak_ptr<bool> alive, ShiftHold* hold) {
    if (!alive.lock()) co_return false;
    co_return co_await hold->holdsSales();
}

QCoro::Task<bool> locatorHoldsSales() {
    locator::Locator& locator = serviceLocator();
    if (!locator.isRegistered<ShiftHold>()) co_return true;
    co_return co_await locator.get<ShiftHold>().holdsSales();
}
}  // namespace

SalesGate locatorSalesGate() { return [] { return locatorHoldsSales(); }; }

ShiftHold::ShiftHold(SessionService& session, AuthService& auth, SessionCutOff& cutOff, NetworkInfoService& network)
    : _session(session), _auth(auth), _cutOff(cutOff) {
    // What a back office held before it went away is asked again when it is back.
    QObject::connect(&network, &NetworkInfoService::onlineStatusChanged, _context.get(), [this](bool online) {
        if (!online) _held.reset();
    });
}

ShiftHold::~ShiftHold() { *_alive = false; }

QCoro::Task<std::optional<ShiftHold::Asked>> ShiftHold::current() {
    const std::optional<SessionContext>& session = _session.currentSession();
    if (!session || !session->shift || !session->shift->isOpen()) co_return std::nullopt;
    Asked asked;
    asked.cashRegisterId = session->cashRegister.id;
    asked.shiftId = session->shift->id;
    const std::optional<QString> token = co_await _auth.getAccessToken();
    if (!token || token->isEmpty()) co_return std::nullopt;
    asked.accessToken = *token;
    co_return asked;
}

QCoro::Task<bool> ShiftHold::holdsSales() {
    std::weak_ptr<bool> alive = _alive;
    try {
        const std::optional<Asked> asked = co_await current();
        if (!alive.lock()) co_return false;
        if (!asked) {
            _log.debug(QStringLiteral("No login with an open shift: kept sales wait"));
            co_return false;
        }
        if (_held == asked) co_return true;

        const QList<CashRegister> registers = co_await _auth.getCashRegisters();
        if (!alive.lock()) co_return false;
        // A login or a shift changed while the list came: the next ask is about that one.
        const std::optional<Asked> now = co_await current();
        if (!alive.lock() || now != asked) co_return false;

        bool listed = false;
        for (const CashRegister& r : registers) {
            if (r.id != asked->cashRegisterId) continue;
            for (const CashRegisterShift& s : r.shifts)
                if (s.id == asked->shiftId) listed = true;
        }
        if (listed) {
            _held = asked;
            _log.info(QStringLiteral("The back office holds shift %1 of cash register %2")
                          .arg(asked->shiftId)
                          .arg(asked->cashRegisterId));
            co_return true;
        }
        _held.reset();
        _log.warning(QStringLiteral("The back office does not hold shift %1 of cash register %2: the login ends, "
                                    "kept sales wait for a shift after the PIN")
                         .arg(asked->shiftId)
                         .arg(asked->cashRegisterId));
        co_await _auth.endSession();
        if (!alive.lock()) co_return false;
        _cutOff.cutOff(AccessLoss::loginEnded);
        co_return false;
    } catch (...) {
        if (alive.lock())
            _log.warning(QStringLiteral("Whether the back office holds the shift is unknown: ") +
                         describeError(std::current_exception()));
        co_return false;
    }
}

SalesGate ShiftHold::gate() {
    return [this, alive = std::weak_ptr<bool>(_alive)] { return askHold(alive, this); };
}

}  // namespace quenla
