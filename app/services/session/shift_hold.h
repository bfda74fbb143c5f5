#pragma once

#include "core/utils/logger.h"

#include <QCoroTask>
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

// Whether the back office holds the shift this till sells in: the session's open shift, listed
// among the open shifts of the session's register (GET "/cashRegisters"). Asked once per login
// token, register and shift, and again after the back office was away. A register that lists
// another shift or none (a back office restarted without its state) ends the login with the
// reason said on the PIN screen; the PIN login there checks the shift or opens one again.
// The locator's ShiftHold, looked up at each call; true where start-up registered none.
SalesGate locatorSalesGate();

class ShiftHold {
public:
    ShiftHold(SessionService& session, AuthService& auth, SessionCutOff& cutOff, NetworkInfoService& network);
    ~ShiftHold();
    ShiftHold(const ShiftHold&) = delete;
    ShiftHold& operator=(const ShiftHold&) = delete;

    // False without a login or an open shift, while the back office cannot be asked, and when it
    // does not hold the shift. Never throws.
    QCoro::Task<bool> holdsSales();
    // holdsSales of this object, for as long as it lives (false afterwards).
    SalesGate gate();

private:
    struct Asked {
        QString accessToken;
        qint64 cashRegisterId = 0;
        qint64 shiftId = 0;
        bool operator==(const Asked&) const = default;
    };
    // What holdsSales would ask about now: nothing without a login or an open shift.
    QCoro::Task<std::optional<Asked>> current();

    SessionService& _session;
    AuthService& _auth;
    SessionCutOff& _cutOff;
    std::optional<Asked> _held;
    std::unique_ptr<QObject> _context = std::make_unique<QObject>();
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    Logger _log{QStringLiteral("ShiftHold")};
};

}  // namespace quenla
