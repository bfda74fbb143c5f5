#pragma once

#include "data/models/auth_model.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quenla {

// The user shown by the login state. Written only; never read from JSON.
struct UserModel {
    QString id;
    QString email;
    QString name;
    std::optional<QString> phone;
    std::optional<QString> avatar;
    QString role;
    bool isActive = false;
    std::optional<QString> institutionId;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    bool operator==(const UserModel&) const = default;
    QJsonObject toJson() const;

    // After a PIN login: the staff id as text, "name surname", role "staff", active.
    static UserModel fromStaffUser(const StaffUser& staff);
};

}  // namespace quenla
