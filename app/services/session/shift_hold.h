#pragma once

#include "core/errors/access_loss.h"
#include "core/utils/logger.h"
#include "data/models/auth_model.h"
#include "data/models/session_context.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class AuthService;
class NetworkInfoService;
class SessionCutOff;
class SessionService;

// Asked before kept sales go to the back office: true when they may go now. Empty: nothing to ask.
using SalesGate = std::function<QCoro::Task<bool>()>;

// The locator's ShiftHold, looked up at each call; true where start-up registered none.
SalesGate locatorSalesGate();

// What the back office says of the session's open shift when asked: it holds it, it holds it
// no more (closed at another till or in the back office), or it could not tell (offline, no
// answer, a list that does not name the register): the shift kept here stands.
enum class ShiftStanding { held, gone, unknown };

// Whether the back office holds the shift this till sells in: the session's open shift, listed
// among the open shifts of the session's register (GET "/cashRegisters"). Only a list that names
// the register with another shift or none says it holds it no more (closed at another till, or a
// back office restarted without its state): the session's shift is marked closed and the login
// ends with the reason said on the PIN screen. A list that does not name the register tells
// nothing and is asked again.
class ShiftHold {
public:
    // What the hold reads and changes.
    struct Parts {
        std::function<std::optional<SessionContext>()> session;
        // The login's access token; none without a login.
        std::function<QCoro::Task<std::optional<QString>>()> accessToken;
        // The back office's registers, each with its open shifts; throws when it cannot be read.
        std::function<QCoro::Task<QList<CashRegister>>()> registers;
        // The session takes this shift: one open at the back office, or its own marked closed.
        std::function<QCoro::Task<void>(Shift)> takeShift;
        // Ends the login, the reason held for the PIN screen.
        std::function<QCoro::Task<void>(AccessLoss)> endLogin;
    };

    ShiftHold(Parts parts, NetworkInfoService& network);
    ShiftHold(SessionService& session, AuthService& auth, SessionCutOff& cutOff, NetworkInfoService& network);
    ~ShiftHold();
    ShiftHold(const ShiftHold&) = delete;
    ShiftHold& operator=(const ShiftHold&) = delete;

    // The gate of kept sales. False without a login, while the back office cannot be asked, and
    // when it does not hold the shift. With a login and no open shift here, the register's open
    // shift at the back office (another till opened it) becomes the session's and they go into
    // it. The register list is read at every call: another till may close the shift at any time.
    // Never throws.
    QCoro::Task<bool> holdsSales();
    // holdsSales of this object, for as long as it lives (false afterwards).
    SalesGate gate();
    // Asked afresh before a ticket is opened or money taken: `gone` only on the list's evidence
    // (the shift then marked closed and the login ended); `unknown` without an open shift here,
    // offline, or without an answer. Never throws.
    QCoro::Task<ShiftStanding> standing();
    // True while kept sales wait because the back office holds no open shift on this register.
    state::StateNotifier<bool>& waitsForShift() { return _waitsForShift; }

private:
    struct Asked {
        QString accessToken;
        qint64 cashRegisterId = 0;
        qint64 shiftId = 0;
        bool operator==(const Asked&) const = default;
    };
    // The login and the session's open shift: nothing without a login or an open shift.
    QCoro::Task<std::optional<Asked>> current();
    // The back office holds `asked` no more: the session's shift is closed here, the login ends.
    QCoro::Task<void> gone(Asked asked);
    // The register's open shift at the back office taken into a session that has none open.
    QCoro::Task<bool> takeOpenShift();

    Parts _parts;
    NetworkInfoService& _network;
    state::ValueNotifier<bool> _waitsForShift{false};
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    Logger _log{QStringLiteral("ShiftHold")};
};

}  // namespace quenla
