#pragma once

#include <QList>
#include <QString>

namespace quenla {

// One row of the phone field's country table.
struct Country {
    // English; shown when the locale has no "countries.<code>" text.
    QString name;
    // Two letters.
    QString code;
    // With its plus sign.
    QString dialCode;
    // The two regional-indicator symbols of the code.
    QString flag;
    int minDigits = 0;
    int maxDigits = 0;

    bool operator==(const Country&) const = default;
};

// The countries the phone field offers, in the picker's order.
inline const QList<Country> phoneCountries = {
    {QStringLiteral("Ukraine"), QStringLiteral("UA"), QStringLiteral("+380"), QStringLiteral("\U0001F1FA\U0001F1E6"), 9, 9},
};

}  // namespace quenla
