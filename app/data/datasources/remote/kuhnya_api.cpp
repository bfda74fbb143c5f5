/*
 * Pairs a kitchen screen, reads its board and changes or dismisses items on it. The board and the
 * two changes go through sKlyuchom, which adds the key and asks a 401 once more. Pairing sends
 * straight on the transport instead, because it is the call that obtains the key. Pairing turns an
 * ApiError into PrivyazkaNeUdalas with a reason, while the keyed calls let an ApiError other than
 * a 401 pass unchanged.
 */
#include "data/datasources/remote/kuhnya_api.h"

#include "core/config/config.h"
#include "core/utils/clock.h"
#include "core/utils/json_readers.h"
#include "data/models/json_fields.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QCoroSignal>

namespace quenla {

namespace {

// Upper case is enough here, because razobratKod upper-cases the text before it looks characters
// up.
const QString kKdsAlfavit = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789");

QString kdsOtkazText(OtkazPrivyazki otkaz) {
    switch (otkaz) {
    case OtkazPrivyazki::nevernyjKod: return QStringLiteral("wrong code");
    case OtkazPrivyazki::mnogoPopytok: return QStringLiteral("too many attempts");
    case OtkazPrivyazki::netSvyazi: return QStringLiteral("no connection");
    }
    return {};
}

QJsonArray kdsIds(const QList<qint64>& ids) {
    QJsonArray out;
    for (qint64 id : ids) out.append(id);
    return out;
}

// Pairing does not pass through sKlyuchom, so the content type set here is the one it is sent
// with; for the keyed calls sKlyuchom sets the same value again.
ApiRequest kdsPost(const QString& path, QJsonObject body) {
    ApiRequest request;
    request.method = "POST";
    request.path = path;
    request.body = QJsonValue(std::move(body));
    request.headers.set("Content-Type", "application/json");
    return request;
}

// The answer as an object: an empty or null body is an empty object.
QJsonObject kdsOtvet(const ApiResponse& response) {
    const QJsonValue json = response.json();
    if (json.isUndefined() || json.isNull()) return {};
    return asJsonMap(json);
}

}  // namespace

PrivyazkaNeUdalas::PrivyazkaNeUdalas(OtkazPrivyazki otkaz)
    : AppException(QStringLiteral("pairing failed: ") + kdsOtkazText(otkaz)), _otkaz(otkaz) {}

std::optional<QString> razobratKod(const QString& text) {
    QString code;
    // Separators are dropped before the length is counted, so " ab2-c3d " becomes "AB2C3D" and
    // passes, while "AB0-C3D" has six characters but fails on the 0.
    for (const QChar c : text.toUpper())
        if (!c.isSpace() && c != u'-') code.append(c);
    if (code.size() != 6) return std::nullopt;
    for (const QChar c : code)
        if (!kKdsAlfavit.contains(c)) return std::nullopt;
    return code;
}

ApiSettings KuhnyaApi::defaultSettings() {
    QString server = QString::fromUtf8(config::kKdsUrl);
    if (server.isEmpty()) server = QString::fromUtf8(config::kBackofficeUrl);
    QUrl base(server);
    QString path = base.path();
    // Drops one trailing slash so that the join does not double it: a path of "/" gives "/pos-api"
    // and "/x/" gives "/x/pos-api".
    if (path.endsWith(u'/')) path.chop(1);
    base.setPath(path + QStringLiteral("/pos-api"));
    return ApiSettings{base, 15000, 15000};
}

KuhnyaApi::KuhnyaApi(KeyGetter keyGetter, ApiSettings settings)
    : _keyGetter(std::move(keyGetter)), _transport(std::make_unique<ApiTransport>(std::move(settings))) {}

KuhnyaApi::~KuhnyaApi() = default;

QCoro::Task<ApiResponse> KuhnyaApi::sKlyuchom(ApiRequest request) {
    request.headers.set("Content-Type", "application/json");
    // A refused call changed nothing at the back office, and each of these calls may be
    // repeated: a lone 401 is asked again once after a pause, only a second one unpairs.
    for (int attempt = 1;; ++attempt) {
        // send() is handed its request by move, so each attempt works on a copy and the original
        // stays whole for the second. The key is set on the copy too, so a key that changed during
        // the pause is picked up.
        ApiRequest sent = request;
        if (_keyGetter) {
            // Without a key, or with an empty one, the call still goes out, just without
            // Authorization.
            if (const std::optional<QString> key = _keyGetter(); key && !key->isEmpty())
                sent.headers.set("Authorization", "Bearer " + key->toUtf8());
        }
        try {
            co_return co_await _transport->send(std::move(sent));
        } catch (const ApiError& error) {
            if (error.status() != 401) throw;
        }
        // The pause stands after the catch block because C++ does not allow co_await inside a
        // handler. A first 401 falls through to the 1000 ms wait, and a 401 on attempt 2 throws
        // here without waiting.
        if (attempt >= 2) throw EkranOtvyazan();
        std::unique_ptr<AppTimer> pause = appClock().createTimer();
        pause->setSingleShot(true);
        pause->start(kRefusalRetryMs);
        co_await qCoro(pause.get(), &AppTimer::timeout);
    }
}

QCoro::Task<DoskaKuhni> KuhnyaApi::doska() {
    ApiRequest request;
    request.path = QStringLiteral("/kds/board");
    const ApiResponse response = co_await sKlyuchom(std::move(request));
    const QJsonObject body = kdsOtvet(response);
    co_return DoskaKuhni::fromJson(body);
}

QCoro::Task<void> KuhnyaApi::smenitStatus(QList<qint64> ids, QString status) {
    ApiRequest request = kdsPost(QStringLiteral("/kds/items/status"),
                                 QJsonObject{{QStringLiteral("ids"), kdsIds(ids)}, {QStringLiteral("status"), status}});
    // The response is dropped; a failure reaches the caller only as an exception.
    co_await sKlyuchom(std::move(request));
}

QCoro::Task<void> KuhnyaApi::ubratOtmeny(QList<qint64> ids) {
    ApiRequest request = kdsPost(QStringLiteral("/kds/items/dismiss"), QJsonObject{{QStringLiteral("ids"), kdsIds(ids)}});
    co_await sKlyuchom(std::move(request));
}

QCoro::Task<RezultatPrivyazki> KuhnyaApi::privyazat(QString kod) {
    ApiRequest request = kdsPost(QStringLiteral("/kds/pair"), QJsonObject{{QStringLiteral("kod"), kod}});
    std::optional<ApiResponse> response;
    try {
        response = co_await _transport->send(std::move(request));
    } catch (const ApiError& error) {
        const std::optional<int> status = error.status();
        // This must come before the 400 to 499 test, which would otherwise report 429 as a wrong
        // code. An error without a status matches neither test and ends as netSvyazi, and so does
        // a 500.
        if (status == 429) throw PrivyazkaNeUdalas(OtkazPrivyazki::mnogoPopytok);
        if (status && *status >= 400 && *status <= 499) throw PrivyazkaNeUdalas(OtkazPrivyazki::nevernyjKod);
        throw PrivyazkaNeUdalas(OtkazPrivyazki::netSvyazi);
    }
    const QJsonObject body = kdsOtvet(*response);
    const QJsonValue ekranValue = body.value(QStringLiteral("ekran"));
    QJsonObject ekran;
    if (!ekranValue.isUndefined() && !ekranValue.isNull()) ekran = json::object(ekranValue, QStringLiteral("ekran"));
    const QJsonValue klyuch = body.value(QStringLiteral("klyuch"));
    // A successful answer without a usable key counts as a wrong code, which keeps klyuch in the
    // result non-empty. "ekran" has been checked by then, so a malformed one throws
    // FormatException even when the key is missing as well.
    if (!klyuch.isString() || klyuch.toString().isEmpty()) throw PrivyazkaNeUdalas(OtkazPrivyazki::nevernyjKod);
    const QJsonValue nazvanie = ekran.value(QStringLiteral("nazvanie"));
    co_return RezultatPrivyazki{klyuch.toString(), json::textForm(nazvanie)};
}

}  // namespace quenla
