/*
 * Builds the fixtures shared by the session tests: small shifts, entities and login answers with
 * fixed values, and SessionRig, which wires the session service, its holder and the shift client
 * to a scripted HTTP server. A test queues replies on the server, calls holder() to get a
 * SessionNotifier whose restore has ended, and then checks the storage, the container or the
 * recorded requests. The rig stores a login without a user id, so unless a test adds one the
 * restore ends with no session.
 */
#pragma once

#include "auth_fixture.h"

#include "data/datasources/remote/session_remote_data_source.h"
#include "domain/usecases/shift/close_shift_use_case.h"
#include "domain/usecases/shift/open_shift_use_case.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/shift_provider.h"
#include "services/session/session_service.h"
#include "core/constants/storage_keys.h"
#include "services/websocket/websocket_service.h"
#include "support/log_capture.h"
#include "support/open_shift.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla::test {

using namespace storage_keys;

// There is no start time by default: that is the state in which refreshSession asks the sales
// report for one.
inline Shift shiftOf(qint64 id, std::optional<QString> status = QStringLiteral("OPEN"),
                     std::optional<QString> startTime = std::nullopt) {
    Shift shift;
    shift.id = id;
    shift.status = std::move(status);
    shift.startTime = std::move(startTime);
    return shift;
}

// Without a cashier the entity has no cashier key, which opening a fiscal shift refuses.
inline LegalEntity entity(qint64 id, const QString& name, std::optional<qint64> cashier = std::nullopt) {
    LegalEntity e;
    e.id = id;
    e.name = name;
    e.taxId = QStringLiteral("1234567890");
    e.active = true;
    e.isFiscal = true;
    if (cashier) e.cashier = LegalEntityCashier{*cashier};
    return e;
}

inline PinLoginResponse loginAnswer(qint64 userId, const QString& accessToken, std::optional<Shift> shift) {
    PinLoginResponse answer;
    answer.user.id = userId;
    answer.user.name = QStringLiteral("Ivan");
    answer.user.surname = QStringLiteral("Cashier");
    answer.user.excludingProducts = {7, 9};
    answer.user.role = cashierRole();
    answer.accessToken = accessToken;
    answer.shift = std::move(shift);
    return answer;
}

inline SessionCashRegister kassa(qint64 id = 1) { return SessionCashRegister{id, QStringLiteral("Main hall"), true, std::nullopt}; }

inline SessionInstitution institution() {
    SessionInstitution i;
    i.id = 4;
    i.title = QStringLiteral("Kavarnia Demo");
    i.timezone = QStringLiteral("Europe/Kyiv");
    i.token = QStringLiteral("inst-token");
    i.isDelivery = false;
    return i;
}

// The session service, its holder and the shift client wired against one scripted back office.
// The push channel points at a closed port: it is only watched, never reached.
struct SessionRig {
    SessionRig() {
        storage().saveAccessToken(QStringLiteral("acc-1"));
        storage().saveInstitutionToken(QStringLiteral("inst-token"));
        storage().saveCashRegisterId(1);
    }

    StorageService& storage() { return auth.storage; }

    // The holder, created on demand; waits until its own restore has run.
    SessionNotifier& holder() {
        // The overrides are made once, before the first read; later calls return the same notifier
        // with whatever session it holds by then.
        if (!container.exists(sessionProvider)) {
            container.overrideWith(sessionServiceProvider, detail::borrowed(service));
            container.overrideWith(sessionProvider, std::make_shared<SessionNotifier>(
                                                        service, socket, auth.auth, [this]() -> SessionRemoteDataSource& {
                                                            return shifts;
                                                        }));
        }
        SessionNotifier& notifier = container.read(sessionProvider);
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a reference.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !notifier.state().isLoading(); }, 20000));
        return notifier;
    }

    // Member order matters: auth needs the server's address, service and shifts need auth, and the
    // container comes last so that it is destroyed first, while the objects its notifier was built
    // from still exist.
    ScriptedHttpServer server;
    AuthRig auth{server.baseUrl()};
    SessionService service{auth.storage};
    WebSocketService socket{WebSocketService::Settings{QUrl(QStringLiteral("http://127.0.0.1:9")), 60000}};
    SessionRemoteDataSourceImpl shifts{auth.api};
    state::ProviderContainer container;
};

// A value that is no object is written as an array, so a plain number or string comes out as [].
inline QByteArray compact(const QJsonValue& value) {
    return value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                            : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
}

}  // namespace quenla::test
