#pragma once

#include "core/network/api_client.h"
#include "presentation/providers/client_provider.h"
#include "presentation/providers/product_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/screens/products/product_add_flow.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// The customer lookups of a scanned code, through the shared REST client.
class KlientyZaKodom {
public:
    explicit KlientyZaKodom(ApiClient& client) : _client(client) {}
    virtual ~KlientyZaKodom() = default;

    // The first customer whose "karta" is the code; none when nobody carries it. Errors of the
    // client pass on.
    [[nodiscard]] virtual QCoro::Task<std::optional<ClientModel>> gistZaKartoyu(QString code);
    // The customer of a QR code; an error status reaches the caller as the client's `ApiError`.
    [[nodiscard]] virtual QCoro::Task<ClientModel> gistZaQrPokupatelya(QString code);

    // The customers of a search answer: a list, or the "data" or "clients" list of a map.
    static QJsonArray spysok(const QJsonValue& body);

private:
    ApiClient& _client;
};

// What a scanned or submitted code does: adds the product, attaches the customer of a guest card
// or QR code to the open ticket, or says that nothing matched. Every outcome is one message.
class ObrobkaSkanu : public std::enable_shared_from_this<ObrobkaSkanu> {
public:
    using Pidstanovky = QHash<QString, QString>;
    struct Sources {
        ProductNotifier* catalogue = nullptr;
        TicketNotifier* tickets = nullptr;
        ClientHolder* clients = nullptr;
        KlientyZaKodom* lookups = nullptr;
        std::shared_ptr<KlientyZaKodom> ownsLookups;  // when the handler owns them
        std::shared_ptr<ProductAddFlow> addFlow;
        // Attaches the customer to the ticket; false when that failed (the store's error says why).
        std::function<QCoro::Task<bool>(QString ticketUuid, qint64 clientId)> changeClient;
        // Shows one message (a message key and its parameters).
        std::function<void(const QString& key, const Pidstanovky& params)> skazaty;
        // The control that took the code: nothing is shown once it is gone.
        QPointer<QObject> host;
        bool needsHost = false;
    };

    explicit ObrobkaSkanu(Sources sources) : _s(std::move(sources)) {}

    [[nodiscard]] QCoro::Task<void> obrobytySkan(QString code);
    // The search field's action: a known code clears the search (`clearSearch`) and is handled;
    // an unknown one changes nothing. True when the text was a known code.
    [[nodiscard]] QCoro::Task<bool> _poshukAboSkan(QString text, std::function<void()> clearSearch);

    // "name surname", trimmed.
    static QString _imya(const ClientModel& client);

private:
    using Lookup = std::function<QCoro::Task<std::optional<ClientModel>>()>;
    using Vidmova = std::function<QString(const ApiError&)>;
    QCoro::Task<void> _pryvyazatyGostya(Lookup lookup, QString successKey, QString notFoundKey,
                                        Pidstanovky notFoundParams, Vidmova vidmova);
    bool mounted() const { return !_s.needsHost || !_s.host.isNull(); }
    void skazaty(const QString& key, const Pidstanovky& params = {}) const;

    Sources _s;
};

// The handler over `appContainer()`, for the control `host`; messages go to the toast for 3 s.
std::shared_ptr<ObrobkaSkanu> makeObrobkaSkanu(state::ProviderContainer& container, QQuickItem* host,
                                               std::shared_ptr<ProductAddFlow> addFlow);

}  // namespace quenla
