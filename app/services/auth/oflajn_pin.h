#pragma once

#include "core/errors/exceptions.h"
#include "core/utils/logger.h"
#include "services/auth/zashchishchyonnoe_hranilishche.h"

#include <QByteArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QString>

#include <optional>

namespace quenla {

// Offline checks are refused for a while after too many wrong PINs in a row.
class OflajnPinZaderzhka : public AppException {
public:
    explicit OflajnPinZaderzhka(qint64 ozhidanieMs)
        : AppException(QStringLiteral("Offline PIN checks are paused for %1 ms").arg(ozhidanieMs)),
          _ozhidanieMs(ozhidanieMs) {}
    QString typeName() const override { return QStringLiteral("OflajnPinZaderzhka"); }
    qint64 ozhidanieMs() const { return _ozhidanieMs; }

private:
    qint64 _ozhidanieMs;
};

// The answer of an admission list: the matching staff record, or nothing when nobody matched.
struct DopuskRezultat {
    std::optional<QJsonObject> sotrudnik;
    bool operator==(const DopuskRezultat&) const = default;
};

// Salted PBKDF2 digests of staff PINs kept in the secure store, so that a PIN can be checked
// without the back office: one record per institution, register and staff member, and one
// admission list per institution. Key names carry the SHA-256 hex of the institution token,
// never the token itself.
//
// Wrong PINs are counted per till: the caller reports each offline verdict with
// otmetitProverku. After 5 wrong PINs in a row proverit and poDopusku throw OflajnPinZaderzhka
// for 30 s, doubling with every further wrong PIN up to 15 min; a correct PIN resets it.
class OflajnPin {
public:
    static constexpr int kIteraciiKassy = 20000;
    static constexpr int kMinIteracii = 1000;
    static constexpr int kMaxIteracii = 1000000;
    static constexpr qint64 kSrokMs = 30LL * 24 * 60 * 60 * 1000;
    static constexpr int kOshibokDoZaderzhki = 5;
    static constexpr qint64 kPervayaZaderzhkaMs = 30 * 1000;
    static constexpr qint64 kMaxZaderzhkaMs = 15 * 60 * 1000;

    explicit OflajnPin(ZashchishchyonnoeHranilishche hranilishche, int iteracii = kIteraciiKassy,
                       QRandomGenerator* random = QRandomGenerator::system());

    // Writes the record of this staff member on this register; the answer is kept without
    // "deviceToken". Store failures reach the caller.
    void zapomnit(qint64 kassa, const QJsonObject& otvet, const QString& pin, qint64 sotrudnik,
                  const QString& institutionToken);
    // The stored login answer of the first good record of this institution and register whose
    // digest matches the PIN. Stale and malformed records met on the way are deleted.
    std::optional<QJsonObject> proverit(qint64 kassa, const QString& pin, const QString& institutionToken);
    // True when a record of this institution and register is kept (proverit drops stale ones).
    bool estZapisiKassy(qint64 kassa, const QString& institutionToken) const;
    // Stores the admission list when the answer is well-formed; otherwise keeps the old one.
    void zapomnitDopusk(const QJsonObject& otvet, const QString& institutionToken);
    // Nothing when no usable list is stored (a stale or malformed one is deleted); else the
    // staff record of the first entry that matches, or a result without one.
    std::optional<DopuskRezultat> poDopusku(const QString& pin, const QString& institutionToken);

    // The wait left before offline checks are allowed again, or nothing.
    std::optional<qint64> ozhidanieMs() const;
    // One offline PIN verdict: a wrong PIN counts towards the pause, a correct one resets it.
    // The pause this verdict starts, so that its attempt can say it; nothing otherwise.
    std::optional<qint64> otmetitProverku(bool verno);

    // PBKDF2-HMAC-SHA-256 of the PIN's UTF-8 bytes, 32 bytes.
    static QByteArray svyortka(const QString& pin, const QByteArray& sol, int iteracii);
    // Equal length and equal bytes, looking at every byte.
    static bool ravny(const QByteArray& a, const QByteArray& b);

    static QString klyuchZapisi(const QString& institutionToken, qint64 kassa, qint64 sotrudnik);
    static QString klyuchDopuska(const QString& institutionToken);

private:
    void proveritZaderzhku() const;

    ZashchishchyonnoeHranilishche _hranilishche;
    int _iteracii;
    QRandomGenerator* _random;
    Logger _log{QStringLiteral("OflajnPin")};
};

}  // namespace quenla
