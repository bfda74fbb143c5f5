/*
 * Reads from a 403 answer why a staff member lost access, and gives each reason its message key
 * and its name. The body is taken strictly: whatever is not a known code yields no reason, so the
 * caller can treat the answer as an ordinary 403.
 */
#include "core/errors/poterya_dostupa.h"

#include <QJsonObject>
#include <QMetaType>
#include <QVariant>

namespace quenla {

namespace {

// Takes the full 64 bits, because narrowing to int could turn a huge number into a code:
// 4294967298 would become 2.
std::optional<PoteryaDostupa> fromCode(qint64 code) {
    switch (code) {
    case 2: return PoteryaDostupa::neAktiven;
    case 3: return PoteryaDostupa::ozhidaet;
    case 4: return PoteryaDostupa::zablokirovan;
    case 5: return PoteryaDostupa::netPravaVhoda;
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<PoteryaDostupa> poteryaDostupa(std::optional<int> status,
                                             const std::optional<QJsonValue>& body) {
    // Status and body are both optional; the tests run left to right, so the body is looked into
    // only when there is one.
    if (status != 403 || !body || !body->isObject()) return std::nullopt;
    const QJsonValue message = body->toObject().value(QStringLiteral("message"));
    if (message.isDouble()) {
        // Only a whole number as written counts: 4.0 is a real, not a code.
        const QVariant variant = message.toVariant();
        if (variant.typeId() != QMetaType::LongLong) return std::nullopt;
        return fromCode(variant.toLongLong());
    }
    if (message.isString()) {
        bool ok = false;
        // The text form allows spaces around the number: " 3 " gives ozhidaet. An empty text,
        // "4.0" or a sentence fails to convert and gives no reason.
        const qint64 code = message.toString().trimmed().toLongLong(&ok);
        return ok ? fromCode(code) : std::nullopt;
    }
    return std::nullopt;
}

QString klyuchPoteri(PoteryaDostupa reason) {
    switch (reason) {
    case PoteryaDostupa::neAktiven: return QStringLiteral("auth.dostup.notActive");
    case PoteryaDostupa::ozhidaet: return QStringLiteral("auth.dostup.waiting");
    case PoteryaDostupa::zablokirovan: return QStringLiteral("auth.dostup.blocked");
    case PoteryaDostupa::netPravaVhoda: return QStringLiteral("auth.dostup.noJoinPos");
    }
    // Reached only by a value outside the enum, which is shown as blocked.
    return QStringLiteral("auth.dostup.blocked");
}

// DostupZakrytException uses this name as its message, so changing a name changes that error's
// text too.
QString toString(PoteryaDostupa reason) {
    switch (reason) {
    case PoteryaDostupa::neAktiven: return QStringLiteral("PoteryaDostupa.neAktiven");
    case PoteryaDostupa::ozhidaet: return QStringLiteral("PoteryaDostupa.ozhidaet");
    case PoteryaDostupa::zablokirovan: return QStringLiteral("PoteryaDostupa.zablokirovan");
    case PoteryaDostupa::netPravaVhoda: return QStringLiteral("PoteryaDostupa.netPravaVhoda");
    }
    return QStringLiteral("PoteryaDostupa");
}

}  // namespace quenla
