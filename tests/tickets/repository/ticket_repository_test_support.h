/*
 * Gives repository tests a real local store, switchable connectivity and HTTP links that answer,
 * refuse or time out. The fixture opens its boxes in a temporary folder, then builds three links
 * that share one ticket store, one network service and one operation queue, so an edit made
 * through one link is visible through the others. Each link chains its own HTTP client, REST
 * client and repository. Tests switch connectivity, seed tickets into the cache, then compare
 * cached tickets, queued operations and owner records with the expected values.
 */
#pragma once

#include "core/network/network_info_service.h"
#include "core/network/session_cut_off.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/ticket_repository.h"
#include "data/datasources/local/box_store_service.h"
#include "session/shifts/shift_test_support.h"
#include "support/scripted_http_server.h"
#include "support/stored_pending.h"
#include "support/task_result.h"

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace quenla::test {

// Connectivity the test switches by hand.
class HandConnectivity final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return _kinds; }
    // The new kinds are stored before the signal goes out, so a listener that calls currentKinds()
    // from its slot already reads the new state. Offline is a list holding None, not an empty
    // list.
    void set(bool online) {
        _kinds = {online ? ConnectionKind::Ethernet : ConnectionKind::None};
        emit changed(_kinds);
    }

private:
    QList<ConnectionKind> _kinds{ConnectionKind::Ethernet};
};

inline const QString kInstitutionToken = QStringLiteral("institution-token-of-the-till");

// The plain record carries the institution token itself, while expectedOwner() holds its SHA-256
// with the same 3 and 7. Change the numbers here, in slowOwner() and there together.
inline QCoro::Task<QJsonObject> fixedOwner() {
    QJsonObject owner{{"institution", kInstitutionToken}, {"cashRegisterId", 3}, {"staffId", 7}};
    co_return owner;
}

// The same record after a pause, so that other work runs while an edit waits for it.
inline QCoro::Task<QJsonObject> slowOwner() {
    auto pause = QCoro::sleepFor(std::chrono::milliseconds(1000));
    co_await std::move(pause);
    QJsonObject owner{{"institution", kInstitutionToken}, {"cashRegisterId", 3}, {"staffId", 7}};
    co_return owner;
}

inline QString sha256(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A loopback address where nothing listens: every request is refused before it is sent.
inline QUrl refusingAddress() {
    // Listening without a port lets the system pick a free one. The port has to be read before
    // close(), because a closed server reports port 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();
    return url;
}

// The repository with its local-mode rule and switching set in reach of the tests.
class ProbeRepo final : public TicketRepositoryImpl {
public:
    using TicketRepositoryImpl::TicketRepositoryImpl;
    using TicketRepositoryImpl::_localOnly;
    using TicketRepositoryImpl::_queueOperation;
    using TicketRepositoryImpl::_markQueued;
    // Hands out the set itself, not a copy, so a test can put a uuid in or take it out and the
    // repository sees it.
    QSet<QString>& switching() { return _switching; }
};

// One back-office link: its HTTP client, the ticket REST client and a repository over the
// fixture's stores.
struct Link {
    // Members are built in the order they are declared below, not in the order of this list: the
    // client must exist before the REST client, and that before the repository. Without tokens no
    // auth interceptor is installed.
    Link(ApiSettings settings, TicketLocalDataSource& local, NetworkInfoService& network, OperationQueueBox& queue,
         TokenProvider* tokens = nullptr, OwnerRecordProvider owner = fixedOwner)
        : client(std::move(settings)), remote(client), repo(std::move(owner), local, network, queue, remote) {
        if (tokens) client.setupAuthInterceptor(*tokens, cutOff);
    }
    // Declared ahead of the client so that it outlives it, as the interceptor is given a reference
    // to it.
    SessionCutOff cutOff;
    ApiClient client;
    TicketRemoteDataSourceImpl remote;
    ProbeRepo repo;
};

// The real local store on a temporary box folder, switchable connectivity, and links to a
// scripted peer, to an address that refuses and to a peer too slow for its receive time-out.
class RepoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        boxes.init();
        boxes.openBoxes();
        auto source = std::make_unique<HandConnectivity>();
        // The raw pointer is taken before the source is moved into the service, which owns it from
        // then on. It stays valid only as long as the network service lives.
        connectivity = source.get();
        network = std::make_unique<NetworkInfoService>(std::move(source));
        network->init();
        scripted = std::make_unique<Link>(settingsFor(server.baseUrl()), local, *network, queue);
        refused = std::make_unique<Link>(settingsFor(refusingAddress()), local, *network, queue);
        // Talks to the same server as the scripted link, but gives up after 300 ms, so a reply
        // delayed longer than that ends in a time-out here.
        ApiSettings impatient = settingsFor(server.baseUrl());
        impatient.receiveTimeoutMs = 300;
        slow = std::make_unique<Link>(impatient, local, *network, queue);
    }
    // Closes the boxes while their folder still exists; the temporary directory goes later, with
    // the fixture's members.
    void TearDown() override { boxes.store().closeAll(); }

    // Each guest gets one line of product 40 with one modifier, numbered from 0: two guests give
    // lines l0 and l1 with modifiers m0 and m1, the same product under different uuids.
    TicketModel serverTicket(const QString& uuid, int guests = 1) {
        TicketModel t;
        t.uuid = uuid;
        t.number = QStringLiteral("7");
        t.status = TicketStatus::OPEN;
        t.createdAt = QStringLiteral("2026-01-01T10:00:00.000Z");
        for (int g = 0; g < guests; ++g) {
            TicketGuestModel guest{QStringLiteral("g%1").arg(g), {}};
            TicketProductModel line;
            line.uuid = QStringLiteral("l%1").arg(g);
            line.productId = 40;
            line.title = QStringLiteral("Tea");
            line.price = 30;
            line.quantity = 1;
            line.modifiers << TicketModifierModel{QStringLiteral("m%1").arg(g), 5, QStringLiteral("Lemon"), 4, 1};
            guest.products << line;
            t.guests << guest;
        }
        return t;
    }
    TicketModel cache(const TicketModel& t) {
        local.saveTicket(t);
        return t;
    }
    std::optional<TicketModel> cached(const QString& uuid) { return local.getTicketById(uuid); }
    QStringList pending() { return storedPending(*boxes.getBox("sync_queue")); }
    std::optional<QJsonObject> owner(const QString& uuid) { return local.getTicketOwner(uuid); }
    QJsonObject expectedOwner() const {
        return QJsonObject{{"institution", sha256(kInstitutionToken)}, {"cashRegisterId", 3}, {"staffId", 7}};
    }

    // Members are destroyed from last to first, so the links go before the server, the network
    // service, the queue and the stores they hold references to, and the folder goes last.
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    TicketLocalDataSource local{boxes};
    OperationQueueBox queue{boxes};
    HandConnectivity* connectivity = nullptr;
    std::unique_ptr<NetworkInfoService> network;
    ScriptedHttpServer server;
    std::unique_ptr<Link> scripted;
    std::unique_ptr<Link> refused;
    std::unique_ptr<Link> slow;
};

inline QString failureText(const Failure& f) { return f.toString(); }

}  // namespace quenla::test
