/*
 * Saves tips on a ticket and reads them back, taking care that a lost answer does not lead to the
 * same tip being recorded twice. recordOnce reads the ticket's tips, sends through sendChange, and
 * gives it a read-back that compares the lists from before and after. When the outcome stays
 * unknown, the earlier list is stored through RetryKeys, and the next call with the same ticket,
 * method and amount begins with the read-back. The parsing and comparing functions are static and
 * work on answers and lists alone.
 */
#include "data/datasources/remote/tips_api.h"

#include "core/errors/exceptions.h"
#include "core/network/change_road.h"
#include "core/network/path_segment.h"
#include "core/utils/logger.h"
#include "data/datasources/local/retry_keys.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quenla {

namespace {

const Logger kTipsApiLog(QStringLiteral("TipsApi"));

}  // namespace

// The wire gets amount(), not the integer `value` used for the signature and the sums; fromAmount
// is the way back when tips are read.
QJsonObject TipsApi::tipRequest(qint64 ticketId, const QString& method, money::Kopecks amount) {
    return QJsonObject{{QStringLiteral("ticketId"), ticketId}, {QStringLiteral("summa"), amount.amount()},
                       {QStringLiteral("sposob"), method}};
}

QList<QJsonObject> TipsApi::tipsFromAnswer(const ApiResponse& answer) {
    // Must come before the JSON check: an empty body is not JSON and would otherwise throw instead
    // of meaning no tips.
    if (answer.body.trimmed().isEmpty()) return {};
    const std::optional<QJsonValue> body = answer.value();
    if (!body) throw FormatException(QStringLiteral("Tips: the answer is not JSON"));
    if (body->isNull()) return {};
    if (!body->isArray()) throw FormatException(QStringLiteral("Tips: expected a list"));
    QList<QJsonObject> tips;
    for (const QJsonValue& tip : body->toArray()) {
        // One bad entry fails the whole answer. Skipping it would make the total too low and could
        // hide a new tip from the comparison in recordOnce.
        if (!tip.isObject()) throw FormatException(QStringLiteral("Tips: an entry is not a map"));
        tips << tip.toObject();
    }
    return tips;
}

namespace {
// Compares as Kopecks, not as doubles. If the number cannot be converted, the empty result equals
// no amount and the entry does not match.
bool tipOf(const QJsonObject& tip, const QString& method, money::Kopecks amount) {
    const QJsonValue summa = tip.value(QStringLiteral("summa"));
    return summa.isDouble() && money::Kopecks::fromAmount(summa.toDouble()) == amount &&
           tip.value(QStringLiteral("sposob")).toString() == method;
}
}  // namespace

bool TipsApi::holdsNewTip(const QList<QJsonObject>& before, const QList<QJsonObject>& after, const QString& method,
                          money::Kopecks amount) {
    // Entries are crossed off a copy one by one, so equal tips are counted. With one cash tip of
    // 100 before and two after, the first finds its partner and is removed, the second finds none
    // and is new; a plain "contains" would miss it.
    QList<QJsonObject> known = before;
    for (const QJsonObject& tip : after) {
        if (const qsizetype at = known.indexOf(tip); at >= 0) {
            known.removeAt(at);
            continue;
        }
        if (tipOf(tip, method, amount)) return true;
    }
    return false;
}

// Strict on purpose: from no tips to one matching tip gives true, but from none to a matching tip
// and another one gives false, since somebody else is then adding tips too.
bool TipsApi::isThisSavesTip(const QList<QJsonObject>& before, const QList<QJsonObject>& after, const QString& method,
                             money::Kopecks amount) {
    return before.isEmpty() && after.size() == 1 && tipOf(after.first(), method, amount);
}

money::Kopecks TipsApi::totalFromAnswer(const ApiResponse& answer) {
    money::Kopecks total;
    for (const QJsonObject& tip : tipsFromAnswer(answer)) {
        const QJsonValue amount = tip.value(QStringLiteral("summa"));
        // Just a missing member is skipped; a null is not undefined and throws on the next line.
        if (amount.isUndefined()) continue;
        if (!amount.isDouble()) throw FormatException(QStringLiteral("Tips: an amount is not a number"));
        const std::optional<money::Kopecks> kopecks = money::Kopecks::fromAmount(amount.toDouble());
        // Amounts that each fit can still overflow when added, so the addition is checked too, and
        // both failures end in the same exception.
        const std::optional<qint64> sum = kopecks ? money::checkedAdd(total.value, kopecks->value) : std::nullopt;
        if (!sum) throw FormatException(QStringLiteral("Tips: an amount is out of range"));
        total.value = *sum;
    }
    return total;
}

QCoro::Task<void> TipsApi::record(qint64 ticketId, QString method, money::Kopecks amount) {
    co_await _client.post(QStringLiteral("/tips"), tipRequest(ticketId, method, amount));
}

QCoro::Task<TipSave> TipsApi::recordOnce(qint64 ticketId, QString method, money::Kopecks amount) {
    // A save of this tip whose outcome was not known keeps the ticket's tips it is read back
    // against: the retry (a new dialog, after a restart) reads it back before saving again.
    const RetryKeys unsettled(QStringLiteral("tip"));
    // For example "12|cash|5000". Two real tips of the same ticket, method and amount share one
    // signature, so the second one meets whatever the first left unsettled.
    const QString signature = QStringLiteral("%1|%2|%3").arg(ticketId).arg(method).arg(amount.value);
    const QString kept = unsettled.keyFor(signature, {});
    QList<QJsonObject> before;
    if (!kept.isEmpty()) {
        before = tipsFromAnswer(kept.toUtf8());
    } else {
        try {
            auto reading = ticketTips(ticketId);
            before = co_await std::move(reading);
        } catch (...) {
            kTipsApiLog.info(QStringLiteral("Tip not recorded, the ticket's tips could not be read: ") + describeError(std::current_exception()));
            // Nothing has been sent at this point, so notSaved is certain and not a guess.
            co_return TipSave{TipSave::Outcome::notSaved, answeredStatusOf(std::current_exception())};
        }
    }
    // A tip carries nothing of the request that saved it (the ticket, the amount, the method):
    // no new entry of this amount and method tells it was not saved; the one tip of a ticket
    // that held none before this save is this save's; one among others may be another till's.
    auto alike = std::make_shared<bool>(false);
    // `alike` is shared because std::function copies the closure: a bool captured by value would
    // be set in a copy that this function does not see. The closure must also outlive its running
    // task, as a coroutine lambda reads its captures from it.
    const std::function<QCoro::Task<std::optional<Made>>()> savedThere =
        [this, ticketId, before, method, amount, alike]() -> QCoro::Task<std::optional<Made>> {
        auto reading = ticketTips(ticketId);
        const QList<QJsonObject> after = co_await std::move(reading);
        // The certain case is tested first, because holdsNewTip is true for it as well and would
        // turn a proven save into an unknown one.
        if (isThisSavesTip(before, after, method, amount)) co_return Made{};
        *alike = holdsNewTip(before, after, method, amount);
        // Thrown, not returned as nullopt: nullopt means "not saved" and would let the tip be sent
        // again.
        if (*alike) throw StateError(QStringLiteral("a tip of this amount and method is there, this till's or another's"));
        co_return std::nullopt;
    };
    if (!kept.isEmpty()) {
        // Told once more when it still cannot be told; the next save after that is the
        // cashier's, who looked at the ticket's tips.
        std::optional<Made> earlier;
        try {
            auto reading = savedThere();
            earlier = co_await std::move(reading);
        } catch (...) {
            kTipsApiLog.info(QStringLiteral("A tip tried before cannot be read back: ") + describeError(std::current_exception()));
            unsettled.settle(signature);
            co_return TipSave{TipSave::Outcome::unknown, std::nullopt, *alike};
        }
        unsettled.settle(signature);
        // If it is not there, the send below goes on with the kept list as `before`, not with a
        // fresh one.
        if (earlier) co_return TipSave{TipSave::Outcome::saved, std::nullopt};
    }
    // The error status of the last try, said in the dialog.
    auto lastStatus = std::make_shared<std::optional<int>>();
    const std::function<QCoro::Task<Made>()> send = [this, ticketId, method, amount, lastStatus]() -> QCoro::Task<Made> {
        try {
            auto recording = record(ticketId, method, amount);
            co_await std::move(recording);
        } catch (...) {
            *lastStatus = answeredStatusOf(std::current_exception());
            // Passed on so that sendChange can still judge the failure by its type.
            throw;
        }
        co_return Made{};
    };
    // The ticket's tips were read a moment ago: a 404 for it is no refusal.
    Change<Made> change{QStringLiteral("A tip"), send, savedThere, HeldThere::aMomentAgo};
    try {
        auto sending = sendChange(std::move(change), kTipsApiLog);
        co_await std::move(sending);
        co_return TipSave{TipSave::Outcome::saved, std::nullopt};
    } catch (const OutcomeUnknownException&) {
        QJsonArray list;
        for (const QJsonObject& tip : before) list.append(tip);
        // Stores the list from before the send, the one a later read-back has to compare with. A
        // ticket without tips is stored as "[]", so it still differs from nothing being kept.
        unsettled.keep(signature, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        co_return TipSave{TipSave::Outcome::unknown, *lastStatus, *alike};
    } catch (...) {
        kTipsApiLog.info(QStringLiteral("Tip not recorded: ") + describeError(std::current_exception()));
    }
    co_return TipSave{TipSave::Outcome::notSaved, *lastStatus};
}

QCoro::Task<QList<QJsonObject>> TipsApi::ticketTips(qint64 ticketId) {
    const ApiResponse response = co_await _client.get(QStringLiteral("/tips/ticket/") + pathSegment(ticketId));
    co_return tipsFromAnswer(response);
}

QCoro::Task<money::Kopecks> TipsApi::ticketTotal(qint64 ticketId) {
    const ApiResponse response = co_await _client.get(QStringLiteral("/tips/ticket/") + pathSegment(ticketId));
    co_return totalFromAnswer(response);
}

}  // namespace quenla
