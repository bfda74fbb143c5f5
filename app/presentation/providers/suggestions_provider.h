#pragma once

#include "data/datasources/remote/suggestions_api.h"
#include "data/models/product_model.h"
#include "state/keyed_family.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <tuple>
#include <utility>

namespace quenla {

// What the suggestions of a ticket are asked for: the selected client's id, and the distinct
// product ids of its lines in ascending order joined by "," (empty without lines).
struct SuggestionsKey {
    std::optional<qint64> clientId;
    QString productIds;

    bool operator==(const SuggestionsKey&) const = default;
    bool operator<(const SuggestionsKey& other) const {
        return std::tie(clientId, productIds) < std::tie(other.clientId, other.productIds);
    }
    // Neither lines nor client: nothing to ask.
    bool isEmpty() const { return !clientId && productIds.isEmpty(); }
};

SuggestionsKey suggestionsKey(const QList<qint64>& productIds, std::optional<qint64> clientId);

using TicketSuggestions = state::KeyedFamily<SuggestionsKey, Suggestions>;

// The suggestions client on the service locator's REST client; tests override it.
extern const state::Provider<SuggestionsApi> suggestionsApiProvider;

// Asks for the key's suggestions and hands on the answer; any failure hands on the empty
// answer, unreported. An empty key answers at once without a request.
QCoro::Task<void> loadSuggestions(SuggestionsApi& api, SuggestionsKey key, TicketSuggestions::Completer done);

// The suggestions per key: asked when first watched, dropped when nothing watches the key.
extern const state::Provider<TicketSuggestions> suggestionsProvider;

// One suggestion the bar can offer: the catalogue product and how many times it was taken.
struct MenuSuggestion {
    ProductModel product;
    qint64 times = 0;
    bool operator==(const MenuSuggestion&) const = default;
};

// The suggestions in the order given, each as its catalogue product; suggestions without a
// product of that id, and products closed for the cashier, are left out.
QList<MenuSuggestion> inMenu(const QList<SuggestedProduct>& suggestions, const QList<ProductModel>& catalogue,
                             const QSet<QString>& closed);

}  // namespace quenla
