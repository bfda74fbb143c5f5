#pragma once

#include "core/utils/kopecks.h"
#include "core/utils/ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Cash operations of the register: money that leaves or enters the drawer outside a sale.
// The back office keeps the accounts, the categories and the operations; the till lists the
// first two and creates operations.
namespace quenla {

// In this order; the wire string is the name.
enum class TransactionType { incasations, costs, income };

QString wireString(TransactionType type);
// "TransactionType.<name>".
QString toString(TransactionType type);
std::optional<TransactionType> transactionTypeFromWire(const QString& text);

// A money account of the back office. The drawer is shown as the pseudo account with id 0 and is
// never sent as an id.
struct CashAccount {
    static constexpr qint64 kDrawerId = 0;

    qint64 id = 0;
    QString name;
    std::optional<double> balance;
    std::optional<QString> currency;

    bool operator==(const CashAccount&) const = default;
    // An integer "id" is required; "balance" is a number or a text that reads as one (finite, to
    // the cent), else absent; the currency is "valute", else "currency".
    static CashAccount fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// A category of operations; `type` holds the wire string of its operation type.
struct AccountCategory {
    qint64 id = 0;
    QString title;
    QString type = QStringLiteral("costs");

    bool operator==(const AccountCategory&) const = default;
    static AccountCategory fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// One operation to create, its fields in the order of the request.
struct TransactionCreatePayload {
    TransactionType type = TransactionType::incasations;
    // The amount as typed, trimmed.
    QString summ;
    std::optional<qint64> category;
    // None: the drawer pays.
    std::optional<qint64> fromAccount;
    // None: the drawer receives.
    std::optional<qint64> toAccount;
    QString comment;
    bool fiscalisation = false;
    std::optional<qint64> legalEntityId;
    QString idempotencyKey;

    bool operator==(const TransactionCreatePayload&) const = default;
    // `summ` to the cent; nothing when it does not read as a finite amount.
    std::optional<money::Kopecks> amount() const;
    // {"data": {type, amount, category, account keys of the type, comment, idempotency_key},
    //  "properties": {fiscalisation, legalEntityId}}, keys in this order, absent values as null.
    OrderedJson toJsonNew() const;
};

// The answer to a creation.
struct TransactionResponse {
    bool success = true;
    std::optional<qint64> id;
    std::optional<QString> message;

    bool operator==(const TransactionResponse&) const = default;
    // "success" must be a boolean, "message" a text and "transaction" an object when present;
    // anything else throws FormatException.
    static TransactionResponse fromJson(const QJsonObject& json);
};

// What TransactionNotifier publishes.
struct TransactionState {
    QList<CashAccount> accounts;
    QList<AccountCategory> categories;
    bool isLoading = false;
    bool isSubmitting = false;
    std::optional<QString> error;

    bool operator==(const TransactionState&) const = default;
};

}  // namespace quenla
