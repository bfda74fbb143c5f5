/*
 * Turns a ticket's products and client into a cache key, loads the suggestions for that key and
 * matches them with the catalogue. podskazkiProvider starts zagruzitPodskazki for a key, and the
 * completer carries the answer back to the family. vMenyu works on an answer already loaded and
 * makes no request.
 */
#include "presentation/providers/podskazki_provider.h"

#include "core/di/service_locator.h"
#include "core/utils/detached_task.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace quenla {

KlyuchPodskazok klyuchPodskazok(const QList<qint64>& tovary, std::optional<qint64> gost) {
    QList<qint64> ids = tovary;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    QStringList texts;
    texts.reserve(ids.size());
    for (const qint64 id : ids) texts << QString::number(id);
    return {gost, texts.join(u',')};
}

const state::Provider<PodskazkiApi> podskazkiApiProvider{
    QStringLiteral("podskazkiApiProvider"), [](state::ProviderContainer&) {
        // The locator owns the client for the whole process.
        return std::make_shared<PodskazkiApi>(serviceLocator().get<ApiClient>());
    }};

QCoro::Task<void> zagruzitPodskazki(PodskazkiApi& api, KlyuchPodskazok klyuch, PodskazkiCheka::Completer done) {
    if (klyuch.pustoj()) {
        done.resolve({});
        co_return;
    }
    QList<qint64> tovary;
    // Splitting an empty string yields one empty part, which toLongLong would turn into product id
    // 0.
    if (!klyuch.tovary.isEmpty())
        for (const QString& id : klyuch.tovary.split(u',')) tovary << id.toLongLong();
    Podskazki answer;
    try {
        answer = co_await api.sprosit(klyuch.gost, std::move(tovary));
    } catch (...) {
        // The bar simply stays away: nothing to tell the cashier.
        answer = {};
    }
    done.resolve(std::move(answer));
}

const state::Provider<PodskazkiCheka> podskazkiProvider{
    QStringLiteral("podskazkiProvider"), [](state::ProviderContainer& container) {
        PodskazkiApi& api = container.read(podskazkiApiProvider);
        return std::make_shared<PodskazkiCheka>([&api](const KlyuchPodskazok& klyuch, PodskazkiCheka::Completer done) {
            // The coroutine takes the key by value, so its frame keeps a copy after this callback
            // returns.
            startDetached(zagruzitPodskazki(api, klyuch, std::move(done)), QStringLiteral("Suggestions: loading"));
        });
    }};

QList<TovarVMenyu> vMenyu(const QList<TovarPodskazki>& podskazki, const QList<ProductModel>& katalog,
                          const QSet<QString>& zakrytye) {
    // Holds pointers into katalog, valid only during this call; the products are copied into
    // menyu.
    QHash<QString, const ProductModel*> poId;
    poId.reserve(katalog.size());
    for (const ProductModel& product : katalog) poId.insert(product.id, &product);
    QList<TovarVMenyu> menyu;
    for (const TovarPodskazki& podskazka : podskazki) {
        const QString id = QString::number(podskazka.id);
        const auto found = poId.constFind(id);
        if (found == poId.constEnd() || zakrytye.contains(id)) continue;
        menyu.push_back({**found, podskazka.raz});
    }
    return menyu;
}

}  // namespace quenla
