#include "core/network/network_info_service.h"

#include "composition/dependency_injection.h"
#include "core/di/service_locator.h"
#include "core/network/api_client.h"
#include "core/network/session_cut_off.h"
#include "fake_token_provider.h"
#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quenla {
namespace {

class FakeSource final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override {
        if (fail) throw std::runtime_error("no backend");
        return current;
    }
    void report(const QList<ConnectionKind>& kinds) { emit changed(kinds); }
    QList<ConnectionKind> current;
    bool fail = false;
};

using V = ConnectionKind;

TEST(NetworkInfoService, OnlineWhenAnyKindIsARealConnection) {
    const std::pair<QList<V>, bool> cases[] = {
        {{}, false},           {{V::None}, false},        {{V::None, V::None}, false}, {{V::Wifi}, true},
        {{V::None, V::Vpn}, true}, {{V::Ethernet}, true}, {{V::Mobile}, true},        {{V::Other}, true},
    };
    for (const auto& [kinds, online] : cases) EXPECT_EQ(NetworkInfoService::online(kinds), online) << kinds.size();
}

TEST(NetworkInfoService, StartSendsAnEventOnlyWhenItStartsOffline) {
    for (const bool connected : {true, false}) {
        auto source = std::make_unique<FakeSource>();
        source->current = connected ? QList<V>{V::Ethernet} : QList<V>{V::None};
        NetworkInfoService service(std::move(source));
        QSignalSpy spy(&service, &NetworkInfoService::onlineStatusChanged);
        service.init();
        EXPECT_EQ(service.isOnline(), connected);
        ASSERT_EQ(spy.size(), connected ? 0 : 1);
        if (!connected) {
            EXPECT_EQ(spy.at(0).at(0).toBool(), false);
        }
    }
}

TEST(NetworkInfoService, ChangeEventsFollowTheFlagOnly) {
    auto owned = std::make_unique<FakeSource>();
    FakeSource* source = owned.get();
    source->current = {V::Wifi};
    NetworkInfoService service(std::move(owned));
    service.init();
    QSignalSpy spy(&service, &NetworkInfoService::onlineStatusChanged);
    test::LogCapture log;

    source->report({V::Wifi});
    source->report({V::Ethernet});
    EXPECT_EQ(spy.size(), 0);
    source->report({V::None});
    source->report({});
    source->report({V::Wifi});
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy.at(0).at(0).toBool(), false);
    EXPECT_EQ(spy.at(1).at(0).toBool(), true);
    EXPECT_TRUE(service.isOnline());
    EXPECT_EQ(log.lines(), (QStringList{"NetworkInfoService: Status changed to OFFLINE",
                                      "NetworkInfoService: Status changed to ONLINE"}));
}

TEST(NetworkInfoService, AFailedFirstCheckIsOfflineWithoutAnEvent) {
    auto owned = std::make_unique<FakeSource>();
    FakeSource* source = owned.get();
    source->fail = true;
    NetworkInfoService service(std::move(owned));
    QSignalSpy spy(&service, &NetworkInfoService::onlineStatusChanged);
    test::LogCapture log;
    service.init();
    EXPECT_FALSE(service.isOnline());
    EXPECT_EQ(spy.size(), 0);
    EXPECT_TRUE(log.contains("NetworkInfoService: Error checking connectivity - "));
    source->report({V::Wifi});
    ASSERT_EQ(spy.size(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
}

// A till on a LAN without a way out (or with its back office on its own computer) sees no
// connection from the platform: an answer of the back office, of any status, makes it online;
// a request that reached no one does not, and the platform's next "none" makes it offline.
TEST(NetworkInfoService, TheBackOfficeAnsweringIsOnlineWhateverThePlatformSees) {
    struct Case {
        const char* name;
        std::optional<int> status;  // none: nobody listens
        bool online;
    };
    const Case cases[] = {{"ok", 200, true}, {"server error", 500, true}, {"refused", std::nullopt, false}};
    for (const Case& c : cases) {
        serviceLocator().reset();
        FakeSource* source = nullptr;
        DependencyInputs inputs;
        inputs.preferences = std::make_shared<prefs::MemoryPreferencesStore>();
        inputs.secureStore = std::make_shared<securestore::MemorySecureStore>();
        inputs.connectivitySource = [&source] {
            auto owned = std::make_unique<FakeSource>();
            owned->current = {V::None};
            source = owned.get();
            return owned;
        };
        setupDependencyInjection(inputs);
        NetworkInfoService& network = serviceLocator().get<NetworkInfoService>();
        ASSERT_FALSE(network.isOnline()) << c.name;

        test::ScriptedHttpServer server;
        ApiRequest request;
        request.path = QStringLiteral("/pos-api/ping");
        request.baseUrl = server.baseUrl();
        if (c.status) {
            server.enqueue(test::ScriptedReply::json(*c.status, QJsonObject{}));
        } else {
            request.baseUrl.setPort(test::ScriptedHttpServer().port());  // closed once the line ends
        }
        test::run(serviceLocator().get<ApiClient>().send(request));
        EXPECT_EQ(network.isOnline(), c.online) << c.name;

        source->report({V::None});
        EXPECT_FALSE(network.isOnline()) << c.name;
        serviceLocator().reset();
    }
}

// A back office that cannot be reached (nothing listens: the connection is refused) makes the
// till offline although the platform sees a connection, and a change the platform reports does
// not undo it; the next answer of any status does. A request whose outcome is unknown (the
// connection dropped after it went out) and an answer leave the till online.
TEST(NetworkInfoService, AnUnreachableBackOfficeIsOfflineUntilItAnswers) {
    struct Case {
        const char* name;
        std::function<void(test::ScriptedHttpServer&, ApiRequest&)> arrange;
        bool online;
    };
    const Case cases[] = {
        {"refused", [](test::ScriptedHttpServer&, ApiRequest& r) { r.baseUrl.setPort(test::ScriptedHttpServer().port()); },
         false},
        {"dropped after it went out",
         [](test::ScriptedHttpServer& s, ApiRequest&) { s.setHandler([](const auto&) { return test::ScriptedReply::dropped(); }); },
         true},
        {"answered 404", [](test::ScriptedHttpServer& s, ApiRequest&) { s.enqueue(test::ScriptedReply::json(404, QJsonObject{})); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serviceLocator().reset();
        FakeSource* source = nullptr;
        DependencyInputs inputs;
        inputs.preferences = std::make_shared<prefs::MemoryPreferencesStore>();
        inputs.secureStore = std::make_shared<securestore::MemorySecureStore>();
        inputs.connectivitySource = [&source] {
            auto owned = std::make_unique<FakeSource>();
            owned->current = {V::Ethernet};
            source = owned.get();
            return owned;
        };
        setupDependencyInjection(inputs);
        NetworkInfoService& network = serviceLocator().get<NetworkInfoService>();
        ApiClient& client = serviceLocator().get<ApiClient>();
        ASSERT_TRUE(network.isOnline());
        QSignalSpy changes(&network, &NetworkInfoService::onlineStatusChanged);

        test::ScriptedHttpServer server;
        ApiRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/tickets");
        request.baseUrl = server.baseUrl();
        request.baseUrl.setPath(QStringLiteral("/pos-api"));
        c.arrange(server, request);
        test::run(client.send(request));
        EXPECT_EQ(network.isOnline(), c.online);
        EXPECT_EQ(changes.size(), c.online ? 0 : 1);

        source->report({V::Wifi});
        EXPECT_EQ(network.isOnline(), c.online) << "a platform change is no answer";

        test::ScriptedHttpServer answering;
        answering.enqueue(test::ScriptedReply::json(503, QJsonObject{}));
        ApiRequest again;
        again.path = QStringLiteral("/pos-api/health");
        again.baseUrl = answering.baseUrl();
        test::run(client.send(again));
        EXPECT_TRUE(network.isOnline());
        serviceLocator().reset();
    }
}

// While the back office is held unreachable the service asks it through its probe, once at a
// time, whatever the platform reports; the client's probe tells what it found.
TEST(NetworkInfoService, AnUnreachableBackOfficeIsAskedThroughTheClientsProbe) {
    auto owned = std::make_unique<FakeSource>();
    FakeSource* source = owned.get();
    source->current = {V::Ethernet};
    NetworkInfoService network(std::move(owned));
    network.init();
    test::ScriptedHttpServer server;
    ApiClient client(ApiSettings{server.baseUrl(), 2000, 2000});
    QObject::connect(&client, &ApiClient::answered, &network, &NetworkInfoService::backOfficeAnswered);
    QObject::connect(&client, &ApiClient::unreachable, &network, &NetworkInfoService::backOfficeUnreachable);
    int asks = 0;
    network.setProbe([&]() {
        ++asks;
        return client.probe();
    });

    test::runVoid(network.recheckBackOffice());
    EXPECT_EQ(asks, 0) << "reachable: nothing to ask";

    // A platform that sees no connection still lets it ask: a back office on this machine (or
    // one the platform does not count) answers all the same.
    network.backOfficeUnreachable();
    source->report({V::None});
    EXPECT_FALSE(network.isOnline());
    server.enqueue(test::ScriptedReply::json(404, QJsonObject{}));
    test::runVoid(network.recheckBackOffice());
    EXPECT_EQ(asks, 1);
    EXPECT_TRUE(network.isOnline()) << "any answer is an answer";
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(server.requests().first().headers.contains("authorization"));
    source->report({V::Wifi});

    // Nothing listening: the probe keeps it unreachable.
    ApiClient nowhere(ApiSettings{QUrl(QStringLiteral("http://127.0.0.1:%1/pos-api").arg(test::ScriptedHttpServer().port())), 2000, 2000});
    QObject::connect(&nowhere, &ApiClient::unreachable, &network, &NetworkInfoService::backOfficeUnreachable);
    test::runVoid(nowhere.probe());
    EXPECT_FALSE(network.isOnline());
    EXPECT_TRUE(network.isBackOfficeUnreachable());
}

// The ask goes to a route of the published list with the till's own headers, so a back office
// that offers nothing else, and answers a request without them 401, knows it; its answer, any
// status, makes the back office reachable again.
TEST(NetworkInfoService, TheProbeAsksAPublishedRouteWithTheTillsHeaders) {
    test::BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks")});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    auto owned = std::make_unique<FakeSource>();
    owned->current = {V::Ethernet};
    NetworkInfoService network(std::move(owned));
    network.init();
    test::FakeTokenProvider tokens;
    SessionCutOff cutOff;
    ApiClient client(test::settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    QObject::connect(&client, &ApiClient::answered, &network, &NetworkInfoService::backOfficeAnswered);
    QObject::connect(&client, &ApiClient::unreachable, &network, &NetworkInfoService::backOfficeUnreachable);
    network.setProbe([&] { return client.probe(); });
    const struct {
        const char* name;
        QString institution;
        int status;
    } rows[] = {
        {"the place's own token", QStringLiteral("demo-kavarnia-2024"), 200},
        {"a token the back office refuses", QStringLiteral("not-a-place"), 401},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tokens.institutionToken = row.institution;
        backoffice.hook("POST", QStringLiteral("requests/clear"));
        network.backOfficeUnreachable();
        ASSERT_FALSE(network.isOnline());
        test::runVoid(network.recheckBackOffice());
        EXPECT_TRUE(network.isOnline());
        const QJsonArray seen = backoffice.hook("GET", QStringLiteral("requests"))["requests"].toArray();
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen.at(0)["method"].toString().toStdString(), "GET");
        EXPECT_EQ(seen.at(0)["path"].toString().toStdString(), "/cashRegisters");
        EXPECT_EQ(seen.at(0)["status"].toInt(), row.status);
    }
}

TEST(NetworkInfoService, ThePlatformSourceAnswersWithOrWithoutABackend) {
    PlatformConnectivitySource source;
    EXPECT_FALSE(source.currentKinds().isEmpty());
}

}  // namespace
}  // namespace quenla
