/*
 * Turns a scanned or typed code into one action at the till. The code is first sorted by kind
 * against the whole catalogue: a product goes to the add flow, while a guest card and a customer
 * QR code share one routine that differs only in the lookup and the message keys handed to it.
 * That routine checks the ticket, looks the customer up, selects them locally, asks the store to
 * attach them and takes the selection back on refusal. The handler must be owned by a shared_ptr,
 * because its coroutines hold themselves alive through shared_from_this().
 */
#include "presentation/screens/products/obrobka_skanu.h"

#include "core/errors/exceptions.h"
#include "core/di/service_locator.h"
#include "core/localization/localization.h"
#include "core/utils/logger.h"
#include "domain/catalogue/rozibranyj_kod.h"
#include "presentation/providers/akcii_provider.h"
#include "presentation/providers/app_container.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>

namespace quenla {

namespace {

const Logger kLog(QStringLiteral("ObrobkaSkanu"));

bool closedStatus(TicketStatus status) {
    return status == TicketStatus::COMPLETED || status == TicketStatus::PAID || status == TicketStatus::CANCELED;
}

// A JSON value written as text: numbers without a fraction as integers.
QString asText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The round trip through qint64 finds whole numbers. Without it 4820001234567 would be
        // written with six significant digits, as 4.82e+12, and would not equal the scanned text;
        // 12.5 fails the test and stays "12.5".
        if (d == static_cast<double>(static_cast<qint64>(d))) return QString::number(static_cast<qint64>(d));
        return QString::number(d);
    }
    return {};
}

}  // namespace

// "data" wins over "clients" when both are lists. Any other shape gives an empty list, so the
// caller finds nobody instead of failing.
QJsonArray KlientyZaKodom::spysok(const QJsonValue& body) {
    if (body.isArray()) return body.toArray();
    if (!body.isObject()) return {};
    const QJsonObject map = body.toObject();
    if (map.value(QStringLiteral("data")).isArray()) return map.value(QStringLiteral("data")).toArray();
    if (map.value(QStringLiteral("clients")).isArray()) return map.value(QStringLiteral("clients")).toArray();
    return {};
}

// The search answer is only a list of candidates: a record counts when its "karta" equals the code
// in full, so for "123" a record with "1234" is passed over.
QCoro::Task<std::optional<ClientModel>> KlientyZaKodom::gistZaKartoyu(QString code) {
    // Encoded whole: "+", "&", "=", "#" and "%" belong to the code.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("search"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
    const QString path = QStringLiteral("/clients");
    auto request = _client.get(path, query);
    const ApiResponse answer = co_await std::move(request);
    for (const QJsonValue& element : spysok(answer.json())) {
        if (!element.isObject()) continue;
        // The field may arrive as a string or as a number; asText brings both to the text form of
        // the code.
        if (asText(element.toObject().value(QStringLiteral("karta"))) != code) continue;
        try {
            co_return ClientModel::fromJson(element.toObject());
        } catch (const FormatException& error) {
            // An unreadable record is skipped like any other of a list.
            kLog.warning(QStringLiteral("Skipped an unreadable customer - ") + error.message());
        }
    }
    co_return std::nullopt;
}

QCoro::Task<ClientModel> KlientyZaKodom::gistZaQrPokupatelya(QString code) {
    const QJsonObject body{{QStringLiteral("kod"), code}};
    const QString path = QStringLiteral("/clients/customer-qr");
    auto request = _client.post(path, body);
    const ApiResponse answer = co_await std::move(request);
    const QJsonValue json = answer.json();
    // There is no empty result here, unlike in the card search: a body that is not a map is an
    // error.
    if (!json.isObject()) throw FormatException(QStringLiteral("The customer of a QR code is not a map"));
    co_return ClientModel::fromJson(json.toObject());
}

QString ObrobkaSkanu::_imya(const ClientModel& client) {
    return (client.name + QLatin1Char(' ') + client.surname.value_or(QString())).trimmed();
}

// The messages of this class pass through here, so one check silences them after the host is gone.
void ObrobkaSkanu::skazaty(const QString& key, const Pidstanovky& params) const {
    if (mounted() && _s.skazaty) _s.skazaty(key, params);
}

QCoro::Task<void> ObrobkaSkanu::obrobytySkan(QString code) {
    // Keeps the handler alive while it is suspended, even if the caller drops its own pointer.
    auto self = shared_from_this();
    const RozibranyjKod kod = rozibratyKod(code, _s.catalogue->state().allProducts);
    switch (kod.vyd) {
        case VydKodu::tovar: {
            if (!kod.tovar->isAvailable) {
                skazaty(QStringLiteral("skaner.tovarNedostupnyj"), {{QStringLiteral("nazva"), kod.tovar->name}});
                co_return;
            }
            auto adding = _s.addFlow->dobavytyTovarYakPlytka(*kod.tovar);
            co_await std::move(adding);
            co_return;
        }
        case VydKodu::kartaGostya: {
            KlientyZaKodom* lookups = _s.lookups;
            const QString cleaned = kod.kod;
            // Only prepared here: _pryvyazatyGostya runs it after the ticket check, so no request
            // is sent without an open ticket.
            Lookup lookup = [lookups, cleaned]() { return lookups->gistZaKartoyu(cleaned); };
            auto attaching = _pryvyazatyGostya(std::move(lookup), QStringLiteral("skaner.gistDodano"),
                                               QStringLiteral("skaner.kartuNeZnajdeno"),
                                               Pidstanovky{{QStringLiteral("kod"), cleaned}}, Vidmova{});
            co_await std::move(attaching);
            co_return;
        }
        case VydKodu::pokupatelQuenla: {
            KlientyZaKodom* lookups = _s.lookups;
            const QString cleaned = kod.kod;
            // The captures of a coroutine lambda live in the lambda object, not in the coroutine's
            // frame, so it must outlive the await. It does, as the lookup parameter held by
            // _pryvyazatyGostya. The result always holds a customer; an unknown code arrives as an
            // ApiError instead.
            Lookup lookup = [lookups, cleaned]() -> QCoro::Task<std::optional<ClientModel>> {
                auto request = lookups->gistZaQrPokupatelya(cleaned);
                ClientModel client = co_await std::move(request);
                co_return client;
            };
            // Asked only when the server answered: 410 gets its own message, any other status the
            // "qrNeZnajdeno" one.
            Vidmova vidmova = [](const ApiError& error) {
                return error.status() == 410 ? QStringLiteral("skaner.qrZastariv") : QStringLiteral("skaner.qrNeZnajdeno");
            };
            auto attaching = _pryvyazatyGostya(std::move(lookup), QStringLiteral("skaner.pokupcyaDodano"),
                                               QStringLiteral("skaner.qrNeZnajdeno"), Pidstanovky{},
                                               std::move(vidmova));
            co_await std::move(attaching);
            co_return;
        }
        case VydKodu::nevidomyj:
            // An empty code is dropped without a message.
            if (!kod.kod.isEmpty()) skazaty(QStringLiteral("skaner.kodNeZnajdeno"), {{QStringLiteral("kod"), kod.kod}});
            co_return;
    }
}

// The text is sorted here only to decide, and obrobytySkan sorts it again to act. True means the
// kind was known, not that the action succeeded: an unavailable product also gives true.
QCoro::Task<bool> ObrobkaSkanu::_poshukAboSkan(QString text, std::function<void()> clearSearch) {
    auto self = shared_from_this();
    const RozibranyjKod kod = rozibratyKod(text, _s.catalogue->state().allProducts);
    // Leaves before obrobytySkan, which would show a "not found" message for an ordinary search
    // text.
    if (kod.vyd == VydKodu::nevidomyj) co_return false;
    if (clearSearch) clearSearch();
    auto handling = obrobytySkan(text);
    co_await std::move(handling);
    co_return true;
}

QCoro::Task<void> ObrobkaSkanu::_pryvyazatyGostya(Lookup lookup, QString successKey, QString notFoundKey,
                                                  Pidstanovky notFoundParams, Vidmova vidmova) {
    auto self = shared_from_this();
    // A copy taken before the first wait: the customer goes to the ticket that was current at the
    // scan, even if another one is opened during the lookup.
    const std::optional<TicketModel> ticket = _s.tickets->state().currentTicket;
    if (!ticket || closedStatus(ticket->status)) {
        skazaty(QStringLiteral("skaner.spershuChek"));
        co_return;
    }
    // Three outcomes are told apart below: failure set, both empty (nobody found), or client set.
    std::optional<ClientModel> client;
    std::optional<QString> failure;
    try {
        auto looking = lookup();
        client = co_await std::move(looking);
    } catch (const ApiError& error) {
        kLog.warning(QStringLiteral("Customer lookup failed: %1").arg(error.message()));
        // Without a response, or without a mapper as for guest cards, the error is shown as a
        // connection problem.
        failure = (!vidmova || !error.response()) ? QStringLiteral("skaner.nemaZvyazku") : vidmova(error);
    } catch (const std::exception& error) {
        kLog.warning(QStringLiteral("Customer lookup failed: %1").arg(QString::fromUtf8(error.what())));
        failure = QStringLiteral("skaner.nemaZvyazku");
    }
    // With the host gone the customer is not attached at all; this is more than muting the
    // message.
    if (!mounted()) co_return;
    if (failure) {
        skazaty(*failure);
        co_return;
    }
    if (!client) {
        skazaty(notFoundKey, notFoundParams);
        co_return;
    }
    // Selected before the server has answered, under the ticket's uuid; a false result below
    // clears it again.
    _s.clients->selectClient(*client, ticket->uuid);
    auto changing = _s.changeClient(ticket->uuid, client->id);
    const bool attached = co_await std::move(changing);
    if (attached) {
        skazaty(successKey, {{QStringLiteral("imya"), _imya(*client)}});
        co_return;
    }
    // Comes before the mounted() check, so the selection is taken back even when the screen has
    // closed during the request.
    _s.clients->clearSelectedClient(ticket->uuid);
    const std::optional<QString> error = _s.tickets->state().error;
    if (!mounted()) co_return;
    if (error) {
        // The store's own text, shown as it is.
        skazaty(QString(), {{QStringLiteral("text"), *error}});
    } else {
        skazaty(QStringLiteral("skaner.nemaZvyazku"));
    }
}

std::shared_ptr<ObrobkaSkanu> makeObrobkaSkanu(state::ProviderContainer& container, QQuickItem* host,
                                               std::shared_ptr<ProductAddFlow> addFlow) {
    ObrobkaSkanu::Sources s;
    // The shared_ptr owns the lookups and `lookups` is the plain pointer the handler uses. The
    // notifiers below are borrowed from the container, which has to outlive the handler.
    s.ownsLookups = std::make_shared<KlientyZaKodom>(container.read(akciiApiClientProvider));
    s.catalogue = &container.read(productProvider);
    s.tickets = &container.read(ticketProvider);
    s.clients = &container.read(clientProvider);
    s.lookups = s.ownsLookups.get();
    s.addFlow = std::move(addFlow);
    // The lambda captures this pointer rather than `s`, which is moved away at the end.
    TicketNotifier* tickets = s.tickets;
    // The store shows the customer at once and puts the ticket back when the server refuses.
    s.changeClient = [tickets](QString ticketUuid, qint64 clientId) -> QCoro::Task<bool> {
        QCoro::Task<bool> changing = tickets->changeClient(std::move(ticketUuid), clientId);
        const bool changed = co_await std::move(changing);
        co_return changed;
    };
    s.skazaty = [](const QString& key, const ObrobkaSkanu::Pidstanovky& params) {
        // An empty key marks a ready text under "text", as _pryvyazatyGostya sends for a store
        // error; it is shown untranslated.
        const QString text = key.isEmpty() ? params.value(QStringLiteral("text")) : translate(key, params);
        ToastNotification::show(text, ToastType::info, {}, 3000);
    };
    s.host = host;
    // Makes a null host count as gone, whether it was null from the start or destroyed later. With
    // the default false, mounted() is always true.
    s.needsHost = true;
    return std::make_shared<ObrobkaSkanu>(std::move(s));
}

}  // namespace quenla
