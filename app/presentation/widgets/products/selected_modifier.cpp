/*
 * Builds the JSON form of a chosen modifier under fixed keys. An unset image or brutto is written
 * as an explicit null, so all eight keys are present whatever was chosen.
 */
#include "presentation/widgets/products/selected_modifier.h"

#include <QJsonValue>

namespace quenla {

QJsonObject SelectedModifier::toJson() const {
    return {{QStringLiteral("modifierId"), modifierId},
            {QStringLiteral("modifierName"), modifierName},
            {QStringLiteral("groupId"), groupId},
            {QStringLiteral("groupName"), groupName},
            {QStringLiteral("price"), price},
            {QStringLiteral("image"), image ? QJsonValue(*image) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("brutto"), brutto ? QJsonValue(*brutto) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("quantity"), quantity}};
}

}  // namespace quenla
