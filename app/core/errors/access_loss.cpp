/*
 * Reads the reason for a lost access out of an answer's status and body, and maps reasons to
 * message keys and to log texts. Only four reasons have a code here, so accessLoss does not return
 * loginEnded or shiftGone.
 */
#include "core/errors/access_loss.h"

#include <QJsonObject>
#include <QMetaType>
#include <QVariant>

namespace quenla {

namespace {

// An unlisted code such as 1 or 6 gives no reason, so the caller can tell another kind of 403 from
// a lost access.
std::optional<AccessLoss> fromCode(qint64 code) {
    switch (code) {
    case 2: return AccessLoss::notActive;
    case 3: return AccessLoss::waiting;
    case 4: return AccessLoss::blocked;
    case 5: return AccessLoss::noLoginRight;
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<AccessLoss> accessLoss(std::optional<int> status,
                                     const std::optional<QJsonValue>& body) {
    // A missing status does not equal 403, so an answer without one ends here too.
    if (status != 403 || !body || !body->isObject()) return std::nullopt;
    const QJsonValue message = body->toObject().value(QStringLiteral("message"));
    if (message.isDouble()) {
        // Only a whole number as written counts: 4.0 is a real, not a code.
        const QVariant variant = message.toVariant();
        // A JSON value that holds an integer turns into a LongLong, another number into a Double:
        // 3 goes on to fromCode, 3.5 stops here.
        if (variant.typeId() != QMetaType::LongLong) return std::nullopt;
        return fromCode(variant.toLongLong());
    }
    if (message.isString()) {
        bool ok = false;
        // Text must be a whole number once trimmed: " 4 " gives blocked, while "4.5" or a sentence
        // fails the conversion.
        const qint64 code = message.toString().trimmed().toLongLong(&ok);
        return ok ? fromCode(code) : std::nullopt;
    }
    return std::nullopt;
}

QString accessLossKey(AccessLoss reason) {
    switch (reason) {
    case AccessLoss::notActive: return QStringLiteral("auth.dostup.notActive");
    case AccessLoss::waiting: return QStringLiteral("auth.dostup.waiting");
    case AccessLoss::blocked: return QStringLiteral("auth.dostup.blocked");
    case AccessLoss::noLoginRight: return QStringLiteral("auth.dostup.noJoinPos");
    case AccessLoss::loginEnded: return QStringLiteral("auth.dostup.loginEnded");
    case AccessLoss::shiftGone: return QStringLiteral("auth.dostup.shiftGone");
    }
    // Reached only by a value outside the enumeration. With no default case, a compiler can warn
    // when a new reason lacks its key.
    return QStringLiteral("auth.dostup.blocked");
}

QString toString(AccessLoss reason) {
    switch (reason) {
    case AccessLoss::notActive: return QStringLiteral("PoteryaDostupa.neAktiven");
    case AccessLoss::waiting: return QStringLiteral("PoteryaDostupa.ozhidaet");
    case AccessLoss::blocked: return QStringLiteral("PoteryaDostupa.zablokirovan");
    case AccessLoss::noLoginRight: return QStringLiteral("PoteryaDostupa.netPravaVhoda");
    case AccessLoss::loginEnded: return QStringLiteral("PoteryaDostupa.loginEnded");
    case AccessLoss::shiftGone: return QStringLiteral("PoteryaDostupa.shiftGone");
    }
    return QStringLiteral("PoteryaDostupa");
}

}  // namespace quenla
