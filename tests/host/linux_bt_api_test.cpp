/*
 * Runs BluetoothManager over LinuxBtApi with a fake in place of QtBluetooth and checks both what
 * the manager returns and the lines it writes. A test scripts the fake through a shared state
 * object (devices, pairing, errors, partial writes), calls the manager, then reads the sockets,
 * bytes and clock from that same object. Waits are measured on the fake's own clock, so time
 * limits compare exactly. The final test puts the real QtBluetooth layer under the same manager.
 */
#include "bluetooth/bluetooth_manager.h"
#include "bluetooth/linux_bt_api.h"
#include "support/fake_bluetooth_layer.h"

#include <gtest/gtest.h>

namespace quenla::host {
namespace {

using test::FakeBluetoothLayer;
using Lines = std::vector<std::string>;
using SocketError = QBluetoothSocket::SocketError;
using namespace std::chrono_literals;

constexpr std::uint64_t kPrinter = 0xAABBCCDDEEFF;
const std::string kMac = "AA:BB:CC:DD:EE:FF";

std::string line(const std::string& text) { return "BluetoothManager: " + text; }
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

QBluetoothDeviceInfo device(quint64 address, const QString& name, quint32 classOfDevice) {
    return QBluetoothDeviceInfo(QBluetoothAddress(address), name, classOfDevice);
}

// The manager on the Linux layer over a fake QtBluetooth.
class LinuxLayerTest : public ::testing::Test {
protected:
    LinuxLayerTest() { manager.Initialize(); }

    // The index must not be past the end of the list. Tests take output.size() just before the
    // step they watch, which leaves out the lines Initialize() wrote in the constructor.
    Lines since(std::size_t from) const { return Lines(output.begin() + std::ptrdiff_t(from), output.end()); }

    std::shared_ptr<FakeBluetoothLayer::State> fake = std::make_shared<FakeBluetoothLayer::State>();
    // Declared before the manager, whose log callback writes here: members are destroyed in
    // reverse order, so the list outlives whatever the manager still logs.
    Lines output;
    BluetoothManager manager{std::make_unique<LinuxBtApi>(std::make_unique<FakeBluetoothLayer>(fake)), {},
                             [this](const std::string& text) { output.push_back(text); }};
};

TEST_F(LinuxLayerTest, OnlyPairedDevicesAreListed) {
    // The phone gets no pairing entry below and must drop out, while the nameless device stays in
    // with an empty name.
    fake->devices = {device(kPrinter, "Receipt 58", 0x040680), device(0x001122334455, "Phone", 0x5A020C),
                     device(0x665544332211, "", 0x1F00)};
    fake->pairing[kPrinter] = QBluetoothLocalDevice::Paired;
    fake->pairing[0x665544332211] = QBluetoothLocalDevice::AuthorizedPaired;
    fake->connected = {QBluetoothAddress(quint64(0x665544332211))};
    // The fourth value is the major class, bits 8 to 12 of the third: 0x040680 gives 0x06 and
    // 0x1F00 gives 0x1F.
    const std::vector<DeviceEntry> expected = {{"Receipt 58", kMac, 0x040680, 6, true, false},
                                               {"", "66:55:44:33:22:11", 0x1F00, 0x1F, true, true}};
    EXPECT_EQ(manager.GetPairedDevices(), expected);
    EXPECT_TRUE(manager.IsBluetoothEnabled());
    EXPECT_EQ(output.back(), line("Found 2 paired devices"));
}

TEST_F(LinuxLayerTest, ARadioPoweredOffIsNoRadio) {
    fake->powered = false;
    fake->devices = {device(kPrinter, "Receipt 58", 0x040680)};
    // The printer is known and paired, so the empty result can only come from the radio being off.
    fake->pairing[kPrinter] = QBluetoothLocalDevice::Paired;
    const std::size_t from = output.size();
    EXPECT_TRUE(manager.GetPairedDevices().empty());
    EXPECT_EQ(since(from), (Lines{line("Getting paired devices..."), line("No Bluetooth radio found")}));
    EXPECT_FALSE(manager.IsBluetoothEnabled());
    EXPECT_FALSE(fake->discovering);
}

TEST_F(LinuxLayerTest, ADiscoveryThatNeverEndsIsCutAtTenSeconds) {
    fake->discoveryTakes.reset();
    fake->devices = {device(kPrinter, "Receipt 58", 0x040680)};
    fake->pairing[kPrinter] = QBluetoothLocalDevice::Paired;
    const auto started = fake->now;
    // Cutting the search short does not discard it: the printer seen up to then is still returned.
    EXPECT_EQ(manager.GetPairedDevices().size(), 1u);
    EXPECT_EQ(fake->now - started, 10s);
    EXPECT_TRUE(fake->discoveryStopped);

    // One that ends sooner is waited for only that long.
    fake->discoveryTakes = 1500ms;
    const auto again = fake->now;
    manager.GetPairedDevices();
    EXPECT_EQ(fake->now - again, 1500ms);
    EXPECT_FALSE(fake->discoveryStopped);
}

TEST(LinuxBtApi, TheClassOfDeviceIsPutBackTogether) {
    // Qt stores service, major and minor class apart, so the value has to be rebuilt by shifting.
    // 0x5A020C splits into service 0x2D0, major 2 and minor 3; 0xFF1FFC fills the major and minor
    // fields completely. The two lowest bits are clear in these values because Qt does not keep
    // them.
    for (const quint32 classOfDevice : {0x040680u, 0x5A020Cu, 0x1F00u, 0x000000u, 0xFF1FFCu}) {
        SCOPED_TRACE(classOfDevice);
        EXPECT_EQ(LinuxBtApi::classOfDevice(device(kPrinter, "x", classOfDevice)), classOfDevice);
    }
}

TEST_F(LinuxLayerTest, SocketErrorsReadAsWinsockErrors) {
    struct Row {
        SocketError error;
        std::string logged;
    };
    const std::vector<Row> rows = {
        {SocketError::HostNotFoundError, "10065 (Host unreachable - printer out of range)"},
        {SocketError::ServiceNotFoundError, "10061 (Connection refused - printer may not support SPP)"},
        {SocketError::NetworkError, "10050 (Network down - Bluetooth adapter disabled)"},
        {SocketError::RemoteHostClosedError, "10054 (Unknown error)"},
        {SocketError::UnsupportedProtocolError, "10043 (Unknown error)"},
        {SocketError::MissingPermissionsError, "10013 (Unknown error)"},
        {SocketError::OperationError, "10022 (Unknown error)"},
        {SocketError::UnknownSocketError, "10022 (Unknown error)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.logged);
        fake->connectErrors[kPrinter] = row.error;
        const std::size_t from = output.size();
        EXPECT_FALSE(manager.Connect(kMac));
        const Lines written = since(from);
        // Guards the index below: with fewer than two lines the unsigned subtraction would wrap
        // around.
        ASSERT_GE(written.size(), 2u);
        EXPECT_EQ(written[written.size() - 2], line("connect() failed with error " + row.logged));
    }
    // A connect the system never settles ends as a time-out.
    fake->connectErrors.clear();
    fake->connectHangs = true;
    const auto started = fake->now;
    EXPECT_FALSE(manager.Connect(kMac));
    EXPECT_EQ(fake->now - started, LinuxBtApi::kConnectLimit);
    EXPECT_EQ(output[output.size() - 2],
              line("connect() failed with error 10060 (Connection timed out - printer may be off)"));
    // Covers the sockets of all the rows above as well as the hanging one: a failed connect must
    // not leave its socket open.
    for (const auto& [number, socket] : fake->sockets) EXPECT_TRUE(socket.closed) << number;
}

TEST_F(LinuxLayerTest, ASocketThatTakesPartOfTheBytesGetsTheRest) {
    // The eight bytes go out as ABC, then DE, then FGH once the script is used up, so the sender
    // has to move on by the count actually taken.
    fake->writes = {{3, false, {}}, {2, false, {}}};
    EXPECT_TRUE(manager.Print(kMac, bytes("ABCDEFGH"), "p", "job"));
    EXPECT_EQ(fake->written.value(kPrinter), QByteArray("ABCDEFGH"));
    EXPECT_EQ(fake->sockets.at(1).state, QBluetoothSocket::SocketState::ConnectedState);
    EXPECT_EQ(output.back(), line("Print successful, sent 8 bytes"));
}

TEST_F(LinuxLayerTest, AStalledOrBrokenSendFailsAndTheNextPrintConnectsAgain) {
    struct Row {
        const char* name;
        FakeBluetoothLayer::Write write;
        std::string logged;
        std::chrono::milliseconds waited;
    };
    const std::vector<Row> rows = {
        {"stalled", {-1, true, {}}, "Send failed with error: 10060", 15s},
        {"closed by the printer", {-1, false, SocketError::RemoteHostClosedError}, "Send failed with error: 10054", 0ms},
        {"adapter gone", {-1, false, SocketError::NetworkError}, "Send failed with error: 10050", 0ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Needed for each row, since the failure before it dropped the connection. It stands
        // before the clock is read, so only the send is timed.
        ASSERT_TRUE(manager.Connect(kMac));
        fake->writes = {row.write};
        const auto started = fake->now;
        EXPECT_FALSE(manager.Print(kMac, bytes("receipt"), "p", "job"));
        EXPECT_EQ(output.back(), line(row.logged));
        EXPECT_EQ(fake->now - started, row.waited);
        EXPECT_FALSE(manager.IsConnected(kMac));
    }
    // Exactly one more socket shows that the print opened a new connection and did not reuse the
    // broken one.
    const std::size_t opened = fake->sockets.size();
    EXPECT_TRUE(manager.Print(kMac, bytes("next"), "p", "job"));
    EXPECT_EQ(fake->sockets.size(), opened + 1);
}

TEST_F(LinuxLayerTest, NothingOpensBeforeTheStart) {
    // Undoes the fixture's Initialize(). Connect() then fails with 10093, Winsock's code for a
    // missing startup, before the fake is asked for a socket.
    manager.Dispose();
    const std::size_t from = output.size();
    EXPECT_FALSE(manager.Connect(kMac));
    EXPECT_EQ(since(from)[2], line("socket() failed with error 10093"));
    EXPECT_TRUE(fake->sockets.empty());
}

// QtBluetooth itself on a machine without an adapter (skipped where one is powered).
TEST(QtBluetoothLayer, WithoutARadioNothingIsFound) {
    auto layer = makeQtBluetoothLayer();
    // Asked before the layer is moved into the manager, as the pointer is empty afterwards.
    if (layer->radioPowered()) GTEST_SKIP() << "this machine has a Bluetooth radio";
    Lines output;
    BluetoothManager manager(std::make_unique<LinuxBtApi>(std::move(layer)), {},
                             [&](const std::string& text) { output.push_back(text); });
    EXPECT_FALSE(manager.IsBluetoothEnabled());
    const std::size_t from = output.size();
    EXPECT_TRUE(manager.GetPairedDevices().empty());
    EXPECT_EQ(Lines(output.begin() + std::ptrdiff_t(from), output.end()),
              (Lines{line("Getting paired devices..."), line("No Bluetooth radio found")}));
}

}  // namespace
}  // namespace quenla::host
