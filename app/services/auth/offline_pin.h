#pragma once

#include "core/errors/exceptions.h"
#include "core/utils/logger.h"
#include "services/auth/pin_secure_store.h"

#include <QByteArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QString>

#include <optional>

namespace quenla {

// Offline checks are refused for a while after too many wrong PINs in a row.
class OfflinePinPause : public AppException {
public:
    explicit OfflinePinPause(qint64 waitMs)
        : AppException(QStringLiteral("Offline PIN checks are paused for %1 ms").arg(waitMs)),
          _waitMs(waitMs) {}
    QString typeName() const override { return QStringLiteral("OflajnPinZaderzhka"); }
    qint64 waitMs() const { return _waitMs; }

private:
    qint64 _waitMs;
};

// The answer of an admission list: the matching staff record, or nothing when nobody matched.
struct AdmissionResult {
    std::optional<QJsonObject> staff;
    bool operator==(const AdmissionResult&) const = default;
};

// Salted PBKDF2 digests of staff PINs kept in the secure store, so that a PIN can be checked
// without the back office: one record per institution, register and staff member, and one
// admission list per institution. Key names carry the SHA-256 hex of the institution token,
// never the token itself.
//
// Wrong PINs are counted per till: the caller reports each offline verdict with
// recordVerdict. After 5 wrong PINs in a row checkPin and byAdmission throw OfflinePinPause
// for 30 s, doubling with every further wrong PIN up to 15 min; a correct PIN resets it.
class OfflinePin {
public:
    static constexpr int kRegisterIterations = 20000;
    static constexpr int kMinIterations = 1000;
    static constexpr int kMaxIterations = 1000000;
    static constexpr qint64 kLifetimeMs = 30LL * 24 * 60 * 60 * 1000;
    static constexpr int kWrongPinsBeforePause = 5;
    static constexpr qint64 kFirstPauseMs = 30 * 1000;
    static constexpr qint64 kMaxPauseMs = 15 * 60 * 1000;

    explicit OfflinePin(PinSecureStore store, int iterations = kRegisterIterations,
                        QRandomGenerator* random = QRandomGenerator::system());

    // Writes the record of this staff member on this register; the answer is kept without
    // "deviceToken". Store failures reach the caller.
    void remember(qint64 registerId, const QJsonObject& loginAnswer, const QString& pin, qint64 staff,
                  const QString& institutionToken);
    // The stored login answer of the first good record of this institution and register whose
    // digest matches the PIN. Stale and malformed records met on the way are deleted.
    std::optional<QJsonObject> checkPin(qint64 registerId, const QString& pin, const QString& institutionToken);
    // True when a record of this institution and register is kept (checkPin drops stale ones).
    bool hasRegisterRecords(qint64 registerId, const QString& institutionToken) const;
    // Stores the admission list when the answer is well-formed; otherwise keeps the old one.
    void rememberAdmission(const QJsonObject& loginAnswer, const QString& institutionToken);
    // Nothing when no usable list is stored (a stale or malformed one is deleted); else the
    // staff record of the first entry that matches, or a result without one.
    std::optional<AdmissionResult> byAdmission(const QString& pin, const QString& institutionToken);

    // The wait left before offline checks are allowed again, or nothing.
    std::optional<qint64> waitMs() const;
    // One offline PIN verdict: a wrong PIN counts towards the pause, a correct one resets it.
    // The pause this verdict starts, so that its attempt can say it; nothing otherwise.
    std::optional<qint64> recordVerdict(bool correct);

    // PBKDF2-HMAC-SHA-256 of the PIN's UTF-8 bytes, 32 bytes.
    static QByteArray pinDigest(const QString& pin, const QByteArray& sol, int iterations);
    // Equal length and equal bytes, looking at every byte.
    static bool equalBytes(const QByteArray& a, const QByteArray& b);

    static QString recordKey(const QString& institutionToken, qint64 registerId, qint64 staff);
    static QString admissionKey(const QString& institutionToken);

private:
    void checkPause() const;

    PinSecureStore _store;
    int _iterations;
    QRandomGenerator* _random;
    Logger _log{QStringLiteral("OflajnPin")};
};

}  // namespace quenla
