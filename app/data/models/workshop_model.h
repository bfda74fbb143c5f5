#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

namespace quenla {

// A kitchen workshop; products, ticket lines, printers and the kitchen board route by its id.
struct WorkshopModel {
    qint64 id = 0;
    QString name;
    QString description;
    QString status = QStringLiteral("active");

    bool operator==(const WorkshopModel&) const = default;
    static WorkshopModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    // The readable workshops and the number of rows skipped (each logged).
    static std::pair<int, QList<WorkshopModel>> parseList(const QJsonArray& list);
};
size_t qHash(const WorkshopModel& value, size_t seed = 0);

}  // namespace quenla
