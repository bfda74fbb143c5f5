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
// the catalogue's own name and not `raz`.
struct TovarPodskazki {
    qint64 id = 0;
    QString title;
    // How many times the client took it; 0 when not given.
    qint64 raz = 0;

    bool operator==(const TovarPodskazki&) const = default;
    // "id" a number (required, fractions cut), "title" text (anything else: empty), "raz" a
    // number (fractions cut; anything else: 0). A missing or non-numeric "id" throws
    // FormatException.
    static TovarPodskazki fromJson(const QJsonObject& json);
};

// The back office's suggestions for a ticket: what goes with its products, and the client's
// regular products (none at all without a client the back office knows).
struct Podskazki {
    QList<TovarPodskazki> vmeste;
    std::optional<QList<TovarPodskazki>> postoyannyj;

    bool operator==(const Podskazki&) const = default;
    // "vmeste" an optional list of suggestions, "postoyannyj" an optional map whose "tovary" is
    // an optional list. A list or map of another kind, or an item that is not a map, throws
    // FormatException.
    static Podskazki fromJson(const QJsonObject& json);
};

// Product suggestions, through the shared REST client.
class PodskazkiApi {
public:
    explicit PodskazkiApi(ApiClient& client) : _client(client) {}
    virtual ~PodskazkiApi() = default;

    // GET "/suggestions" with "products" (the ids joined by ",", only when there are any) and
    // "client" (only with one). Every failure, an answer that is not a map included, throws.
    [[nodiscard]] virtual QCoro::Task<Podskazki> sprosit(std::optional<qint64> klient, QList<qint64> tovary);

    // An answer body; throws FormatException when it is not a readable map.
    static Podskazki izOtveta(const QByteArray& body);

private:
    ApiClient& _client;
};

}  // namespace quenla
