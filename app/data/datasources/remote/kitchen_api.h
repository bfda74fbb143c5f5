#pragma once

#include "core/errors/exceptions.h"
#include "core/network/api_transport.h"
#include "data/models/kitchen_board.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// Why a kitchen screen could not be paired.
enum class PairingRefusal { wrongCode, tooManyAttempts, noConnection };

class PairingFailed : public AppException {
public:
    explicit PairingFailed(PairingRefusal refusal);
    PairingRefusal refusal() const { return _refusal; }
    QString typeName() const override { return QStringLiteral("PrivyazkaNeUdalas"); }

private:
    PairingRefusal _refusal;
};

// The back office answered 401: this kitchen screen is no longer paired.
class ScreenUnpaired : public AppException {
public:
    ScreenUnpaired() : AppException(QStringLiteral("the kitchen screen is not paired")) {}
    QString typeName() const override { return QStringLiteral("EkranOtvyazan"); }
};

struct PairingResult {
    QString key;    // never empty
    QString name;  // the screen's name, may be empty

    bool operator==(const PairingResult&) const = default;
};

// The six characters of a pairing code (upper case, blanks and "-" removed) when each is one
// of the 31 of the code alphabet (no I, L, O, 0 or 1); otherwise none.
std::optional<QString> parseCode(const QString& text);

// The kitchen board's REST client. It has a transport of its own: no interceptor, no shared
// header, 15 s time-outs; its only credential is the kitchen key, asked of the key getter
// anew on every call and sent as a bearer token (never on pairing, never in a log line).
class KitchenApi {
public:
    using KeyGetter = std::function<std::optional<QString>()>;
    // The pause before a call refused with 401 is asked again.
    static constexpr int kRefusalRetryMs = 1000;

    explicit KitchenApi(KeyGetter keyGetter, ApiSettings settings = defaultSettings());
    virtual ~KitchenApi();
    KitchenApi(const KitchenApi&) = delete;
    KitchenApi& operator=(const KitchenApi&) = delete;

    // The kitchen server ("QUENLA_KDS_URL", else the back office) under "/pos-api", 15 s.
    static ApiSettings defaultSettings();

    // GET "/kds/board". Throws ScreenUnpaired when refused twice with 401, FormatException for an
    // unreadable board, the transport's ApiError otherwise.
    [[nodiscard]] virtual QCoro::Task<KitchenBoard> board();
    // POST "/kds/items/status" {"ids", "status"}; the answer is not read. Sets the status, so one
    // whose answer may hide it made is sent once more (the repeat tells); the same holds for a
    // dismissal. A repeat that cannot tell throws OutcomeUnknownException.
    [[nodiscard]] virtual QCoro::Task<void> changeStatus(QList<qint64> ids, QString status);
    // POST "/kds/items/dismiss" {"ids"}; the answer is not read.
    [[nodiscard]] virtual QCoro::Task<void> removeCancelled(QList<qint64> ids);
    // POST "/kds/pair" {"kod"} without Authorization. Throws PairingFailed for a refusal
    // or no answer, FormatException when "ekran" is there but no object.
    [[nodiscard]] virtual QCoro::Task<PairingResult> pair(QString code);

private:
    // Sends with the key; a 401 is asked again once after kRefusalRetryMs on the app clock,
    // and a second 401 throws ScreenUnpaired.
    QCoro::Task<ApiResponse> withKey(ApiRequest request);
    // A change that sets a state, on the one road: read back by its repeat.
    QCoro::Task<void> sendRepeatable(QString what, ApiRequest request);

    KeyGetter _keyGetter;
    std::unique_ptr<ApiTransport> _transport;
};

}  // namespace quenla
