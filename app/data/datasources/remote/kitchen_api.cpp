/*
 * Connects a kitchen screen to the back office: it pairs with a typed code, reads the board and
 * changes the state of dishes. Pairing goes straight to the transport because it is the step that
 * yields the key. The other calls pass through withKey, which adds the key and turns a repeated
 * 401 into ScreenUnpaired. The two item changes are additionally wrapped as repeatable changes,
 * while the board is a plain read parsed off the calling thread.
 */
#include "data/datasources/remote/kitchen_api.h"

#include "core/config/config.h"
#include "core/network/change_road.h"
#include "core/utils/clock.h"
#include "core/utils/json_readers.h"
#include "data/models/json_fields.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QCoroFuture>
#include <QCoroSignal>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

namespace quenla {

namespace {

const Logger kKitchenApiLog(QStringLiteral("KitchenApi"));

// Leaves out I, L, O, 0 and 1; parseCode rejects a code holding any of them.
const QString kKdsAlphabet = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789");

QString kdsRefusalText(PairingRefusal refusal) {
    switch (refusal) {
    case PairingRefusal::wrongCode: return QStringLiteral("wrong code");
    case PairingRefusal::tooManyAttempts: return QStringLiteral("too many attempts");
    case PairingRefusal::noConnection: return QStringLiteral("no connection");
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return {};
}

QJsonArray kdsIds(const QList<qint64>& ids) {
    QJsonArray out;
    for (qint64 id : ids) out.append(id);
    return out;
}

ApiRequest kdsPost(const QString& path, QJsonObject body) {
    ApiRequest request;
    request.method = "POST";
    request.path = path;
    request.body = QJsonValue(std::move(body));
    request.headers.set("Content-Type", "application/json");
    return request;
}

// The answer as an object: an empty or null body is an empty object.
QJsonObject kdsAnswer(const ApiResponse& response) {
    const QJsonValue json = response.json();
    if (json.isUndefined() || json.isNull()) return {};
    return asJsonMap(json);
}

}  // namespace

PairingFailed::PairingFailed(PairingRefusal refusal)
    : AppException(QStringLiteral("pairing failed: ") + kdsRefusalText(refusal)), _refusal(refusal) {}

// Forgives case, spaces and hyphens but nothing else: " ab2-cd3 " becomes "AB2CD3", while "AB2CD"
// fails on length and "AB2CD0" on its zero.
std::optional<QString> parseCode(const QString& text) {
    QString code;
    for (const QChar c : text.toUpper())
        if (!c.isSpace() && c != u'-') code.append(c);
    // Length is checked after the separators are gone, so they do not count towards the six.
    if (code.size() != 6) return std::nullopt;
    for (const QChar c : code)
        if (!kKdsAlphabet.contains(c)) return std::nullopt;
    return code;
}

ApiSettings KitchenApi::defaultSettings() {
    QString server = QString::fromUtf8(config::kKdsUrl);
    // A separate kitchen server wins when one is configured; otherwise the back office address is
    // used.
    if (server.isEmpty()) server = QString::fromUtf8(config::kBackofficeUrl);
    QUrl base(server);
    QString path = base.path();
    // Avoids a double slash: a base path "/x/" becomes "/x/pos-api", and an empty one "/pos-api".
    if (path.endsWith(u'/')) path.chop(1);
    base.setPath(path + QStringLiteral("/pos-api"));
    return ApiSettings{base, 15000, 15000};
}

KitchenApi::KitchenApi(KeyGetter keyGetter, ApiSettings settings)
    : _keyGetter(std::move(keyGetter)), _transport(std::make_unique<ApiTransport>(std::move(settings))) {}

KitchenApi::~KitchenApi() = default;

QCoro::Task<ApiResponse> KitchenApi::withKey(ApiRequest request) {
    request.headers.set("Content-Type", "application/json");
    // A refused call changed nothing at the back office, and each of these calls may be
    // repeated: a lone 401 is asked again once after a pause, only a second one unpairs.
    for (int attempt = 1;; ++attempt) {
        // Each attempt sends a fresh copy, because the send consumes it and the original is needed
        // for the second try.
        ApiRequest sent = request;
        if (_keyGetter) {
            // The key is asked for on every attempt, so one that changed during the pause is used.
            // Without a key the request still goes out, just with no Authorization header.
            if (const std::optional<QString> key = _keyGetter(); key && !key->isEmpty())
                sent.headers.set("Authorization", "Bearer " + key->toUtf8());
        }
        try {
            co_return co_await _transport->send(std::move(sent));
        } catch (const ApiError& error) {
            // Any other failure leaves at once; only a 401 falls out of the handler to the retry
            // below.
            if (error.status() != 401) throw;
        }
        if (attempt >= 2) throw ScreenUnpaired();
        // The wait stands outside the catch block because a coroutine may not await inside a
        // handler. The timer is owned by the coroutine frame and so lives until it fires.
        std::unique_ptr<AppTimer> pause = appClock().createTimer();
        pause->setSingleShot(true);
        pause->start(kRefusalRetryMs);
        co_await qCoro(pause.get(), &AppTimer::timeout);
    }
}

QCoro::Task<KitchenBoard> KitchenApi::board() {
    ApiRequest request;
    request.path = QStringLiteral("/kds/board");
    const ApiResponse response = co_await withKey(std::move(request));
    // The board is read on a worker, as its JSON is: a board of thousands of dishes costs the
    // screens nothing. What it throws comes back here.
    QFuture<std::pair<std::optional<KitchenBoard>, std::exception_ptr>> reading = QtConcurrent::run([response] {
        try {
            return std::pair{std::optional<KitchenBoard>(KitchenBoard::fromJson(kdsAnswer(response))), std::exception_ptr()};
        } catch (...) {
            return std::pair{std::optional<KitchenBoard>(), std::current_exception()};
        }
    });
    auto [board, failed] = co_await reading;
    // Exactly one half of the pair is filled, so past this line the board is present and may be
    // dereferenced.
    if (failed) std::rethrow_exception(failed);
    co_return std::move(*board);
}

QCoro::Task<void> KitchenApi::changeStatus(QList<qint64> ids, QString status) {
    // All ids go in one request, so a repeat covers the same whole set of dishes.
    ApiRequest request = kdsPost(QStringLiteral("/kds/items/status"),
                                 QJsonObject{{QStringLiteral("ids"), kdsIds(ids)}, {QStringLiteral("status"), status}});
    auto sending = sendRepeatable(QStringLiteral("Kitchen items set ") + status, std::move(request));
    co_await std::move(sending);
}

QCoro::Task<void> KitchenApi::removeCancelled(QList<qint64> ids) {
    ApiRequest request = kdsPost(QStringLiteral("/kds/items/dismiss"), QJsonObject{{QStringLiteral("ids"), kdsIds(ids)}});
    auto sending = sendRepeatable(QStringLiteral("Kitchen items dismissed"), std::move(request));
    co_await std::move(sending);
}

// Two layers of repetition meet here: each run of the lambda may itself send twice, when withKey
// meets a lone 401. The request is captured by value, so each run starts from the same body.
QCoro::Task<void> KitchenApi::sendRepeatable(QString what, ApiRequest request) {
    const std::function<QCoro::Task<Made>()> send = [this, request]() -> QCoro::Task<Made> {
        co_await withKey(request);
        co_return Made{};
    };
    Change<Made> change = repeatedChange(std::move(what), send);
    co_await sendChange(std::move(change), kKitchenApiLog);
}

QCoro::Task<PairingResult> KitchenApi::pair(QString code) {
    ApiRequest request = kdsPost(QStringLiteral("/kds/pair"), QJsonObject{{QStringLiteral("kod"), code}});
    // Declared outside the try so that only transport errors are translated into pairing refusals;
    // errors from reading the body below pass through as they are.
    std::optional<ApiResponse> response;
    try {
        response = co_await _transport->send(std::move(request));
    } catch (const ApiError& error) {
        const std::optional<int> status = error.status();
        // Must precede the range check, which also contains 429. So 429 means too many attempts,
        // 404 a wrong code, and 500 or an error without a status no connection.
        if (status == 429) throw PairingFailed(PairingRefusal::tooManyAttempts);
        if (status && *status >= 400 && *status <= 499) throw PairingFailed(PairingRefusal::wrongCode);
        throw PairingFailed(PairingRefusal::noConnection);
    }
    const QJsonObject body = kdsAnswer(*response);
    const QJsonValue screenValue = body.value(QStringLiteral("ekran"));
    QJsonObject screen;
    // A missing or null "ekran" is tolerated and leaves an empty object; another type is left to
    // json::object to judge.
    if (!screenValue.isUndefined() && !screenValue.isNull()) screen = json::object(screenValue, QStringLiteral("ekran"));
    std::optional<QString> key;
    try {
        key = json::read(body, "klyuch", json::token);
    } catch (const FormatException&) {
    }
    // A key that is missing, empty or unreadable ends as a wrong code, so a returned result always
    // carries a usable, non-empty key.
    if (!key || key->isEmpty()) throw PairingFailed(PairingRefusal::wrongCode);
    const QJsonValue name = screen.value(QStringLiteral("nazvanie"));
    co_return PairingResult{*key, json::textForm(name)};
}

}  // namespace quenla
