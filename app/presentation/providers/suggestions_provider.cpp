/*
 * Fetches product suggestions for a set of products and an optional client, then matches them to
 * the catalogue. The TicketSuggestions holder gets a loader that starts loadSuggestions as a
 * detached task; this turns the key back into ids, asks the API and resolves the completer. inMenu
 * reduces an answer to the products that can be shown.
 */
#include "presentation/providers/suggestions_provider.h"

#include "core/di/service_locator.h"
#include "core/utils/detached_task.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace quenla {

// The same products give the same key in whatever order or number they come: 7, 3, 7 becomes
// "3,7". The sort must come first, since std::unique drops only neighbouring duplicates.
SuggestionsKey suggestionsKey(const QList<qint64>& productIds, std::optional<qint64> clientId) {
    QList<qint64> ids = productIds;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    QStringList texts;
    texts.reserve(ids.size());
    for (const qint64 id : ids) texts << QString::number(id);
    return {clientId, texts.join(u',')};
}

const state::Provider<SuggestionsApi> suggestionsApiProvider{
    QStringLiteral("suggestionsApiProvider"), [](state::ProviderContainer&) {
        // The locator owns the client for the whole process.
        return std::make_shared<SuggestionsApi>(serviceLocator().get<ApiClient>());
    }};

// The key is taken by value because the detached coroutine can outlast the caller's reference; the
// API is only referenced and must outlive the task.
QCoro::Task<void> loadSuggestions(SuggestionsApi& api, SuggestionsKey key, TicketSuggestions::Completer done) {
    if (key.isEmpty()) {
        done.resolve({});
        co_return;
    }
    QList<qint64> productIds;
    // Splitting an empty text yields one empty part, which would be read as product id 0.
    if (!key.productIds.isEmpty())
        for (const QString& id : key.productIds.split(u',')) productIds << id.toLongLong();
    Suggestions answer;
    try {
        answer = co_await api.ask(key.clientId, std::move(productIds));
    } catch (...) {
        // The bar simply stays away: nothing to tell the cashier.
        answer = {};
    }
    // Also reached after a failed request, with an empty answer, so the completer is not left
    // unresolved.
    done.resolve(std::move(answer));
}

const state::Provider<TicketSuggestions> suggestionsProvider{
    QStringLiteral("suggestionsProvider"), [](state::ProviderContainer& container) {
        SuggestionsApi& api = container.read(suggestionsApiProvider);
        return std::make_shared<TicketSuggestions>([&api](const SuggestionsKey& key, TicketSuggestions::Completer done) {
            startDetached(loadSuggestions(api, key, std::move(done)), QStringLiteral("Suggestions: loading"));
        });
    }};

QList<MenuSuggestion> inMenu(const QList<SuggestedProduct>& suggestions, const QList<ProductModel>& catalogue,
                          const QSet<QString>& closed) {
    // Holds pointers into the catalogue, which spares copying products while indexing. If an id
    // occurs twice, the later product wins.
    QHash<QString, const ProductModel*> poId;
    poId.reserve(catalogue.size());
    for (const ProductModel& product : catalogue) poId.insert(product.id, &product);
    QList<MenuSuggestion> menu;
    for (const SuggestedProduct& suggestion : suggestions) {
        const QString id = QString::number(suggestion.id);
        const auto found = poId.constFind(id);
        // The order of the suggestions is kept: for 5, 9, 2 with 9 closed and 2 not in the
        // catalogue, only 5 remains.
        if (found == poId.constEnd() || closed.contains(id)) continue;
        menu.push_back({**found, suggestion.times});
    }
    return menu;
}

}  // namespace quenla
