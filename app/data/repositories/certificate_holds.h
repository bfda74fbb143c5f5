#pragma once

#include "core/errors/failures.h"
#include "core/network/change_road.h"
#include "core/utils/kopecks.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/certificate_api.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quenla {

// What a hold of `amount` whose answer was lost did, read back from the balance the certificate
// had right before the hold went out (`before`) and what it reports now: not held when it did not
// move; fallen by exactly the amount, a hold like it was made, this one or another till's of the
// same amount (the balance carries nothing of the request), so it may have been held, as with any
// other movement, a certificate not found or an answer without a balance.
enum class LostHold { alike, notHeld, unknown };
LostHold lostHoldReadBack(money::Kopecks before, const std::optional<GiftCertificate>& now, money::Kopecks amount);

// What became of a hold.
struct CertificateHold {
    // Held; else the failure in the closed form: may have been held (OutcomeUnknownFailure: kept,
    // and the next hold of the ticket, code and amount reads it back first), or not held, with the
    // error status the back office answered the last try with when it answered so.
    Result<Made> result;
    // No hold went: the certificate as read right before cannot pay the amount or gives no balance
    // to read a lost hold back against; `certificate` is what that read showed (none: not found).
    bool cannotPay = false;
    std::optional<GiftCertificate> certificate;
};

// Checks and holds on gift certificates. A hold goes right after a read of the balance, by the one
// road, read back against that balance when its answer may hide it made; one whose outcome stays
// unknown is kept on disk (RetryKeys "certificate": the balance before it, by ticket, code and
// amount), so the retry (a new dialog, after a restart) reads it back before it holds again. UI
// thread.
class CertificateHolds {
public:
    explicit CertificateHolds(CertificateApi& api) : _api(api) {}

    // The certificate (none: not found), or why it could not be read: a ServerFailure with the
    // error status the back office answered, or a NetworkFailure when nothing reached it.
    [[nodiscard]] QCoro::Task<Result<std::optional<GiftCertificate>>> find(QString code);
    // Holds `amount` of the certificate `code` for the ticket. `stillWanted`, asked before each
    // request that would lead to a hold, stops it when it says no (the dialog went away).
    [[nodiscard]] QCoro::Task<CertificateHold> hold(QString ticketUuid, QString code, money::Kopecks amount,
                                                    std::function<bool()> stillWanted = {});
    // A hold of `amount` for the ticket whose outcome was not known, read back against the balance
    // kept from right before it: none when nothing of it stands (the balance is where it was, so
    // it was not held and is settled; or none is kept); else an OutcomeUnknownFailure: it may
    // have been held (fallen by the amount, moved otherwise, unreadable) and stays kept.
    [[nodiscard]] QCoro::Task<std::optional<Failure>> unsettledHold(QString ticketUuid, QString code, money::Kopecks amount);

private:
    CertificateApi& _api;
    Logger _log{QStringLiteral("CertificateHolds")};
};

}  // namespace quenla
