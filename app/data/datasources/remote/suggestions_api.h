#pragma once

#include "core/network/api_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// One suggested product: a catalogue id, and what the back office says of it. The bar shows
// the catalogue's own name and not `times`.
struct SuggestedProduct {
    qint64 id = 0;
    QString title;
    // How many times the client took it; 0 when not given.
    qint64 times = 0;

    bool operator==(const SuggestedProduct&) const = default;
    // "id" a number (required, fractions cut), "title" text (anything else: empty), "times" a
    // number (fractions cut; anything else: 0). A missing or non-numeric "id" throws
    // FormatException.
    static SuggestedProduct fromJson(const QJsonObject& json);
};

// The back office's suggestions for a ticket: what goes with its products, and the client's
// regular products (none at all without a client the back office knows).
struct Suggestions {
    QList<SuggestedProduct> together;
    std::optional<QList<SuggestedProduct>> regular;

    bool operator==(const Suggestions&) const = default;
    // "together" an optional list of suggestions, "regular" an optional map whose "productIds" is
    // an optional list. A list or map of another kind, or an item that is not a map, throws
    // FormatException.
    static Suggestions fromJson(const QJsonObject& json);
};

// Product suggestions, through the shared REST client.
class SuggestionsApi {
public:
    explicit SuggestionsApi(ApiClient& client) : _client(client) {}
    virtual ~SuggestionsApi() = default;

    // GET "/suggestions" with "products" (the ids joined by ",", only when there are any) and
    // "client" (only with one). Every failure, an answer that is not a map included, throws.
    [[nodiscard]] virtual QCoro::Task<Suggestions> ask(std::optional<qint64> clientId, QList<qint64> productIds);

    // An answer body; throws FormatException when it is not a readable map.
    static Suggestions fromAnswer(const ApiResponse& answer);
    static Suggestions fromAnswer(const QByteArray& body) { return fromAnswer(ApiResponse{200, body, {}}); }

private:
    ApiClient& _client;
};

}  // namespace quenla
