#pragma once

#include "services/auth/offline_pin.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quenla {

class AuthService;
class StorageService;

// The verdict of a PIN that is to confirm a privileged action; unknown: the till knows no PIN
// to check against (nobody has logged in online on this register and no admission list is kept).
enum class PinVerdict { allowed, noRight, wrong, unknown };

// What the confirmation reads of the current session. The session holder provides it; until
// then the stored institution token and cash register id serve.
class PinSession {
public:
    virtual ~PinSession() = default;
    // The empty text when none is stored.
    virtual QString institutionToken() const = 0;
    virtual std::optional<qint64> cashRegisterId() const = 0;
};

class StoredPinSession final : public PinSession {
public:
    explicit StoredPinSession(StorageService& storage) : _storage(storage) {}
    QString institutionToken() const override;
    std::optional<qint64> cashRegisterId() const override;

private:
    StorageService& _storage;
};

// The staff record's right to open shifts, its "role" read as every role is (StaffRole): true only
// when "open_shift" is the boolean true; a role that is missing, not a map or cannot be read
// grants nothing.
bool mayOpenShift(const QJsonValue& staff);

// Checks the PIN on the till only: against the admission list when one is usable, else against
// the records of logins on this cash register. Reports the verdict to the wrong-PIN count:
// a refused PIN counts, an allowed one resets it, a known PIN without the right does neither,
// and neither does a PIN on a till that knows none (unknown).
// Throws OfflinePinPause while offline checks are paused, and for the wrong PIN that starts the
// pause; other store errors reach the caller.
QCoro::Task<PinVerdict> checkPinOnTill(std::optional<qint64> cashRegisterId, OfflinePin& offlinePin,
                                       QString pin, QString institutionToken);

// The check on the till; where it knows no PIN, the back office's word through `backOffice`
// (when given), which counts towards the pause as the till's own. Pauses as checkPinOnTill; a
// paused till asks no one.
QCoro::Task<PinVerdict> checkPinForShiftRight(std::optional<qint64> cashRegisterId, OfflinePin& offlinePin,
                                              AuthService* backOffice, QString pin, QString institutionToken);

// The check with the offline PIN store, the session and the back office of the service locator.
QCoro::Task<PinVerdict> defaultPinCheck(QString pin);

}  // namespace quenla
