/*
 * Stands in for a token provider in tests, answering from plain public members that a test sets
 * directly. The getters hand out copies of the current values. A renewal counts itself, may wait
 * for a signal, then succeeds, refuses or throws as configured; success replaces the access token
 * that later reads return.
 */
#pragma once

#include "core/network/token_provider.h"

#include <QCoroSignal>
#include <QObject>

#include <functional>
#include <stdexcept>

namespace quenla::test {

// Stored values in memory; the renewal answers as told, optionally after `release()`.
class FakeTokenProvider : public QObject, public TokenProvider {
    Q_OBJECT
public:
    enum class Renewal { succeeds, refused, throws };

    std::optional<QString> institutionToken = QStringLiteral("inst-secret-token");
    std::optional<QString> accessToken = QStringLiteral("old-access-token");
    std::optional<QString> deviceToken = QStringLiteral("device-secret-token");
    std::optional<qint64> cashRegisterId = 42;

    Renewal renewal = Renewal::succeeds;
    QString renewedToken = QStringLiteral("new-access-token");
    bool holdRenewal = false;  // wait for release() before answering
    int refreshCalls = 0;
    int endCalls = 0;

    // Wakes only renewals already waiting; the signal is not remembered, so calling this before
    // `refreshToken()` leaves a held renewal waiting.
    void release() { emit released(); }
    // Leaves the institution token, device token, cash register id and `renewedToken` as the test
    // last set them.
    void reset() {
        accessToken = QStringLiteral("old-access-token");
        renewal = Renewal::succeeds;
        holdRenewal = false;
        refreshCalls = 0;
        endCalls = 0;
    }

    QCoro::Task<std::optional<QString>> getInstitutionToken() override { co_return std::optional<QString>(institutionToken); }
    QCoro::Task<std::optional<QString>> getAccessToken() override { co_return std::optional<QString>(accessToken); }
    QCoro::Task<std::optional<QString>> getDeviceToken() override { co_return std::optional<QString>(deviceToken); }
    QCoro::Task<std::optional<qint64>> getCashRegisterId() override { co_return std::optional<qint64>(cashRegisterId); }

    QCoro::Task<bool> refreshToken() override {
        // Counted before the wait, so a test can see that a held renewal has begun.
        ++refreshCalls;
        if (holdRenewal) co_await qCoro(this, &FakeTokenProvider::released);
        // Read after the wait, so a test can still change the outcome while the renewal is held.
        switch (renewal) {
        case Renewal::succeeds: accessToken = renewedToken; co_return true;
        case Renewal::refused: co_return false;
        case Renewal::throws: throw std::runtime_error("renewal exploded");
        }
        co_return false;
    }

    QCoro::Task<void> endSession() override {
        ++endCalls;
        // Only the access token goes; the institution and device tokens survive the end of the
        // session.
        accessToken.reset();
        co_return;
    }

signals:
    void released();
};

}  // namespace quenla::test
