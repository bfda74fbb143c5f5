#pragma once

// The floor-plan REST client against the demo back office (started once per program), the
// real HTTP client with a logged-in staff member, the register id in memory stores, the fake
// clock and the process time zone per test.
#include "core/errors/failures.h"
#include "core/network/api_client.h"
#include "core/network/network_info_service.h"
#include "core/network/session_cut_off.h"
#include "core/network/token_provider.h"
#include "data/datasources/remote/table_remote_data_source.h"
#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"
#include "services/storage/storage_service.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "support/scoped_zone.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace quenla::test {

inline const QString kTablesToken = QStringLiteral("tables-test-token");

// A staff member of the demo institution on register 5.
class TablesStaff final : public TokenProvider {
public:
    QCoro::Task<std::optional<QString>> getInstitutionToken() override { co_return QStringLiteral("demo-kavarnia-2024"); }
    QCoro::Task<std::optional<QString>> getAccessToken() override { co_return kTablesToken; }
    QCoro::Task<std::optional<QString>> getDeviceToken() override { co_return std::nullopt; }
    QCoro::Task<std::optional<qint64>> getCashRegisterId() override { co_return 5; }
    QCoro::Task<bool> refreshToken() override { co_return false; }
    QCoro::Task<void> endSession() override { co_return; }
};

// Connectivity the test switches by hand.
class SwitchedConnectivity final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return {online ? ConnectionKind::Ethernet : ConnectionKind::None}; }
    void set(bool value) {
        online = value;
        emit changed(currentKinds());
    }
    bool online = true;
};

// "Type: message" of a failure.
inline QString failureText(const Failure& failure) { return failure.typeName() + QStringLiteral(": ") + failure.message(); }

class TablesBackoffice : public ::testing::Test {
protected:
    static inline BackofficeProcess* backoffice = nullptr;

    static void SetUpTestSuite() {
        backoffice = new BackofficeProcess;
        backoffice->setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kTablesToken});
        ASSERT_TRUE(backoffice->start()) << backoffice->output().toStdString();
    }
    static void TearDownTestSuite() {
        delete backoffice;
        backoffice = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(backoffice);
        // A connect time-out longer than the receive one: a request's receive time-out shows on
        // the fake clock once the client has heard that the request went out.
        ApiSettings settings = settingsFor(backoffice->baseUrl());
        settings.connectTimeoutMs = 45000;
        client = std::make_unique<ApiClient>(settings);
        client->setupAuthInterceptor(staff, sessionCutOff);
        storage.saveCashRegisterId(5);
        source = std::make_unique<TableRemoteDataSourceImpl>(*client, [this] { return storage.getCashRegisterId(); });
        hook("requests/clear");
    }

    void TearDown() override {
        // Tickets stay in the store: closed, they leave the plan.
        QJsonArray closed;
        for (const QString& uuid : std::as_const(putUuids))
            closed.append(QJsonObject{{"uuid", uuid}, {"status", "COMPLETED"}, {"tableId", QJsonValue()}});
        hook("tables", QJsonObject{{"floors", QJsonValue()}, {"bookings", QJsonArray()}, {"tickets", closed}});
        hook("refuse", QJsonObject{{"routes", QJsonArray()}});
    }

    QJsonObject hook(const QString& name, const QJsonObject& body = {}) {
        return backoffice->hook("POST", name, body);
    }

    // Tickets of any register, staff and status, as another till made them.
    void addTickets(const QJsonArray& tickets) {
        for (const QJsonValue& t : tickets) putUuids << t.toObject().value(QStringLiteral("uuid")).toString();
        hook("tables", QJsonObject{{"tickets", tickets}});
    }
    void putBookings(const QJsonArray& bookings) { hook("tables", QJsonObject{{"bookings", bookings}}); }
    // One route answers `status` with `body` (none when `body` is undefined).
    void refuse(const char* method, const char* path, int status, const QJsonValue& body = QJsonValue(QJsonValue::Undefined)) {
        QJsonObject rule{{"method", method}, {"path", path}, {"status", status}};
        if (body.isUndefined()) rule.insert(QStringLiteral("empty"), true);
        else rule.insert(QStringLiteral("body"), body);
        hook("refuse", QJsonObject{{"routes", QJsonArray{rule}}});
    }

    Got<TableHierarchyResponse> load() { return run(source->getTableHierarchy()); }

    // The element with this element id in a load, or a default one.
    static TableElement elementOf(const TableHierarchyResponse& plan, qint64 elementId) {
        for (const FloorHierarchy& floor : plan.floors)
            for (const RoomModel& room : floor.rooms)
                for (const TableElement& element : room.elements)
                    if (element.id == elementId) return element;
        ADD_FAILURE() << "no element " << elementId;
        return {};
    }

    FakeClock clock{QDateTime(QDate(2026, 3, 13), QTime(10, 0), Qt::UTC)};
    TablesStaff staff;
    SessionCutOff sessionCutOff;
    std::unique_ptr<ApiClient> client;
    securestore::MemorySecureStore secure;
    prefs::MemoryPreferencesStore prefs;
    StorageService storage{secure, prefs};
    std::unique_ptr<TableRemoteDataSourceImpl> source;
    QStringList putUuids;
};

}  // namespace quenla::test
