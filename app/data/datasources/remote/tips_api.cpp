#include "data/datasources/remote/tips_api.h"

#include "core/errors/exceptions.h"
#include "core/network/path_segment.h"
#include "core/utils/logger.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

namespace quenla {

namespace {

const Logger kTipsApiLog(QStringLiteral("TipsApi"));

}  // namespace

QJsonObject TipsApi::tipRequest(qint64 ticketId, const QString& method, money::Kopecks amount) {
    return QJsonObject{{QStringLiteral("ticketId"), ticketId}, {QStringLiteral("summa"), amount.amount()},
                       {QStringLiteral("sposob"), method}};
}

QList<QJsonObject> TipsApi::tipsFromAnswer(const QByteArray& body) {
    if (body.trimmed().isEmpty() || body.trimmed() == "null") return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) throw FormatException(QStringLiteral("Tips: the answer is not JSON"));
    if (!document.isArray()) throw FormatException(QStringLiteral("Tips: expected a list"));
    QList<QJsonObject> tips;
    for (const QJsonValue& tip : document.array()) {
        if (!tip.isObject()) throw FormatException(QStringLiteral("Tips: an entry is not a map"));
        tips << tip.toObject();
    }
    return tips;
}

bool TipsApi::holdsNewTip(const QList<QJsonObject>& before, const QList<QJsonObject>& after, const QString& method,
                          money::Kopecks amount) {
    QList<QJsonObject> known = before;
    for (const QJsonObject& tip : after) {
        if (const qsizetype at = known.indexOf(tip); at >= 0) {
            known.removeAt(at);
            continue;
        }
        const QJsonValue summa = tip.value(QStringLiteral("summa"));
        if (summa.isDouble() && money::Kopecks::fromAmount(summa.toDouble()) == amount &&
            tip.value(QStringLiteral("sposob")).toString() == method)
            return true;
    }
    return false;
}

money::Kopecks TipsApi::totalFromAnswer(const QByteArray& body) {
    money::Kopecks total;
    for (const QJsonObject& tip : tipsFromAnswer(body)) {
        const QJsonValue amount = tip.value(QStringLiteral("summa"));
        if (amount.isUndefined()) continue;
        if (!amount.isDouble()) throw FormatException(QStringLiteral("Tips: an amount is not a number"));
        const std::optional<money::Kopecks> kopecks = money::Kopecks::fromAmount(amount.toDouble());
        const std::optional<qint64> sum = kopecks ? money::checkedAdd(total.value, kopecks->value) : std::nullopt;
        if (!sum) throw FormatException(QStringLiteral("Tips: an amount is out of range"));
        total.value = *sum;
    }
    return total;
}

QCoro::Task<void> TipsApi::record(qint64 ticketId, QString method, money::Kopecks amount) {
    co_await _client.post(QStringLiteral("/tips"), tipRequest(ticketId, method, amount));
}

QCoro::Task<SendOutcome> TipsApi::recordOnce(qint64 ticketId, QString method, money::Kopecks amount) {
    QList<QJsonObject> before;
    try {
        before = co_await ticketTips(ticketId);
    } catch (...) {
        kTipsApiLog.info(QStringLiteral("Tip not recorded, the ticket's tips could not be read: ") + describeError(std::current_exception()));
        co_return SendOutcome{SentOnce::notDone, answeredStatusOf(std::current_exception())};
    }
    // Only an entry of this very tip tells it was saved; another till's tip on the ticket does not.
    auto sending = sendOnce([this, ticketId, method, amount] { return record(ticketId, method, amount); },
                            [this, ticketId, before, method, amount]() -> QCoro::Task<bool> {
                                const QList<QJsonObject> after = co_await ticketTips(ticketId);
                                if (holdsNewTip(before, after, method, amount)) co_return true;
                                throw std::runtime_error("no new entry of this amount and method among the ticket's tips");
                            },
                            kTipsApiLog, QStringLiteral("A tip"), HeldThere::aMomentAgo);
    co_return co_await std::move(sending);
}

QCoro::Task<QList<QJsonObject>> TipsApi::ticketTips(qint64 ticketId) {
    const ApiResponse response = co_await _client.get(QStringLiteral("/tips/ticket/") + pathSegment(ticketId));
    co_return tipsFromAnswer(response.body);
}

QCoro::Task<money::Kopecks> TipsApi::ticketTotal(qint64 ticketId) {
    const ApiResponse response = co_await _client.get(QStringLiteral("/tips/ticket/") + pathSegment(ticketId));
    co_return totalFromAnswer(response.body);
}

}  // namespace quenla
