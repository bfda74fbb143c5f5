#include "data/repositories/cash_operation_repository.h"

#include "core/utils/clock.h"
#include "data/datasources/local/retry_keys.h"
#include "data/repositories/change_outcome.h"

#include <QJsonObject>
#include <QUuid>

#include <algorithm>

namespace quenla {

namespace {

const QString kCashOperationKind = QStringLiteral("cash_operation");

// The operations that may have been recorded, each by its key: {signature, type, amount, since}.
UnsettledChanges unsettledCashOperations() { return UnsettledChanges(kCashOperationKind); }
// One key a signature kept before each operation kept its own: "<key>\t<when>", read and settled,
// never written.
RetryKeys earlierCashOperationKeys() { return RetryKeys(kCashOperationKind); }

std::optional<QDateTime> cashOperationTime(const QString& text) {
    const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    return when.isValid() ? std::optional(when) : std::nullopt;
}

}  // namespace

QList<UnsettledOperation> CashOperationRepository::unsettledLike(const QString& signature) const {
    QList<UnsettledOperation> like;
    if (signature.isEmpty()) return like;
    const QHash<QString, QJsonObject> kept = unsettledCashOperations().all();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        if (it->value(QStringLiteral("signature")).toString() != signature) continue;
        like.append(UnsettledOperation{it.key(), transactionTypeFromWire(it->value(QStringLiteral("type")).toString()),
                                       it->value(QStringLiteral("amount")).toString(),
                                       cashOperationTime(it->value(QStringLiteral("since")).toString())});
    }
    const QString earlier = earlierCashOperationKeys().keyFor(signature, {});
    const QString earlierKey = earlier.section(u'\t', 0, 0);
    if (!earlierKey.isEmpty() && !kept.contains(earlierKey))
        like.append(UnsettledOperation{earlierKey, std::nullopt, QString(), cashOperationTime(earlier.section(u'\t', 1, 1))});
    // Oldest first; one of no time before the others, then by key, so the order stays.
    std::sort(like.begin(), like.end(), [](const UnsettledOperation& a, const UnsettledOperation& b) {
        const qint64 at = a.since ? a.since->toMSecsSinceEpoch() : 0;
        const qint64 bt = b.since ? b.since->toMSecsSinceEpoch() : 0;
        return at != bt ? at < bt : a.key < b.key;
    });
    return like;
}

QCoro::Task<Result<TransactionResponse>> CashOperationRepository::create(TransactionCreatePayload payload, QString signature) {
    // The same dialog gives the same input the same key: once one under it may have been
    // recorded, a new one never goes under it.
    const bool earlier = !signature.isEmpty() && earlierCashOperationKeys().keyFor(signature, {}).section(u'\t', 0, 0) == payload.idempotencyKey;
    if (earlier || unsettledCashOperations().holds(payload.idempotencyKey)) {
        const QString own = payload.idempotencyKey + u'-' + QUuid::createUuid().toString(QUuid::Id128).left(8);
        _log.info(QStringLiteral("A new operation like %1, which may have been recorded, goes under a key of its own").arg(payload.idempotencyKey));
        payload.idempotencyKey = own;
    }
    co_return co_await send(std::move(payload), std::move(signature));
}

QCoro::Task<Result<TransactionResponse>> CashOperationRepository::again(TransactionCreatePayload payload, QString key,
                                                                        QString signature) {
    _log.info(QStringLiteral("Operation %1, which may have been recorded, goes again under its key").arg(key));
    payload.idempotencyKey = std::move(key);
    co_return co_await send(std::move(payload), std::move(signature));
}

QCoro::Task<Result<TransactionResponse>> CashOperationRepository::send(TransactionCreatePayload payload, QString signature) {
    const QString key = payload.idempotencyKey;
    // On disk before it goes: killed before its answer, the next run asks about it first.
    keep(payload, signature);
    // Any answer is the back office's word on it, its refusal in it too (`success` false).
    const std::function<bool(const TransactionResponse&)> made = [](const TransactionResponse&) { return true; };
    const std::function<std::optional<QString>(const TransactionResponse&)> words = [](const TransactionResponse&) {
        return std::optional<QString>();
    };
    Result<TransactionResponse> outcome = co_await changeOutcome<TransactionResponse>(
        _source.createTransaction(std::move(payload)), QStringLiteral("create cash operation ") + key, _log, made, words);
    if (!outcome && is<OutcomeUnknownFailure>(outcome.error()))
        _log.info(QStringLiteral("Operation %1 may have been recorded: kept until it is settled").arg(key));
    else
        settle(key, signature);
    co_return outcome;
}

void CashOperationRepository::keep(const TransactionCreatePayload& payload, const QString& signature) const {
    if (signature.isEmpty()) return;
    const UnsettledChanges kept = unsettledCashOperations();
    // Kept already: it stays as it went first.
    if (kept.holds(payload.idempotencyKey)) return;
    if (earlierCashOperationKeys().keyFor(signature, {}).section(u'\t', 0, 0) == payload.idempotencyKey) return;
    const QDateTime local = appClock().now().toLocalTime();
    const QDateTime since = local.toOffsetFromUtc(local.offsetFromUtc());
    kept.keep(payload.idempotencyKey, QJsonObject{{QStringLiteral("signature"), signature},
                                                  {QStringLiteral("type"), wireString(payload.type)},
                                                  {QStringLiteral("amount"), payload.summ},
                                                  {QStringLiteral("since"), since.toString(Qt::ISODateWithMs)}});
}

void CashOperationRepository::settle(const QString& key, const QString& signature) const {
    unsettledCashOperations().settle(key);
    if (!signature.isEmpty() && earlierCashOperationKeys().keyFor(signature, {}).section(u'\t', 0, 0) == key) earlierCashOperationKeys().settle(signature);
}

}  // namespace quenla
