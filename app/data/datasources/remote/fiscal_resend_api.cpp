/*
 * Counts the receipts waiting for fiscalisation and triggers their resend. The count is a plain
 * GET, while the resend is wrapped as a repeatable change, so its outcome is settled by
 * sendChange. Both normalise the answer to a list first, and the resend then reduces it to totals
 * and one reason.
 */
#include "data/datasources/remote/fiscal_resend_api.h"

#include "core/errors/exceptions.h"
#include "core/network/change_road.h"
#include "data/models/json_fields.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quenla {

namespace {
const Logger kFiscalResendLog(QStringLiteral("FiscalResendApi"));

// The answer as a list; an empty body is an empty list.
QJsonArray entriesOf(const ApiResponse& response, const QString& what) {
    if (response.body.trimmed().isEmpty()) return {};
    const QJsonValue json = response.json();
    if (json.isNull()) return {};
    if (!json.isArray()) throw FormatException(what + QStringLiteral(": expected a list"));
    return json.toArray();
}
}  // namespace

// Every entry is either ok or failed, so ok + failed equals the number of entries: four entries
// with one failure give 3 and 1. A single malformed entry throws and discards the tally.
FiscalResendOutcome FiscalResendOutcome::fromAnswer(const QJsonValue& answer) {
    FiscalResendOutcome outcome;
    if (answer.isUndefined() || answer.isNull()) return outcome;
    if (!answer.isArray()) throw FormatException(QStringLiteral("Resend answer: expected a list"));
    const QJsonArray entries = answer.toArray();
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject()) throw FormatException(QStringLiteral("Resend answer: an entry is not a map"));
        const QJsonObject map = entry.toObject();
        const QJsonValue ok = map.value(QStringLiteral("ok"));
        // The type is checked too, so a text "true" or a number 1 falls through and counts as
        // failed.
        if (ok.isBool() && ok.toBool()) continue;
        ++outcome.failed;
        const QJsonValue error = map.value(QStringLiteral("oshibka"));
        // Checked for every failed entry, not just the one whose text is kept.
        if (!error.isUndefined() && !error.isNull() && !error.isString())
            throw FormatException(QStringLiteral("Resend answer: the error is not a text"));
        // If the first failure carries no text, the reason stays empty even when a later one has
        // it.
        if (outcome.failed == 1 && error.isString()) outcome.reason = json::text(error, QStringLiteral("oshibka"));
    }
    outcome.ok = static_cast<int>(entries.size()) - outcome.failed;
    return outcome;
}

QCoro::Task<int> FiscalResendApi::pendingCount() {
    const ApiResponse response = co_await _client.get(QStringLiteral("/fiscal-pending"));
    co_return static_cast<int>(entriesOf(response, QStringLiteral("Pending receipts")).size());
}

QCoro::Task<FiscalResendOutcome> FiscalResendApi::resendPending() {
    // Sent again it sends what still waits: the repeat tells.
    const std::function<QCoro::Task<FiscalResendOutcome>()> send = [this]() -> QCoro::Task<FiscalResendOutcome> {
        const ApiResponse response = co_await _client.post(QStringLiteral("/fiscal-pending/resend"));
        // The request stays outside this try: its own errors keep the fate they came with, and
        // only an unreadable answer is marked as answered.
        try {
            co_return FiscalResendOutcome::fromAnswer(entriesOf(response, QStringLiteral("Resend answer")));
        } catch (FormatException& unread) {
            // Answered 2xx: the receipts went, though the answer cannot be read.
            unread.setFate(RequestFate::answeredWith(response.status));
            throw;
        }
    };
    Change<FiscalResendOutcome> change = repeatedChange(QStringLiteral("Resend of the waiting receipts"), send);
    co_return co_await sendChange(std::move(change), kFiscalResendLog);
}

}  // namespace quenla
