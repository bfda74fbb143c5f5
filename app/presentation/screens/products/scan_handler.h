#pragma once

#include "core/network/api_client.h"
#include "presentation/providers/client_provider.h"
#include "presentation/providers/product_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/products/product_add_flow.h"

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
class CustomerLookups {
public:
    explicit CustomerLookups(ApiClient& client) : _client(client) {}
    virtual ~CustomerLookups() = default;

    // The first customer whose "karta" is the code; none when nobody carries it. Errors of the
    // client pass on.
    [[nodiscard]] virtual QCoro::Task<std::optional<ClientModel>> customerByCard(QString code);
    // The customer of a QR code; an error status reaches the caller as the client's `ApiError`.
    [[nodiscard]] virtual QCoro::Task<ClientModel> customerByQr(QString code);

    // The customers of a search answer: a list, or the "data" or "clients" list of a map.
    static QJsonArray listOf(const QJsonValue& body);

private:
    ApiClient& _client;
};

// What a scanned or submitted code does: adds the product, attaches the customer of a guest card
// or QR code to the open ticket, or says that nothing matched. Every outcome is one message.
class ScanHandler : public std::enable_shared_from_this<ScanHandler> {
public:
    using Substitutions = QHash<QString, QString>;
    struct Sources {
        ProductNotifier* catalogue = nullptr;
        TicketNotifier* tickets = nullptr;
        ClientHolder* clients = nullptr;
        CustomerLookups* lookups = nullptr;
        std::shared_ptr<CustomerLookups> ownsLookups;  // when the handler owns them
        std::shared_ptr<ProductAddFlow> addFlow;
        // Attaches the customer to the ticket; false when that failed (the store's error says why).
        std::function<QCoro::Task<bool>(QString ticketUuid, qint64 clientId)> changeClient;
        // Shows one message (a message key and its parameters).
        std::function<void(const QString& key, const Substitutions& params)> tell;
        // The control that took the code: nothing is shown once it is gone.
        QPointer<QObject> host;
        bool needsHost = false;
    };

    explicit ScanHandler(Sources sources) : _s(std::move(sources)) {}

    [[nodiscard]] QCoro::Task<void> handleScan(QString code);
    // The search field's action: a known code clears the search (`clearSearch`) and is handled;
    // an unknown one changes nothing. True when the text was a known code.
    [[nodiscard]] QCoro::Task<bool> _searchOrScan(QString text, std::function<void()> clearSearch);

    // "name surname", trimmed.
    static QString _fullName(const ClientModel& client);

private:
    using Lookup = std::function<QCoro::Task<std::optional<ClientModel>>()>;
    using Refusal = std::function<QString(const ApiError&)>;
    QCoro::Task<void> _attachCustomer(Lookup lookup, QString successKey, QString notFoundKey,
                                      Substitutions notFoundParams, Refusal refusal);
    bool mounted() const { return !_s.needsHost || !_s.host.isNull(); }
    void tell(const QString& key, const Substitutions& params = {}) const;

    Sources _s;
};

// The handler over `appContainer()`, for the control `host`; messages go to the toast for 3 s.
std::shared_ptr<ScanHandler> makeScanHandler(state::ProviderContainer& container, QQuickItem* host,
                                             std::shared_ptr<ProductAddFlow> addFlow);

}  // namespace quenla
