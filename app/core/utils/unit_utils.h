#pragma once

#include <QString>
#include <QStringList>

namespace quenla {

// Unit codes of weighed and poured goods: "g", "kg", "ml", "L", "lb", "oz", "pc".
class UnitUtils {
public:
    // The code of a unit text in any case and common spelling ("gram", "litre"); "pc" otherwise.
    static QString getBaseUnit(const QString& unit);
    static bool isVolumeType(const QString& unit);
    // {"ml", "L"} for volume, else {"g", "kg"}.
    static QStringList getUnitPair(const QString& unit);
    // The translated name of a unit code; any other text unchanged.
    static QString getLocalizedUnit(const QString& unit);
};

}  // namespace quenla
