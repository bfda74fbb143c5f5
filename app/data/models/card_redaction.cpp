/*
 * Copies a JSON value level by level, leaving out card fields by key and masking the number on the
 * way, and separately masks card numbers held as plain text. cardSafeText redacts before it
 * serialises, so the text is built from the reduced copy. The walk shortens a "pan" to four stars
 * and its last digits, while maskCardNumber keeps length and spacing.
 */
#include "data/models/card_redaction.h"

#include "data/models/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quenla {

namespace {

bool leftOut(const QString& key) {
    const QString k = key.toLower();
    return k.startsWith(QLatin1String("track")) || k == QLatin1String("cardholdername") ||
           k == QLatin1String("cardexpirydate") ||
           k == QLatin1String("expirydate") || k == QLatin1String("receipt");
}

QString maskedPan(const QJsonValue& value) {
    QString digits;
    for (const QChar c : json::textForm(value))
        if (c.isDigit()) digits.append(c);
    return QStringLiteral("****") + digits.right(4);
}

}  // namespace

QJsonValue redactCardData(const QJsonValue& value) {
    if (value.isObject()) {
        const QJsonObject in = value.toObject();
        QJsonObject out;
        for (auto it = in.begin(); it != in.end(); ++it) {
            if (leftOut(it.key())) continue;
            // A null "pan" takes the other branch and stays null, so a log still tells "no number"
            // from a masked one.
            if (it.key().compare(QLatin1String("pan"), Qt::CaseInsensitive) == 0 && !it.value().isNull())
                out.insert(it.key(), maskedPan(it.value()));
            else
                out.insert(it.key(), redactCardData(it.value()));
        }
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray()) out.append(redactCardData(item));
        return out;
    }
    return value;
}

QString maskCardNumber(const QString& number) {
    qsizetype places = 0;
    for (const QChar c : number)
        if (!c.isSpace()) ++places;
    const qsizetype head = places >= 13 ? 6 : 0;
    QString out = number;
    qsizetype place = 0;
    for (QChar& c : out) {
        if (c.isSpace()) continue;
        // With 16 places, 6 to 11 are masked: "4111 1111 1111 1111" becomes "4111 11** **** 1111".
        // Mask characters count as places too, so masking twice changes nothing.
        if (c.isDigit() && place >= head && place < places - 4) c = QLatin1Char('*');
        ++place;
    }
    return out;
}

std::optional<QString> maskCardNumber(const std::optional<QString>& number) {
    if (!number) return std::nullopt;
    return maskCardNumber(*number);
}

QString cardSafeText(const QJsonValue& value) {
    return json::textForm(redactCardData(value));
}

}  // namespace quenla
