/*
 * Makes request details fit to be logged by swapping tokens for their length or for fixed marks.
 */
#include "core/network/log_mask.h"

#include <QRegularExpression>

namespace quenla {

QString maskedToken(const std::optional<QString>& token) {
    if (!token) return QStringLiteral("NULL");
    return QStringLiteral("[%1 chars]").arg(token->size());
}

QString maskedPath(const QString& path) {
    static const QRegularExpression institution(QStringLiteral("(/institutions/)[^/?#]+"));
    QString out = path;
    out.replace(institution, QStringLiteral("\\1***"));
    return out;
}

QString maskedHeader(const QByteArray& name, const QByteArray& value) {
    const QByteArray lower = name.toLower();
    if (lower == "authorization") return QStringLiteral("Bearer [MASKED]");
    if (lower == "institution" || lower == "x-device-token")
        return maskedToken(QString::fromUtf8(value));
    return QString::fromUtf8(value);
}

}  // namespace quenla
