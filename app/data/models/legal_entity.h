#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quenla {

// The fiscal cashier key registered for a legal entity.
struct LegalEntityCashier {
    qint64 id = 0;

    bool operator==(const LegalEntityCashier&) const = default;
    static LegalEntityCashier fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};

// A legal entity of the institution, as the login answer and the saved session carry it.
struct LegalEntity {
    qint64 id = 0;
    QString name;
    std::optional<QString> taxId;
    std::optional<QString> drfo;
    bool active = false;
    bool isFiscal = false;
    std::optional<QString> address;
    std::optional<QString> phone;
    std::optional<QString> institution;
    std::optional<qint64> taxObjectId;
    std::optional<LegalEntityCashier> cashier;

    bool operator==(const LegalEntity&) const = default;
    // The tax id is read from "tin" when it is not null, else from "drfo"; it is written under "tin".
    static LegalEntity fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};

size_t qHash(const LegalEntityCashier& value, size_t seed = 0);
size_t qHash(const LegalEntity& value, size_t seed = 0);

}  // namespace quenla
