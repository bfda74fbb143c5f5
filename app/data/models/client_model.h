#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <optional>

// A customer of the institution as the back office keeps it, read leniently whichever key
// spellings the server version uses; and the body of a new customer.
namespace quenla {

enum class ClientSex { male, female, other };

// "male"/"m", "female"/"f" and "other" in any case; anything else gives none.
std::optional<ClientSex> clientSexFromString(const std::optional<QString>& text);
// "male", "female", "other": as sent.
QString clientSexName(ClientSex sex);
// "ClientSex.<name>".
QString toString(ClientSex sex);

struct ClientModel {
    qint64 id = 0;
    QString name;
    std::optional<QString> surname;
    std::optional<QString> phone;
    std::optional<QString> email;
    std::optional<QString> uuid;
    std::optional<ClientSex> sex;
    // Percent, 0..100: fromJson reads one outside as its limit, with a warning.
    double personalDiscount = 0;
    qint64 bonusPoints = 0;
    std::optional<QString> comment;
    double balance = 0;
    std::optional<QDateTime> createdAt;

    bool operator==(const ClientModel&) const = default;

    // FormatException when "id" is missing or not a whole number, or any field holds a value of
    // the wrong kind.
    static ClientModel fromJson(const QJsonObject& json);
    QString toString() const;
    // Name and surname joined by a blank, an absent or empty part left out.
    QString fullName() const;
};

size_t qHash(const ClientModel& client, size_t seed = 0) noexcept;

// The body of POST "/clients".
struct CreateClientPayload {
    QString firstName;
    QString lastName;
    // May be empty.
    QString phone;
    std::optional<ClientSex> sex;
    std::optional<double> personalDiscount;
    std::optional<QString> comment;
    bool marketingConsent = false;

    bool operator==(const CreateClientPayload&) const = default;

    // Optional members only when set; a consent never written as false.
    QJsonObject toJson() const;
};

}  // namespace quenla
