#include "data/repositories/certificate_holds.h"

#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"
#include "data/datasources/local/retry_keys.h"
#include "data/repositories/change_outcome.h"

#include <memory>

namespace quenla {

namespace {

// A failed read: why, with the status the back office answered.
Failure certificateReadFailure(std::exception_ptr failed) {
    QString words = describeError(failed);
    try {
        std::rethrow_exception(failed);
    } catch (const AppException& e) {
        words = e.message();
    } catch (...) {
    }
    if (reachedNothing(failed)) return NetworkFailure(words);
    return ServerFailure(words, answeredStatusOf(failed));
}

// The read-back of a hold that went after `before`: not held when the balance did not move; any
// other reading cannot tell (a fall by the amount may be another till's hold of the same amount).
std::function<QCoro::Task<std::optional<Made>>()> holdReadBackSince(CertificateApi& api, QString code, money::Kopecks amount,
                                                               money::Kopecks before) {
    return [&api, code, amount, before]() -> QCoro::Task<std::optional<Made>> {
        QCoro::Task<std::optional<GiftCertificate>> reading = api.find(code);
        const std::optional<GiftCertificate> now = co_await std::move(reading);
        switch (lostHoldReadBack(before, now, amount)) {
        case LostHold::notHeld: co_return std::nullopt;
        case LostHold::alike:
            throw StateError(QStringLiteral("the balance fell by the amount: this hold or another till's of the same amount"));
        case LostHold::unknown: break;
        }
        throw StateError(now && now->hasBalance ? QStringLiteral("the balance moved from %1 to %2, not by the amount held")
                                                      .arg(before.amount(), 0, 'f', 2)
                                                      .arg(now->balance, 0, 'f', 2)
                                                : QStringLiteral("the certificate's answer gives no balance"));
    };
}

// The key a hold of unknown outcome is kept under.
QString holdSignature(const QString& ticketUuid, const QString& code, money::Kopecks amount) {
    return QStringLiteral("%1|%2|%3").arg(ticketUuid, code).arg(amount.value);
}

}  // namespace

LostHold lostHoldReadBack(money::Kopecks before, const std::optional<GiftCertificate>& now, money::Kopecks amount) {
    if (!now || !now->hasBalance) return LostHold::unknown;
    const std::optional<money::Kopecks> after = money::Kopecks::fromAmount(now->balance);
    if (!after) return LostHold::unknown;
    if (*after == before) return LostHold::notHeld;
    if (*after == before - amount) return LostHold::alike;
    return LostHold::unknown;
}

QCoro::Task<Result<std::optional<GiftCertificate>>> CertificateHolds::find(QString code) {
    std::exception_ptr failed;
    try {
        QCoro::Task<std::optional<GiftCertificate>> reading = _api.find(std::move(code));
        std::optional<GiftCertificate> found = co_await std::move(reading);
        co_return Result<std::optional<GiftCertificate>>(std::move(found));
    } catch (...) {
        failed = std::current_exception();
    }
    co_return Result<std::optional<GiftCertificate>>(std::unexpected(certificateReadFailure(failed)));
}

QCoro::Task<CertificateHold> CertificateHolds::hold(QString ticketUuid, QString code, money::Kopecks amount,
                                                    std::function<bool()> stillWanted) {
    const auto stopped = [] { return CertificateHold{std::unexpected(ServerFailure(QStringLiteral("The hold was not wanted any more"))), false, std::nullopt}; };
    // A hold of this amount for the ticket whose outcome was not known keeps the balance it is read
    // back against: read back before holding again.
    const RetryKeys unsettled(QStringLiteral("certificate"));
    const QString signature = holdSignature(ticketUuid, code, amount);
    QCoro::Task<std::optional<Failure>> earlier = unsettledHold(ticketUuid, code, amount);
    if (const std::optional<Failure> standing = co_await std::move(earlier))
        co_return CertificateHold{std::unexpected(*standing), false, std::nullopt};
    if (stillWanted && !stillWanted()) co_return stopped();

    // The balance right before the hold goes out: a hold whose answer is lost is read back
    // against it, never against an older check.
    std::optional<GiftCertificate> fresh;
    std::exception_ptr unread;
    try {
        QCoro::Task<std::optional<GiftCertificate>> reading = _api.find(code);
        fresh = co_await std::move(reading);
    } catch (...) {
        unread = std::current_exception();
    }
    if (unread) {
        _log.info(QStringLiteral("No hold: the certificate could not be read before it - ") + describeError(unread));
        co_return CertificateHold{std::unexpected(certificateReadFailure(unread)), false, std::nullopt};
    }
    const std::optional<money::Kopecks> before =
        fresh && fresh->hasBalance ? money::Kopecks::fromAmount(fresh->balance) : std::nullopt;
    if (!before || !fresh->covers(amount))
        co_return CertificateHold{std::unexpected(ValidationFailure(QStringLiteral("The certificate cannot pay the amount"))), true, fresh};
    if (stillWanted && !stillWanted()) co_return stopped();

    // The error status of the last try, said with the outcome.
    auto lastStatus = std::make_shared<std::optional<int>>();
    CertificateApi& api = _api;
    const std::function<QCoro::Task<Made>()> send = [&api, ticketUuid, code, amount, lastStatus]() -> QCoro::Task<Made> {
        try {
            QCoro::Task<void> holding = api.hold(ticketUuid, code, amount);
            co_await std::move(holding);
        } catch (...) {
            *lastStatus = answeredStatusOf(std::current_exception());
            throw;
        }
        co_return Made{};
    };
    // The certificate was read a moment ago: a 404 for it is no refusal.
    Change<Made> change{QStringLiteral("A certificate hold"), send, holdReadBackSince(_api, code, amount, *before), HeldThere::aMomentAgo};
    // On disk before it goes: killed before its answer, the next hold reads this one back first.
    unsettled.keep(signature, QString::number(before->value));
    std::exception_ptr failed;
    try {
        auto holding = sendChange(std::move(change), _log);
        co_await std::move(holding);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed) {
        unsettled.settle(signature);
        co_return CertificateHold{Made{}, false, std::nullopt};
    }
    const Failure failure = changeFailure(failed);
    if (is<OutcomeUnknownFailure>(failure))
        co_return CertificateHold{std::unexpected(OutcomeUnknownFailure(failure.message(), *lastStatus)), false, std::nullopt};
    unsettled.settle(signature);
    _log.info(QStringLiteral("A certificate hold not made - ") + describeError(failed));
    co_return CertificateHold{std::unexpected(ServerFailure(failure.message(), *lastStatus)), false, std::nullopt};
}

QCoro::Task<std::optional<Failure>> CertificateHolds::unsettledHold(QString ticketUuid, QString code, money::Kopecks amount) {
    const RetryKeys unsettled(QStringLiteral("certificate"));
    const QString signature = holdSignature(ticketUuid, code, amount);
    const QString kept = unsettled.keyFor(signature, {});
    if (kept.isEmpty()) co_return std::nullopt;
    std::exception_ptr unread;
    try {
        // Held while its read runs: the read's coroutine reads what the function holds.
        const std::function<QCoro::Task<std::optional<Made>>()> readBack =
            holdReadBackSince(_api, code, amount, money::Kopecks{kept.toLongLong()});
        auto reading = readBack();
        co_await std::move(reading);
    } catch (...) {
        unread = std::current_exception();
    }
    if (unread) {
        _log.info(QStringLiteral("A hold tried before cannot be read back - ") + describeError(unread));
        co_return OutcomeUnknownFailure(describeError(unread));
    }
    _log.info(QStringLiteral("A hold tried before was read back as not held"));
    unsettled.settle(signature);
    co_return std::nullopt;
}

}  // namespace quenla
