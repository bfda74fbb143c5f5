#pragma once

#include "data/datasources/remote/podskazki_api.h"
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
struct KlyuchPodskazok {
    std::optional<qint64> gost;
    QString tovary;

    bool operator==(const KlyuchPodskazok&) const = default;
    bool operator<(const KlyuchPodskazok& other) const {
        return std::tie(gost, tovary) < std::tie(other.gost, other.tovary);
    }
    // Neither lines nor client: nothing to ask.
    bool pustoj() const { return !gost && tovary.isEmpty(); }
};

KlyuchPodskazok klyuchPodskazok(const QList<qint64>& tovary, std::optional<qint64> gost);

using PodskazkiCheka = state::KeyedFamily<KlyuchPodskazok, Podskazki>;

// The suggestions client on the service locator's REST client; tests override it.
extern const state::Provider<PodskazkiApi> podskazkiApiProvider;

// Asks for the key's suggestions and hands on the answer; any failure hands on the empty
// answer, unreported. An empty key answers at once without a request.
QCoro::Task<void> zagruzitPodskazki(PodskazkiApi& api, KlyuchPodskazok klyuch, PodskazkiCheka::Completer done);

// The suggestions per key: asked when first watched, dropped when nothing watches the key.
extern const state::Provider<PodskazkiCheka> podskazkiProvider;

// One suggestion the bar can offer: the catalogue product and how many times it was taken.
struct TovarVMenyu {
    ProductModel product;
    qint64 raz = 0;
    bool operator==(const TovarVMenyu&) const = default;
};

// The suggestions in the order given, each as its catalogue product; suggestions without a
// product of that id, and products closed for the cashier, are left out.
QList<TovarVMenyu> vMenyu(const QList<TovarPodskazki>& podskazki, const QList<ProductModel>& katalog,
                          const QSet<QString>& zakrytye);

}  // namespace quenla
