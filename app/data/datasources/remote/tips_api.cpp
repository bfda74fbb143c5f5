#include "data/datasources/remote/tips_api.h"

#include "core/errors/exceptions.h"
#include "core/network/path_segment.h"
#include "core/utils/logger.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quenla {

namespace {

const Logger kLog(QStringLiteral("TipsApi"));

}  // namespace

QJsonObject TipsApi::tipRequest(qint64 ticketId, const QString& method, money::Kopecks amount) {
    return QJsonObject{{QStringLiteral("ticketId"), ticketId}, {QStringLiteral("summa"), amount.amount()},
                       {QStringLiteral("sposob"), method}};
}

money::Kopecks TipsApi::totalFromAnswer(const QByteArray& body) {
    if (body.trimmed().isEmpty() || body.trimmed() == "null") return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) throw FormatException(QStringLiteral("Tips: the answer is not JSON"));
    if (!document.isArray()) throw FormatException(QStringLiteral("Tips: expected a list"));
    money::Kopecks total;
    for (const QJsonValue& tip : document.array()) {
        if (!tip.isObject()) throw FormatException(QStringLiteral("Tips: an entry is not a map"));
        const QJsonValue amount = tip.toObject().value(QStringLiteral("summa"));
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

QCoro::Task<SentOnce> TipsApi::recordOnce(qint64 ticketId, QString method, money::Kopecks amount) {
    money::Kopecks before;
    try {
        before = co_await ticketTotal(ticketId);
    } catch (...) {
        kLog.info(QStringLiteral("Tip not recorded, the ticket's tips could not be read: ") + describeError(std::current_exception()));
        co_return SentOnce::notDone;
    }
    auto sending = sendOnce([this, ticketId, method, amount] { return record(ticketId, method, amount); },
                            [this, ticketId, before, amount]() -> QCoro::Task<bool> {
                                const money::Kopecks after = co_await ticketTotal(ticketId);
                                co_return after.value - before.value >= amount.value;
                            },
                            kLog, QStringLiteral("A tip"));
    co_return co_await std::move(sending);
}

QCoro::Task<money::Kopecks> TipsApi::ticketTotal(qint64 ticketId) {
    const ApiResponse response = co_await _client.get(QStringLiteral("/tips/ticket/") + pathSegment(ticketId));
    co_return totalFromAnswer(response.body);
}

}  // namespace quenla
