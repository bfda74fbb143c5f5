#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quenla {

// One modifier chosen in the modifier dialog, handed back to the caller that adds it to a line.
struct SelectedModifier {
    QString modifierId;
    QString modifierName;
    QString groupId;
    QString groupName;
    double price = 0;  // for one unit
    std::optional<QString> image;
    std::optional<double> brutto;
    int quantity = 1;  // units per line unit, at least 1

    bool operator==(const SelectedModifier&) const = default;
    // Every field under its own name; absent image and brutto are null.
    QJsonObject toJson() const;
};

}  // namespace quenla
