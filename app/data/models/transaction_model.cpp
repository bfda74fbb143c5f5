/*
 * Reads accounts, categories and creation answers from the back office's JSON and builds the body
 * of a creation request. Accounts and categories cannot do without an integer id, while other
 * absent fields get a default or stay empty. On the way out the typed amount passes through
 * amount() to become kopecks, and the operation type decides which account keys toJsonNew writes.
 */
#include "data/models/transaction_model.h"

#include "core/errors/exceptions.h"
#include "core/utils/money_input.h"
#include "data/models/json_fields.h"

namespace quenla {

namespace {

OrderedJson idOrNull(const std::optional<qint64>& id) { return id ? OrderedJson(*id) : OrderedJson(); }

}  // namespace

// The switch has no default, so a compiler can warn when a new type lacks a case. The return after
// it serves only a value outside the enum.
QString wireString(TransactionType type) {
    switch (type) {
    case TransactionType::incasations: return QStringLiteral("incasations");
    case TransactionType::costs: return QStringLiteral("costs");
    case TransactionType::income: return QStringLiteral("income");
    }
    return QStringLiteral("incasations");
}

QString toString(TransactionType type) { return QStringLiteral("TransactionType.") + wireString(type); }

// Compares against wireString itself, so the two directions cannot drift apart. The match is
// exact, including case, and a new type must be added to this list as well.
std::optional<TransactionType> transactionTypeFromWire(const QString& text) {
    for (TransactionType type : {TransactionType::incasations, TransactionType::costs, TransactionType::income})
        if (wireString(type) == text) return type;
    return std::nullopt;
}

CashAccount CashAccount::fromJson(const QJsonObject& json) {
    CashAccount account;
    const std::optional<qint64> id = json::read<qint64>(json, "id", json::integer);
    // The dereference below relies on missingKey not returning.
    if (!id) json::missingKey(QStringLiteral("id"));
    account.id = *id;
    account.name = json::read<QString>(json, "name", json::text).value_or(QString());
    const QJsonValue balance = json.value(QStringLiteral("balance"));
    std::optional<double> amount;
    if (balance.isDouble()) {
        amount = balance.toDouble();
    } else if (balance.isString()) {
        bool ok = false;
        const double parsed = balance.toString().trimmed().toDouble(&ok);
        if (ok) amount = parsed;
    }
    // Kept to the cent; not finite or past the cent range is no balance.
    if (amount) {
        if (const std::optional<money::Kopecks> cents = money::Kopecks::fromAmount(*amount)) account.balance = cents->amount();
    }
    // The first key holding a text wins, even an empty text; a null or a number under "valute"
    // lets "currency" be tried.
    for (const char* key : {"valute", "currency"}) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isString()) {
            account.currency = value.toString();
            break;
        }
    }
    return account;
}

QJsonObject CashAccount::toJson() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("balance"), json::orNull(balance)},
            {QStringLiteral("currency"), json::orNull(currency)}};
}

// A category without a type counts as "costs", the same default as the struct's. The text is kept
// as it came and is not checked against the known types.
AccountCategory AccountCategory::fromJson(const QJsonObject& json) {
    AccountCategory category;
    const std::optional<qint64> id = json::read<qint64>(json, "id", json::integer);
    if (!id) json::missingKey(QStringLiteral("id"));
    category.id = *id;
    category.title = json::read<QString>(json, "title", json::text).value_or(QString());
    category.type = json::read<QString>(json, "type", json::text).value_or(QStringLiteral("costs"));
    return category;
}

QJsonObject AccountCategory::toJson() const {
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("type"), type}};
}

// Empty in two cases: the text does not parse, or the parsed number does not fit into kopecks.
std::optional<money::Kopecks> TransactionCreatePayload::amount() const {
    const std::optional<double> parsed = MoneyInput::parse(summ);
    if (!parsed) return std::nullopt;
    return money::Kopecks::fromAmount(*parsed);
}

// An amount that cannot be read is written as 0, which looks the same as a typed zero; amount()
// tells the two apart beforehand.
OrderedJson TransactionCreatePayload::toJsonNew() const {
    OrderedJson data = OrderedJson::object({
        {QStringLiteral("type"), wireString(type)},
        {QStringLiteral("amount"), amount().value_or(money::Kopecks{}).amount()},
        {QStringLiteral("category"), idOrNull(category)},
    });
    // Which side is an account depends on the type; the drawer is null.
    switch (type) {
    // Both keys are written even when one side is the drawer; the other two types write only the
    // side that can be an account.
    case TransactionType::incasations:
        data.insert(QStringLiteral("from_check_id"), idOrNull(fromAccount));
        data.insert(QStringLiteral("to_check_id"), idOrNull(toAccount));
        break;
    case TransactionType::costs:
        data.insert(QStringLiteral("from_check_id"), idOrNull(fromAccount));
        break;
    case TransactionType::income:
        data.insert(QStringLiteral("to_check_id"), idOrNull(toAccount));
        break;
    }
    // Added after the switch so that the account keys stand between the category and the comment.
    data.insert(QStringLiteral("comment"), comment);
    data.insert(QStringLiteral("idempotency_key"), idempotencyKey);
    return OrderedJson::object({
        {QStringLiteral("data"), data},
        {QStringLiteral("properties"),
         OrderedJson::object({{QStringLiteral("fiscalisation"), fiscalisation},
                              {QStringLiteral("legalEntityId"), idOrNull(legalEntityId)}})},
    });
}

TransactionResponse TransactionResponse::fromJson(const QJsonObject& json) {
    TransactionResponse response;
    // An answer without "success" counts as a success.
    response.success = json::read<bool>(json, "success", json::flag).value_or(true);
    response.message = json::read<QString>(json, "message", json::words);
    if (const std::optional<QJsonObject> transaction = json::read<QJsonObject>(json, "transaction", json::object)) {
        const QJsonValue id = transaction->value(QStringLiteral("id"));
        // An id that is not a JSON number is passed over, leaving the response without an id.
        if (id.isDouble()) response.id = json::integer(id, QStringLiteral("id"));
    }
    return response;
}

}  // namespace quenla
