#pragma once

#include "core/errors/exceptions.h"
#include "core/network/api_transport.h"
#include "data/models/doska_kuhni.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// Why a kitchen screen could not be paired.
enum class OtkazPrivyazki { nevernyjKod, mnogoPopytok, netSvyazi };

class PrivyazkaNeUdalas : public AppException {
public:
    explicit PrivyazkaNeUdalas(OtkazPrivyazki otkaz);
    OtkazPrivyazki otkaz() const { return _otkaz; }
    QString typeName() const override { return QStringLiteral("PrivyazkaNeUdalas"); }

private:
    OtkazPrivyazki _otkaz;
};

// The back office answered 401: this kitchen screen is no longer paired.
class EkranOtvyazan : public AppException {
public:
    EkranOtvyazan() : AppException(QStringLiteral("the kitchen screen is not paired")) {}
    QString typeName() const override { return QStringLiteral("EkranOtvyazan"); }
};

struct RezultatPrivyazki {
    QString klyuch;    // never empty
    QString nazvanie;  // the screen's name, may be empty

    bool operator==(const RezultatPrivyazki&) const = default;
};

// The six characters of a pairing code (upper case, blanks and "-" removed) when each is one
// of the 31 of the code alphabet (no I, L, O, 0 or 1); otherwise none.
std::optional<QString> razobratKod(const QString& text);

// The kitchen board's REST client. It has a transport of its own: no interceptor, no shared
// header, 15 s time-outs; its only credential is the kitchen key, asked of the key getter
// anew on every call and sent as a bearer token (never on pairing, never in a log line).
class KuhnyaApi {
public:
    using KeyGetter = std::function<std::optional<QString>()>;
    // The pause before a call refused with 401 is asked again.
    static constexpr int kRefusalRetryMs = 1000;

    explicit KuhnyaApi(KeyGetter keyGetter, ApiSettings settings = defaultSettings());
    virtual ~KuhnyaApi();
    KuhnyaApi(const KuhnyaApi&) = delete;
    KuhnyaApi& operator=(const KuhnyaApi&) = delete;

    // The kitchen server ("QUENLA_KDS_URL", else the back office) under "/pos-api", 15 s.
    static ApiSettings defaultSettings();

    // GET "/kds/board". Throws EkranOtvyazan when refused twice with 401, FormatException for an
    // unreadable board, the transport's ApiError otherwise.
    [[nodiscard]] virtual QCoro::Task<DoskaKuhni> doska();
    // POST "/kds/items/status" {"ids", "status"}; the answer is not read. Sets the status, so a
    // repeat does no harm; the same holds for a dismissal.
    [[nodiscard]] virtual QCoro::Task<void> smenitStatus(QList<qint64> ids, QString status);
    // POST "/kds/items/dismiss" {"ids"}; the answer is not read.
    [[nodiscard]] virtual QCoro::Task<void> ubratOtmeny(QList<qint64> ids);
    // POST "/kds/pair" {"kod"} without Authorization. Throws PrivyazkaNeUdalas for a refusal
    // or no answer, FormatException when "ekran" is there but no object.
    [[nodiscard]] virtual QCoro::Task<RezultatPrivyazki> privyazat(QString kod);

private:
    // Sends with the key; a 401 is asked again once after kRefusalRetryMs on the app clock,
    // and a second 401 throws EkranOtvyazan.
    QCoro::Task<ApiResponse> sKlyuchom(ApiRequest request);

    KeyGetter _keyGetter;
    std::unique_ptr<ApiTransport> _transport;
};

}  // namespace quenla
