/*
 * Checks how payment terminals are found on a local network: picking the subnet, probing one host,
 * scanning a whole range, and searching for SSI terminals. Each test fills in a fake network with
 * interfaces and with addresses mapped to peers on local ports, then runs the service's
 * asynchronous calls through a driver tied to a fake clock. The fake network also records which
 * addresses were asked, so a test can check both what was found and what was tried. The SSI
 * address helpers are tested directly, without the fixture.
 */
#include "services/terminals/pos_terminal_service.h"
#include "services/terminals/ssi_search.h"

#include "support/fake_printer.h"
#include "support/log_capture.h"
#include "terminal_rig.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::FakeSsiTerminal;
using test::MappedNetwork;
using test::TalkingPeer;

class DiscoveryTest : public ::testing::Test {
public:
    // The network is shared with the service, so a test can change interfaces or mappings later
    // through `net` and the service sees it. Member order matters: the driver is built from a
    // reference to the clock, so the clock must be declared before it.
    DiscoveryTest() { service.setNetwork(net); }

    test::FakeClock clock;
    test::Driver driver{clock};
    std::shared_ptr<MappedNetwork> net = std::make_shared<MappedNetwork>();
    PosTerminalService service;
};

TEST_F(DiscoveryTest, SubnetComesFromTheWiredOrWirelessInterfaceThenAnyUsableOne) {
    struct Row {
        const char* name;
        QList<NetworkInterfaceEntry> nics;
        std::optional<QString> subnet;
        const char* logged;
    };
    // The first row lists the virtual adapter first, so taking the first entry would give
    // 192.168.56 instead of 192.168.1; it also puts an IPv6 address ahead of the IPv4 one. In the
    // third row eth0 has a name the first pass could accept but only loopback addresses, which
    // leaves docker0 to the fallback pass.
    const QList<Row> rows = {
        {"wired beside a virtual adapter",
         {MappedNetwork::nic("VirtualBox Host-Only Network", {"192.168.56.1"}),
          MappedNetwork::nic("Ethernet", {"fe80::1", "192.168.1.20"})},
         QStringLiteral("192.168.1"),
         R"(PosTerminalService: Using interface "ethernet" with IP 192.168.1.20, subnet: 192.168.1)"},
        {"a name in another language, by the second pass",
         {MappedNetwork::nic("Підключення до мережі", {"10.0.0.5"})},
         QStringLiteral("10.0.0"),
         R"(PosTerminalService: Using fallback interface "Підключення до мережі" with IP 10.0.0.5, subnet: 10.0.0)"},
        {"loopback skipped in both passes",
         {MappedNetwork::nic("Loopback Pseudo-Interface 1", {"127.0.0.1"}), MappedNetwork::nic("eth0", {"127.0.1.1", "::1"}),
          MappedNetwork::nic("docker0", {"172.17.0.1"})},
         QStringLiteral("172.17.0"),
         R"(PosTerminalService: Using fallback interface "docker0" with IP 172.17.0.1, subnet: 172.17.0)"},
        {"nothing usable", {MappedNetwork::nic("lo", {"127.0.0.1"})}, std::nullopt, "Found 1 network interfaces"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogCapture log;
        net->nics = row.nics;
        EXPECT_EQ(service.localSubnet(), row.subnet);
        // The expected text holds Cyrillic letters, so it is decoded as UTF-8 before it is
        // compared with the log.
        EXPECT_TRUE(log.contains(QString::fromUtf8(row.logged))) << log.lines().join('\n').toStdString();
    }

    test::LogCapture log;
    // A listing that fails is a different case from a list with nothing usable: the reason must
    // reach the log, and a scan must end empty without asking a single address.
    net->listingFails = true;
    EXPECT_EQ(service.localSubnet(), std::nullopt);
    EXPECT_TRUE(log.contains("PosTerminalService: Failed to get local subnet - interfaces unavailable"));
    EXPECT_TRUE(driver.drive(service.searchTerminals()).isEmpty());
    EXPECT_TRUE(net->asked.isEmpty()) << "a scan without a network probed something";
}

TEST_F(DiscoveryTest, ProbeReadsTheAnswerAsATerminalOrNot) {
    struct Row {
        const char* name;
        QByteArray reply;
        bool terminal;
        std::optional<QString> terminalId;
    };
    // The spaces around the colon in the first reply must not hide the id. A bare "step" counts as
    // a terminal but carries no id, so found and identified are separate results.
    const QList<Row> rows = {
        {"terminal id read", R"({"method":"PingDevice","params":{"terminalId" : "T-77"}})", true, QStringLiteral("T-77")},
        {"OK is no terminal", "OK", false, std::nullopt},
        {"step without JSON is a terminal", "step", true, std::nullopt},
        {"1 s of silence", "", false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TalkingPeer peer(row.reply);
        net->map("192.168.1.40", 2000, peer.port());
        const std::optional<PosTerminalDevice> found = driver.drive(service.checkHost("192.168.1.40", 2000));
        // What the host got is exactly the probe, ended by one NUL byte.
        EXPECT_EQ(peer.received, QByteArray(R"({"method":"PingDevice","step":0})") + QByteArray(1, '\0'));
        // This must be an ASSERT, because the lines below dereference the result whenever a
        // terminal is expected.
        ASSERT_EQ(found.has_value(), row.terminal);
        if (!found) continue;
        EXPECT_EQ(found->id, "pos_192.168.1.40:2000");
        EXPECT_EQ(found->name, "POS Terminal (192.168.1.40)");
        EXPECT_EQ(found->provider, PosTerminalProvider::privatbank);
        EXPECT_EQ(found->host, "192.168.1.40");
        // The device reports the port that was asked for, not the local port the peer really
        // listens on.
        EXPECT_EQ(found->port, 2000);
        EXPECT_EQ(found->terminalId, row.terminalId);
    }
    EXPECT_EQ(driver.drive(service.checkHost("192.168.1.41", 2000)), std::nullopt) << "a refused host";
}

// A peer that talks without end holds neither a probe nor the connection test past its limit,
// and what it says reaches the log only as a size.
TEST_F(DiscoveryTest, AnEndlessTalkerMeetsTheOverallLimitAndStaysOutOfTheLog) {
    struct Row {
        const char* name;
        bool probe;
        qint64 limitMs;
    };
    for (const Row& row : {Row{"probe", true, 5000}, Row{"connection test", false, 15000}}) {
        SCOPED_TRACE(row.name);
        test::LogCapture log;
        test::StreamingPeer peer("SECRET-TOKEN-no-marker ");
        net->map("192.168.1.50", 2000, peer.port());
        const QDateTime started = clock.now();
        bool ended = false;
        // The two calls give different result types, so each row fills one handle and leaves the
        // other a null pointer. Only the handle chosen by row.probe may be dereferenced.
        auto running = row.probe ? driver.start(service.checkHost("192.168.1.50", 2000))
                                 : std::shared_ptr<std::optional<test::Got<std::optional<PosTerminalDevice>>>>();
        auto testing = row.probe ? std::shared_ptr<std::optional<test::Got<bool>>>()
                                 : driver.start(service.testConnection("127.0.0.1", int(peer.port())));
        // At most 600 steps of 50 ms make 30000 ms of fake time, twice the longer limit, so a call
        // that never ends fails the test instead of hanging it. Settling before each check lets
        // pending work run before the clock moves on.
        for (int i = 0; i < 600 && !ended; ++i) {
            test::Driver::settle();
            ended = row.probe ? running->has_value() : testing->has_value();
            if (!ended) clock.advance(50);
        }
        EXPECT_FALSE(log.contains("SECRET-TOKEN")) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(ended) << "still reading after " << started.msecsTo(clock.now()) << " ms";
        if (!ended) continue;
        // The slack of 100 ms is two clock steps, since the end is only noticed between steps.
        EXPECT_LE(started.msecsTo(clock.now()), row.limitMs + 100);
        if (row.probe) {
            ASSERT_TRUE((*running)->value.has_value());
            // The optionals are nested: the outer one is filled once the call has ended, `value`
            // once it gave a result, and the innermost holds the device, which must be absent
            // here.
            EXPECT_FALSE((*running)->value->has_value());
        } else {
            ASSERT_TRUE((*testing)->value.has_value());
            EXPECT_FALSE(*(*testing)->value);
        }
    }
}

TEST_F(DiscoveryTest, OnePortScanListsTerminalsInAddressOrder) {
    net->nics = {MappedNetwork::nic("Wi-Fi", {"192.168.1.20"})};
    TalkingPeer late(R"({"method":"PingDevice","responseCode":"0000"})");
    TalkingPeer early("step");
    TalkingPeer chatter("hello");
    net->map("192.168.1.200", 2000, late.port());
    net->map("192.168.1.3", 2000, early.port());
    net->map("192.168.1.50", 2000, chatter.port());
    const QList<PosTerminalDevice> found = driver.drive(service.searchTerminals());
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].host, "192.168.1.3");
    EXPECT_EQ(found[1].host, "192.168.1.200");
    EXPECT_EQ(net->asked.size(), 254);
    EXPECT_TRUE(net->asked.contains("192.168.1.1:2000"));
    EXPECT_TRUE(net->asked.contains("192.168.1.254:2000"));
}

TEST_F(DiscoveryTest, EightPortScanKeepsAnAddressOnceAndNeverWritesToAPrinter) {
    net->nics = {MappedNetwork::nic("Ethernet", {"192.168.1.20"})};
    TalkingPeer on2000("step");
    TalkingPeer on8080("step");
    TalkingPeer only8080(R"({"method":"PingDevice"})");
    test::FakePrinter printer;
    ASSERT_TRUE(printer.listen());
    // Host .7 answers on two ports but must be listed once, under 2000; host .9 shows that a
    // terminal found only on 8080 is still kept.
    net->map("192.168.1.7", 2000, on2000.port());
    net->map("192.168.1.7", 8080, on8080.port());
    net->map("192.168.1.9", 8080, only8080.port());
    net->map("192.168.1.30", 9100, printer.port());

    const QList<PosTerminalDevice> found = driver.drive(service.searchTerminalsMultiPort());
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].id, "pos_192.168.1.7:2000");
    EXPECT_EQ(found[1].id, "pos_192.168.1.9:8080");
    EXPECT_EQ(net->asked.size(), 8 * 254);
    // Without a connection, the zero-byte check below would pass even if the printer's port had
    // never been tried.
    EXPECT_GE(printer.connections(), 1) << "the printer's port was not tried";
    EXPECT_EQ(printer.bytesReceived(), 0) << "bytes reached the receipt printer";
    EXPECT_TRUE(printer.jobs().isEmpty());
}

TEST_F(DiscoveryTest, NetworkReportListsIPv4InterfacesAndTheSubnet) {
    // The second interface has only an IPv6 address, so it must drop out of the report entirely.
    net->nics = {MappedNetwork::nic("Ethernet", {"192.168.1.20", "fe80::2"}), MappedNetwork::nic("tun0", {"fd00::5"})};
    QVariantMap info = driver.drive(service.getNetworkInfo());
    EXPECT_EQ(info.value("detectedSubnet").toString(), "192.168.1");
    const QVariantList nics = info.value("interfaces").toList();
    ASSERT_EQ(nics.size(), 1);
    EXPECT_EQ(nics[0].toMap().value("name"), "Ethernet");
    EXPECT_EQ(nics[0].toMap().value("addresses").toStringList(), QStringList{"192.168.1.20"});
    EXPECT_FALSE(info.contains("error"));
    EXPECT_FALSE(info.value("timestamp").toString().isEmpty());

    // The interfaces set above stay in place, so the empty list and null subnet come from the
    // failed listing alone.
    net->listingFails = true;
    info = driver.drive(service.getNetworkInfo());
    EXPECT_EQ(info.value("error").toString(), "interfaces unavailable");
    EXPECT_TRUE(info.value("interfaces").toList().isEmpty());
    EXPECT_TRUE(info.value("detectedSubnet").isNull());
}

TEST(SsiAddressTest, PrivateAddresses) {
    struct Row {
        const char* address;
        bool isPrivate;
    };
    // The rows sit on both sides of the 172.16 to 172.31 range, then cover a part that is not a
    // number and addresses with three or five parts.
    for (const Row& row : {Row{"10.0.0.1", true}, Row{"172.15.0.1", false}, Row{"172.16.0.1", true},
                           Row{"172.31.255.1", true}, Row{"172.32.0.1", false}, Row{"192.168.0.9", true},
                           Row{"192.169.0.9", false}, Row{"203.0.113.8", false}, Row{"10.0.x.1", false},
                           Row{"10.0.0", false}, Row{"10.0.0.1.5", false}}) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(ssiPrivateAddress(row.address), row.isPrivate);
    }
}

TEST(SsiAddressTest, CandidatesTakeEveryGatewayFirstAndLeaveOutTheTillsOwnAddresses) {
    // Both gateways come first, then the rest network by network without the till's own address.
    // That is 253 candidates per network, 506 in all.
    QStringList expected = {"192.168.1.1", "10.1.2.1"};
    for (int i = 2; i <= 254; ++i)
        if (i != 20) expected << QStringLiteral("192.168.1.%1").arg(i);
    for (int i = 2; i <= 254; ++i)
        if (i != 3) expected << QStringLiteral("10.1.2.%1").arg(i);
    // A public address and a second address in the same network must add no further gateway. Only
    // the first two entries are compared, because `expected` was built for one own address per
    // network.
    EXPECT_EQ(ssiCandidates({"192.168.1.20", "8.8.4.4", "10.1.2.3", "192.168.1.21"}).mid(0, 2), expected.mid(0, 2));
    EXPECT_EQ(ssiCandidates({"192.168.1.20", "10.1.2.3"}), expected);
    EXPECT_TRUE(ssiCandidates({"8.8.4.4", "100.64.0.1"}).isEmpty());
    EXPECT_TRUE(ssiCandidates({}).isEmpty());
}

TEST_F(DiscoveryTest, SsiSearchKeepsOnlyCandidatesThatPassTheCheck) {
    net->nics = {MappedNetwork::nic("Wi-Fi", {"192.168.1.20", "fe80::1"}), MappedNetwork::nic("lo", {"127.0.0.1"})};
    FakeSsiTerminal good;
    FakeSsiTerminal busy;
    // This peer speaks the protocol but answers the ping with an error, so a reply alone is not
    // enough to be listed.
    busy.alwaysOnMethod("PingDevice", FakeSsiTerminal::answer(FakeSsiTerminal::errorReply("PingDevice", "E1", "busy")));
    net->map("192.168.1.9", 3000, good.port());
    net->map("192.168.1.5", 3000, busy.port());
    const QList<PosTerminalDevice> found = driver.drive(service.searchSsiTerminals());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].id, "ssi_192.168.1.9:3000");
    EXPECT_EQ(found[0].name, "SSI (192.168.1.9)");
    EXPECT_EQ(found[0].provider, PosTerminalProvider::ssi);
    EXPECT_EQ(found[0].port, 3000);
    EXPECT_EQ(found[0].terminalId, std::nullopt);
    EXPECT_EQ(good.methods(), QStringList{"PingDevice"});
    EXPECT_EQ(busy.methods(), QStringList{"PingDevice"});
    // Lets a pending disconnect reach the fake terminal before its connection state is read.
    test::Driver::settle();
    EXPECT_FALSE(good.clientConnected()) << "the check's link was left open";
    EXPECT_FALSE(net->asked.contains("192.168.1.20:3000"));
}

TEST_F(DiscoveryTest, ProbesInFlightAreCappedSoTwoNetworksTakeTwoRounds) {
    net->nics = {MappedNetwork::nic("Ethernet", {"192.168.1.20", "10.1.2.3"})};
    // Addresses that hang keep their probes open, so the number in flight can climb to the cap;
    // quick refusals could free places too soon to show it.
    net->unmappedHang = true;
    EXPECT_TRUE(driver.drive(service.searchSsiTerminals()).isEmpty());
    EXPECT_EQ(net->asked.size(), 2 * 253);
    // Equality checks both sides: the cap is reached, and it is not passed.
    EXPECT_EQ(net->mostInFlight, PosTerminalService::kMaxProbesInFlight);
}

}  // namespace
}  // namespace quenla
