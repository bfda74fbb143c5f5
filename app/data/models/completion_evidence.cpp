#include "data/models/completion_evidence.h"

#include "core/utils/kopecks.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

namespace quenla {

namespace {

// The pay type the back office names a sale of these lines with: two lines or more are mixed.
bool payTypeFits(const QString& named, const CompletionSent& sent) {
    const QString there = named.trimmed().toLower();
    if (there.isEmpty()) return true;
    if (there == sent.payType.toLower()) return true;
    return sent.payments.size() >= 2 && there == QLatin1String("mixed");
}

QStringList lineTexts(const QList<PaymentLine>& lines) {
    QStringList out;
    for (const PaymentLine& line : lines) {
        const std::optional<money::Kopecks> sum = money::Kopecks::fromAmount(line.sum);
        out << line.payType.toLower() + u'=' + QString::number(sum ? sum->value : qint64(-1));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Whether two closing times name one instant; texts that are no times are compared as given.
bool closeAtsNameOneInstant(const QString& theirs, const QString& ours) {
    const QDateTime there = QDateTime::fromString(theirs, Qt::ISODateWithMs);
    const QDateTime here = QDateTime::fromString(ours, Qt::ISODateWithMs);
    return there.isValid() && here.isValid() ? there == here : theirs == ours;
}

}  // namespace

CompletionThere completionThere(const TicketModel& there, const CompletionSent& sent) {
    if (there.status == TicketStatus::CANCELED) return CompletionThere::cancelled;
    if (there.status != TicketStatus::COMPLETED && there.status != TicketStatus::PAID) return CompletionThere::open;
    if (there.payTypeCode && !payTypeFits(*there.payTypeCode, sent)) return CompletionThere::another;
    if (there.closeAt && !there.closeAt->isEmpty() && !sent.closeAt.isEmpty() && !closeAtsNameOneInstant(*there.closeAt, sent.closeAt))
        return CompletionThere::another;
    return CompletionThere::ours;
}

CompletionThere cancelThere(const TicketModel& there, const QString& closeAt) {
    if (there.status == TicketStatus::COMPLETED || there.status == TicketStatus::PAID) return CompletionThere::another;
    if (there.status != TicketStatus::CANCELED) return CompletionThere::open;
    // The back office keeps the closing time it was given: another one, or none, is not this cancel's.
    if (!there.closeAt || there.closeAt->isEmpty() || !closeAtsNameOneInstant(*there.closeAt, closeAt)) return CompletionThere::another;
    return CompletionThere::cancelled;
}

std::optional<QString> otherCompletionIn(const QJsonObject& answer, const CompletionSent& sent) {
    const QJsonValue lines = answer.value(QStringLiteral("payments"));
    if (lines.isArray() && !lines.toArray().isEmpty()) {
        QList<PaymentLine> shown;
        for (const QJsonValue& line : lines.toArray())
            if (line.isObject()) shown << PaymentLine::fromJson(line.toObject());
        const QList<PaymentLine> expected = sent.payments.size() >= 2 ? sent.payments : QList<PaymentLine>{};
        if (lineTexts(shown) != lineTexts(expected))
            return QStringLiteral("the answer shows the payments %1").arg(lineTexts(shown).join(u','));
    }
    const QJsonValue payType = answer.value(QStringLiteral("payType"));
    if (payType.isString() && !payTypeFits(payType.toString(), sent))
        return QStringLiteral("the answer shows the pay type %1").arg(payType.toString());
    // The back office keeps the closing time it was given: another one is another sale's.
    const QJsonValue closeAt = answer.value(QStringLiteral("closeAt"));
    if (closeAt.isString() && !closeAt.toString().isEmpty() && !sent.closeAt.isEmpty() &&
        !closeAtsNameOneInstant(closeAt.toString(), sent.closeAt))
        return QStringLiteral("the answer shows the closing time %1").arg(closeAt.toString());
    return std::nullopt;
}

}  // namespace quenla
