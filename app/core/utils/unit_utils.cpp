/*
 * Maps free spellings of units to a fixed set of codes, and codes to translated names; case is
 * ignored throughout.
 */
#include "core/utils/unit_utils.h"

#include "core/localization/localization.h"

namespace quenla {

QString UnitUtils::getBaseUnit(const QString& unit) {
    const QString u = unit.toLower();
    if (u == u"gr" || u == u"gram" || u == u"g") return QStringLiteral("g");
    if (u == u"kg" || u == u"kilogram") return QStringLiteral("kg");
    if (u == u"ml" || u == u"milliliter") return QStringLiteral("ml");
    if (u == u"l" || u == u"liter" || u == u"litre") return QStringLiteral("L");
    if (u == u"lb" || u == u"pound") return QStringLiteral("lb");
    if (u == u"oz" || u == u"ounce") return QStringLiteral("oz");
    // An empty or unknown text counts as pieces.
    return QStringLiteral("pc");
}

bool UnitUtils::isVolumeType(const QString& unit) {
    // Lowered again because the litre code is "L".
    const QString base = getBaseUnit(unit).toLower();
    return base == u"ml" || base == u"l";
}

QStringList UnitUtils::getUnitPair(const QString& unit) {
    if (isVolumeType(unit)) return {QStringLiteral("ml"), QStringLiteral("L")};
    // Whatever is not a volume lands here, so "lb", "oz" and "pc" also get grams and kilograms.
    return {QStringLiteral("g"), QStringLiteral("kg")};
}

QString UnitUtils::getLocalizedUnit(const QString& unit) {
    // Spellings are not resolved here: "kg" is translated, but "kilogram" comes back as it is.
    // Free text needs getBaseUnit first.
    const QString u = unit.toLower();
    if (u == u"g") return translate(QStringLiteral("products.weightUnit.gram"));
    if (u == u"kg") return translate(QStringLiteral("products.weightUnit.kilogram"));
    if (u == u"ml") return translate(QStringLiteral("products.weightUnit.milliliter"));
    if (u == u"l") return translate(QStringLiteral("products.weightUnit.liter"));
    if (u == u"lb") return translate(QStringLiteral("products.weightUnit.pound"));
    if (u == u"oz") return translate(QStringLiteral("products.weightUnit.ounce"));
    if (u == u"pc" || u == u"piece") return translate(QStringLiteral("products.weightUnit.piece"));
    return unit;
}

}  // namespace quenla
