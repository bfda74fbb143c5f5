/*
 * Turns a scanned or submitted code into an action: a product goes to the add flow, while a guest
 * card or QR code leads to a customer lookup over REST and then to the current ticket.
 * `handleScan` sorts the code with `parseCode` and passes both customer kinds to
 * `_attachCustomer`, which takes the lookup as a function so that the two share one set of checks,
 * messages and rollback. The handler's coroutines hold a shared pointer to it, so it must be owned
 * by a `shared_ptr`. Ticket, catalogue and customer state stay in the notifiers that
 * `makeScanHandler` takes from the container.
 */
#include "presentation/screens/products/scan_handler.h"

#include "core/errors/exceptions.h"
#include "core/di/service_locator.h"
#include "core/localization/localization.h"
#include "core/utils/logger.h"
#include "data/models/json_fields.h"
#include "domain/catalogue/parsed_code.h"
#include "presentation/providers/promotions_provider.h"
#include "presentation/providers/app_container.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>

namespace quenla {

namespace {

const Logger kScanHandlerLog(QStringLiteral("ObrobkaSkanu"));

// A JSON value written as text: numbers without a fraction as integers.
QString asText(const QJsonValue& value) {
    if (value.isString()) return json::text(value, {});
    if (value.isDouble()) {
        const double d = value.toDouble();
        // 4711.0 equals its integer cast and becomes "4711"; 12.5 does not and stays "12.5".
        if (d == static_cast<double>(static_cast<qint64>(d))) return QString::number(static_cast<qint64>(d));
        return QString::number(d);
    }
    // Null, missing, boolean and nested values all end up as empty text.
    return {};
}

}  // namespace

QJsonArray CustomerLookups::listOf(const QJsonValue& body) {
    if (body.isArray()) return body.toArray();
    if (!body.isObject()) return {};
    const QJsonObject map = body.toObject();
    // "data" wins when both lists are present; a "data" that is no array falls through to
    // "clients".
    if (map.value(QStringLiteral("data")).isArray()) return map.value(QStringLiteral("data")).toArray();
    if (map.value(QStringLiteral("clients")).isArray()) return map.value(QStringLiteral("clients")).toArray();
    return {};
}

QCoro::Task<std::optional<ClientModel>> CustomerLookups::customerByCard(QString code) {
    // Encoded whole: "+", "&", "=", "#" and "%" belong to the code.
    QUrlQuery query;
    // "A+1&2" goes out as "A%2B1%262"; unencoded, the "&" would end the value early.
    query.addQueryItem(QStringLiteral("search"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
    const QString path = QStringLiteral("/clients");
    auto request = _client.get(path, query);
    const ApiResponse answer = co_await std::move(request);
    for (const QJsonValue& element : listOf(answer.json())) {
        if (!element.isObject()) continue;
        // The answer may hold customers that match the search in some other way, so the card is
        // compared exactly. Going through `asText` lets a card stored as the number 4711 match the
        // scanned "4711".
        if (asText(element.toObject().value(QStringLiteral("karta"))) != code) continue;
        // The try sits inside the loop, so a later record with the same card can still be returned
        // after an unreadable one.
        try {
            co_return ClientModel::fromJson(element.toObject());
        } catch (const FormatException& error) {
            // An unreadable record is skipped like any other of a list.
            kScanHandlerLog.warning(QStringLiteral("Skipped an unreadable customer - ") + error.message());
        }
    }
    co_return std::nullopt;
}

QCoro::Task<ClientModel> CustomerLookups::customerByQr(QString code) {
    const QJsonObject body{{QStringLiteral("kod"), code}};
    const QString path = QStringLiteral("/clients/customer-qr");
    auto request = _client.post(path, body);
    const ApiResponse answer = co_await std::move(request);
    const QJsonValue json = answer.json();
    // There is no "nobody found" result here: a body that is not an object throws instead of
    // yielding an empty customer.
    if (!json.isObject()) throw FormatException(QStringLiteral("The customer of a QR code is not a map"));
    co_return ClientModel::fromJson(json.toObject());
}

QString ScanHandler::_fullName(const ClientModel& client) {
    // Without a surname the joined text is "Anna " and trimming leaves "Anna".
    return (client.name + QLatin1Char(' ') + client.surname.value_or(QString())).trimmed();
}

void ScanHandler::tell(const QString& key, const Substitutions& params) const {
    if (mounted() && _s.tell) _s.tell(key, params);
}

QCoro::Task<void> ScanHandler::handleScan(QString code) {
    // Keeps the handler, and with it `_s`, alive across the awaits below even if its owner lets go
    // meanwhile.
    auto self = shared_from_this();
    const ParsedCode parsed = parseCode(code, _s.catalogue->state().allProducts);
    switch (parsed.kind) {
        case CodeKind::product: {
            if (!parsed.product->isAvailable) {
                tell(QStringLiteral("skaner.tovarNedostupnyj"), {{QStringLiteral("nazva"), parsed.product->name}});
                co_return;
            }
            auto adding = _s.addFlow->addProductAsTile(*parsed.product);
            co_await std::move(adding);
            co_return;
        }
        case CodeKind::guestCard: {
            CustomerLookups* lookups = _s.lookups;
            const QString cleaned = parsed.code;
            // The pointer is captured raw; it stays valid because `self` holds `_s`, and
            // `_s.ownsLookups` holds the object when the handler owns it.
            Lookup lookup = [lookups, cleaned]() { return lookups->customerByCard(cleaned); };
            // With an empty refusal, any `ApiError` of the card lookup is reported as a missing
            // connection.
            auto attaching = _attachCustomer(std::move(lookup), QStringLiteral("skaner.gistDodano"),
                                             QStringLiteral("skaner.kartuNeZnajdeno"),
                                             Substitutions{{QStringLiteral("kod"), cleaned}}, Refusal{});
            co_await std::move(attaching);
            co_return;
        }
        case CodeKind::appCustomer: {
            CustomerLookups* lookups = _s.lookups;
            const QString cleaned = parsed.code;
            // The captures of a coroutine lambda live in the closure, not in the coroutine's
            // frame. `_attachCustomer` keeps the closure as its own parameter until the lookup has
            // finished.
            Lookup lookup = [lookups, cleaned]() -> QCoro::Task<std::optional<ClientModel>> {
                auto request = lookups->customerByQr(cleaned);
                ClientModel client = co_await std::move(request);
                co_return client;
            };
            Refusal refusal = [](const ApiError& error) {
                // Asked only when the server did respond: 410 gives the "qrZastariv" message,
                // while 404 or 500 gives "qrNeZnajdeno".
                return error.status() == 410 ? QStringLiteral("skaner.qrZastariv") : QStringLiteral("skaner.qrNeZnajdeno");
            };
            auto attaching = _attachCustomer(std::move(lookup), QStringLiteral("skaner.pokupcyaDodano"),
                                             QStringLiteral("skaner.qrNeZnajdeno"), Substitutions{},
                                             std::move(refusal));
            co_await std::move(attaching);
            co_return;
        }
        case CodeKind::unknown:
            // A code that is empty after parsing ends without a message.
            if (!parsed.code.isEmpty()) tell(QStringLiteral("skaner.kodNeZnajdeno"), {{QStringLiteral("kod"), parsed.code}});
            co_return;
    }
}

QCoro::Task<bool> ScanHandler::_searchOrScan(QString text, std::function<void()> clearSearch) {
    auto self = shared_from_this();
    const ParsedCode parsed = parseCode(text, _s.catalogue->state().allProducts);
    // Returns before `clearSearch`, so the typed text stays in place as an ordinary search.
    if (parsed.kind == CodeKind::unknown) co_return false;
    if (clearSearch) clearSearch();
    auto handling = handleScan(text);
    co_await std::move(handling);
    // True says that the code was recognised, not that it worked: an unavailable product or a
    // failed lookup also ends here.
    co_return true;
}

QCoro::Task<void> ScanHandler::_attachCustomer(Lookup lookup, QString successKey, QString notFoundKey,
                                               Substitutions notFoundParams, Refusal refusal) {
    auto self = shared_from_this();
    // A copy taken before the lookup: the customer goes to the ticket that was current at the
    // scan, even if another becomes current while the request runs.
    const std::optional<TicketModel> ticket = _s.tickets->state().currentTicket;
    if (!ticket || isFinal(ticket->status)) {
        tell(QStringLiteral("skaner.spershuChek"));
        co_return;
    }
    std::optional<ClientModel> client;
    std::optional<QString> failure;
    try {
        auto looking = lookup();
        client = co_await std::move(looking);
    } catch (const ApiError& error) {
        kScanHandlerLog.warning(QStringLiteral("Customer lookup failed: %1").arg(error.message()));
        // No response at all means no connection, whatever the refusal would say; a QR lookup
        // answered with 410 reaches `refusal`.
        failure = (!refusal || !error.response()) ? QStringLiteral("skaner.nemaZvyazku") : refusal(error);
    } catch (const std::exception& error) {
        kScanHandlerLog.warning(QStringLiteral("Customer lookup failed: %1").arg(QString::fromUtf8(error.what())));
        failure = QStringLiteral("skaner.nemaZvyazku");
    }
    // `tell` already keeps quiet once the host is gone; this return also stops the ticket from
    // being changed after that.
    if (!mounted()) co_return;
    if (failure) {
        tell(*failure);
        co_return;
    }
    if (!client) {
        tell(notFoundKey, notFoundParams);
        co_return;
    }
    // Money taken for the ticket holds against a customer whose discount would take it below.
    if (const std::optional<QString> refused = _s.tickets->clientRefusal(ticket->uuid, *client)) {
        // An empty key marks ready-made text, which the `tell` of `makeScanHandler` shows without
        // translating.
        tell(QString(), {{QStringLiteral("text"), *refused}});
        co_return;
    }
    // Selected before the ticket change is awaited, so a failed change has to be undone below.
    _s.clients->selectClient(*client, ticket->uuid);
    auto changing = _s.changeClient(ticket->uuid, client->id);
    const bool attached = co_await std::move(changing);
    if (attached) {
        tell(successKey, {{QStringLiteral("imya"), _fullName(*client)}});
        co_return;
    }
    // Runs before the `mounted` check, so the selection is cleared even when the host has gone
    // during the request.
    _s.clients->clearSelectedClient(ticket->uuid);
    const std::optional<QString> error = _s.tickets->state().error;
    if (!mounted()) co_return;
    if (error) {
        // The store's own text, shown as it is.
        tell(QString(), {{QStringLiteral("text"), *error}});
    } else {
        tell(QStringLiteral("skaner.nemaZvyazku"));
    }
}

std::shared_ptr<ScanHandler> makeScanHandler(state::ProviderContainer& container, QQuickItem* host,
                                             std::shared_ptr<ProductAddFlow> addFlow) {
    ScanHandler::Sources s;
    s.ownsLookups = std::make_shared<CustomerLookups>(container.read(promotionsApiClientProvider));
    s.catalogue = &container.read(productProvider);
    s.tickets = &container.read(ticketProvider);
    s.clients = &container.read(clientProvider);
    // A plain alias of the object owned by `ownsLookups`; both move into the handler together.
    s.lookups = s.ownsLookups.get();
    s.addFlow = std::move(addFlow);
    // The lambda captures this pointer and not `s`, which is moved from at the end of the
    // function.
    TicketNotifier* tickets = s.tickets;
    // The store shows the customer at once and puts the ticket back when the server refuses.
    s.changeClient = [tickets](QString ticketUuid, qint64 clientId) -> QCoro::Task<bool> {
        QCoro::Task<bool> changing = tickets->changeClient(std::move(ticketUuid), clientId);
        const bool changed = co_await std::move(changing);
        co_return changed;
    };
    s.tell = [](const QString& key, const ScanHandler::Substitutions& params) {
        const QString text = key.isEmpty() ? params.value(QStringLiteral("text")) : translate(key, params);
        ToastNotification::show(text, ToastType::info, {}, 3000);
    };
    s.host = host;
    // Makes the host mandatory: with a null or destroyed `host`, `mounted` is false, so messages
    // are dropped and a customer that was looked up is not attached.
    s.needsHost = true;
    return std::make_shared<ScanHandler>(std::move(s));
}

}  // namespace quenla
