/*
 * Drives a BluetoothManager through a scripted Bluetooth layer and checks the results it returns,
 * the lines it writes and the reports it gives the application; two table tests at the end check
 * window scaling and placement. The fixture shares one state object with the layer: a test scripts
 * errors, send results or devices in it, calls the manager, then reads back what the layer saw.
 * Log checks follow one order: take mark(), make the call, compare since() with the expected
 * lines. The state and the log carry over between calls within a test, so later expectations build
 * on earlier ones.
 */
#include "bluetooth/bluetooth_manager.h"
#include "support/scripted_bt_api.h"
#include "window_geometry.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <mutex>

namespace quenla::host {
namespace {

using test::ScriptedBtApi;
using Lines = std::vector<std::string>;
using Report = std::pair<std::string, std::string>;

// The same address as kMac in number form: the layer's records are keyed by the number, the
// manager's links and log lines by the text.
constexpr std::uint64_t kPrinter = 0xAABBCCDDEEFF;
const std::string kMac = "AA:BB:CC:DD:EE:FF";

// The manager puts this prefix before each of its lines; expectations leave it out and get it back
// here.
std::string line(const std::string& text) { return "BluetoothManager: " + text; }

Lines lines(std::initializer_list<std::string> texts) {
    Lines result;
    for (const std::string& text : texts) result.push_back(line(text));
    return result;
}

// One byte per char, with no terminator added: "\x1b@hi" gives 4 bytes, because the hex escape
// ends at the @.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// What the manager told the application.
// The manager reports from every caller's thread: the records are kept under a lock.
struct RecordingChannel final : ManagerChannel {
    std::mutex mutex;
    Lines logged;
    std::vector<std::pair<std::string, std::string>> succeeded;  // job, printer
    std::vector<std::pair<std::string, std::string>> failed;     // job, error
    void logMessage(const std::string& text, std::int64_t timestampMs) override {
        // The bound lies in November 2023 when read as milliseconds since 1970, so a zero or a
        // time given in seconds (about 1'700'000'000) fails.
        EXPECT_GT(timestampMs, 1'700'000'000'000);
        const std::lock_guard lock(mutex);
        logged.push_back(text);
    }
    void printSucceeded(const std::string& job, const std::string& printer) override {
        const std::lock_guard lock(mutex);
        succeeded.emplace_back(job, printer);
    }
    void printFailed(const std::string& job, const std::string& error) override {
        const std::lock_guard lock(mutex);
        failed.emplace_back(job, error);
    }
};

// A manager on the scripted layer, started, with its debug output kept.
class ManagerTest : public ::testing::Test {
protected:
    // Starts the manager before each test body, so the log already holds the start lines and one
    // startup is counted. Tests therefore compare from a mark, not from an empty log.
    ManagerTest() { manager.Initialize(); }

    // The lines written after `from`.
    Lines since(std::size_t from) {
        // Returns a copy, so the lock is free again before the caller compares. `from` must not
        // exceed the current size; a value from mark() qualifies, as the log only grows.
        const std::lock_guard lock(mutex);
        return Lines(output.begin() + std::ptrdiff_t(from), output.end());
    }
    std::size_t mark() {
        const std::lock_guard lock(mutex);
        return output.size();
    }

    // The manager takes the layer by unique_ptr, so this shared state is the test's way to script
    // it and to read its records afterwards.
    std::shared_ptr<ScriptedBtApi::State> state = std::make_shared<ScriptedBtApi::State>();
    std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
    // The mutex and the log must stay declared before the manager. Its callback uses both, and
    // members are built in declaration order and destroyed in reverse, so they exist for as long
    // as the manager can write.
    std::mutex mutex;
    Lines output;
    BluetoothManager manager{std::make_unique<ScriptedBtApi>(state), channel, [this](const std::string& text) {
                                 const std::lock_guard lock(mutex);
                                 output.push_back(text);
                             }};
};

TEST(MacAddress, NormalizeAndParse) {
    struct Row {
        const char* text;
        std::string key;
        std::uint64_t address;
    };
    // Twelve hex digits are regrouped into upper-case pairs whatever the separator; other digit
    // counts keep their own grouping. Parsing reads six groups, so "A:B:C:D:E:F" gives
    // 0x0A0B0C0D0E0F and a seventh group is ignored, while five groups give 0. The zz row loses
    // both letters, which leaves an empty first group, and that does not parse either. As 0 means
    // failure, the all-zero address counts as invalid too.
    const std::vector<Row> rows = {
        {"aa:bb:cc:dd:ee:ff", kMac, kPrinter},
        {"aa-bb-cc-dd-ee-ff", kMac, kPrinter},
        {"AABBCCDDEEFF", kMac, kPrinter},
        {"aa bb cc dd ee ff", kMac, kPrinter},
        {"AA:BB:CC:DD:EE", "AA:BB:CC:DD:EE", 0},
        {"00:00:00:00:00:00", "00:00:00:00:00:00", 0},
        {"A:B:C:D:E:F", "A:B:C:D:E:F", 0x0A0B0C0D0E0F},
        {"AA:BB:CC:DD:EE:FF:11", "AA:BB:CC:DD:EE:FF:11", kPrinter},
        {"", "", 0},
        {"zz:01:02:03:04:05", ":01:02:03:04:05", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(BluetoothManager::NormalizeMacAddress(row.text), row.key);
        // Parsing is given the normalized text, not the typed one, so each row checks the two
        // steps in the order they build on each other.
        EXPECT_EQ(BluetoothManager::ParseMacAddress(BluetoothManager::NormalizeMacAddress(row.text)), row.address);
    }
    EXPECT_EQ(BluetoothManager::FormatAddress(0x0A0B0C0D0E0F), "0A:0B:0C:0D:0E:0F");
}

TEST_F(ManagerTest, TheFourSpellingsShareOneLinkAndOneLock) {
    // Taken before the first Connect and compared by address after each one: the lock object of a
    // device must stay in place while links are added, since other threads may hold a reference to
    // it.
    std::mutex* lock = &manager.GetDeviceLock(kMac);
    for (const char* spelling : {"aa:bb:cc:dd:ee:ff", "aa-bb-cc-dd-ee-ff", "AABBCCDDEEFF", "aa bb cc dd ee ff"}) {
        SCOPED_TRACE(spelling);
        EXPECT_TRUE(manager.Connect(spelling));
        EXPECT_TRUE(manager.IsConnected(spelling));
        // GetDeviceLock is given the normalized key here, whereas Connect and IsConnected accept
        // any of the spellings and normalize for themselves.
        EXPECT_EQ(&manager.GetDeviceLock(BluetoothManager::NormalizeMacAddress(spelling)), lock);
    }
    // Four Connect calls opened one socket: the later three found the link under the shared key.
    EXPECT_EQ(state->socketsOpened, 1);
    const std::size_t from = mark();
    EXPECT_TRUE(manager.Connect("aabbccddeeff"));
    EXPECT_EQ(since(from), lines({"Connecting to " + kMac, "Already connected to " + kMac}));
}

// These texts come out of normalization unchanged, so the log shows them as typed. Both Connect
// and Print must stop at the parse, before a socket is opened, and Print must also report the
// failure to the application.
TEST_F(ManagerTest, AddressesThatDoNotParseConnectNothing) {
    for (const char* text : {"AA:BB:CC:DD:EE", "00:00:00:00:00:00", ""}) {
        SCOPED_TRACE(text);
        const std::size_t from = mark();
        EXPECT_FALSE(manager.Connect(text));
        EXPECT_EQ(since(from), lines({std::string("Connecting to ") + text, std::string("Invalid MAC address: ") + text}));
        const std::size_t printFrom = mark();
        EXPECT_FALSE(manager.Print(text, bytes("x"), "p", "job"));
        EXPECT_EQ(since(printFrom), lines({std::string("Printing 1 bytes to ") + text,
                                           std::string("Invalid MAC address for print: ") + text}));
    }
    EXPECT_EQ(state->socketsOpened, 0);
    EXPECT_EQ(channel->failed.back(), Report("job", "Invalid MAC address"));
}

TEST_F(ManagerTest, ShortAndLongTextsAreKeyedAsTyped) {
    EXPECT_TRUE(manager.Connect("A:B:C:D:E:F"));
    EXPECT_TRUE(manager.IsConnected("A:B:C:D:E:F"));
    // "A:B:C:D:E:F" and this spelling parse to the same number, yet links are looked up by text,
    // so the second one is not found.
    EXPECT_FALSE(manager.IsConnected("0A:0B:0C:0D:0E:0F"));
    EXPECT_TRUE(manager.Connect("AA:BB:CC:DD:EE:FF:11"));
    EXPECT_FALSE(manager.IsConnected(kMac));
    // The long text reaches the same printer on a link of its own.
    EXPECT_TRUE(manager.Connect(kMac));
    // The layer records the parsed number of each connect in order: the seven-group text and kMac
    // both arrive as kPrinter, on separate sockets.
    EXPECT_EQ(state->connects, (std::vector<std::uint64_t>{0x0A0B0C0D0E0F, kPrinter, kPrinter}));
    EXPECT_EQ(state->socketsOpened, 3);
}

TEST_F(ManagerTest, APrintConnectsOnceAndTheNextReusesTheSocket) {
    std::size_t from = mark();
    EXPECT_TRUE(manager.Print("aa:bb:cc:dd:ee:ff", bytes("\x1b@hi"), "printer-1", "job-1"));
    EXPECT_EQ(since(from), lines({"Printing 4 bytes to " + kMac, "CreateRfcommSocket for " + kMac,
                                  "Socket created successfully", "Attempting RFCOMM connect...",
                                  "RFCOMM connection successful!", "Print successful, sent 4 bytes"}));
    // With the link in place the four connection lines are gone: only the opening line and the
    // result remain.
    from = mark();
    EXPECT_TRUE(manager.Print(kMac, bytes("again"), "printer-1", "job-2"));
    EXPECT_EQ(since(from), lines({"Printing 5 bytes to " + kMac, "Print successful, sent 5 bytes"}));
    EXPECT_EQ(state->socketsOpened, 1);
    // The layer appends what it receives per address, so both jobs stand one after the other in
    // the order they were printed.
    EXPECT_EQ(state->received[kPrinter], "\x1b@hiagain");
    EXPECT_EQ(channel->succeeded, (std::vector<Report>{{"job-1", "printer-1"},
                                                                                     {"job-2", "printer-1"}}));
    // The application's channel must get the same lines as the debug callback, in the same order,
    // from the start lines of Initialize onward.
    EXPECT_EQ(channel->logged, since(0));
}

TEST_F(ManagerTest, ARefusingPrinterGetsNothingAndNothingIsKept) {
    // The scripted error stays set for this address, so each connect to it fails until the entry
    // is changed.
    state->connectErrors[kPrinter] = 10061;
    const std::size_t from = mark();
    EXPECT_FALSE(manager.Print(kMac, bytes("x"), "p", "job-9"));
    EXPECT_EQ(since(from),
              lines({"Printing 1 bytes to " + kMac, "CreateRfcommSocket for " + kMac, "Socket created successfully",
                     "Attempting RFCOMM connect...",
                     "connect() failed with error 10061 (Connection refused - printer may not support SPP)",
                     "Failed to connect for print"}));
    EXPECT_FALSE(manager.IsConnected(kMac));
    // The socket was created before connect() failed, so it has to be closed on this path, or each
    // failed attempt would leave one open.
    EXPECT_EQ(state->closed.size(), 1u);
    // The application gets a general text; the error number and its explanation go to the log.
    EXPECT_EQ(channel->failed.back(), Report("job-9", "Connection failed"));
}

TEST_F(ManagerTest, EveryConnectErrorHasItsSuffix) {
    // The last row stands for codes without a text of their own, which must still be logged with
    // their number.
    const std::vector<std::pair<int, std::string>> rows = {
        {10049, " (Address not available - wrong MAC address)"},
        {10050, " (Network down - Bluetooth adapter disabled)"},
        {10051, " (Network unreachable - Bluetooth not enabled)"},
        {10060, " (Connection timed out - printer may be off)"},
        {10061, " (Connection refused - printer may not support SPP)"},
        {10065, " (Host unreachable - printer out of range)"},
        {10054, " (Unknown error)"},
    };
    for (const auto& [error, suffix] : rows) {
        SCOPED_TRACE(error);
        state->connectErrors[kPrinter] = error;
        const std::size_t from = mark();
        EXPECT_FALSE(manager.Connect(kMac));
        const Lines written = since(from);
        // Guards the index below: sizes are unsigned, so size() - 2 on a shorter list would wrap
        // round to a huge value.
        ASSERT_GE(written.size(), 2u);
        EXPECT_EQ(written[written.size() - 2], line("connect() failed with error " + std::to_string(error) + suffix));
        EXPECT_EQ(written.back(), line("Failed to create RFCOMM socket"));
    }
}

TEST_F(ManagerTest, APartialSendGoesOnAndAFailedOneClosesTheLink) {
    // Each pair is the number of bytes a send accepts and its error, 0 for none. Five bytes are
    // offered and 2 go, then 3 are offered and 1 goes, then 2 are offered; the script is used up
    // by then and the layer takes the rest. That gives the sizes 5, 3, 2.
    state->sends = {{2, 0}, {1, 0}};
    EXPECT_TRUE(manager.Print(kMac, bytes("ABCDE"), "p", "job-1"));
    EXPECT_EQ(state->sendSizes, (std::vector<int>{5, 3, 2}));
    EXPECT_EQ(state->received[kPrinter], "ABCDE");

    // A send that fails after part went: the part is not sent again, the link is forgotten, and
    // the caller learns that part went.
    state->sends = {{3, 0}, {0, 10060}};
    std::size_t from = mark();
    bool partlySent = false;
    EXPECT_FALSE(manager.Print(kMac, bytes("12345"), "p", "job-2", &partlySent));
    // This tells the caller that paper may already carry part of the job: 3 of the 5 bytes went
    // before the error, so printing the whole job again would repeat them.
    EXPECT_TRUE(partlySent);
    EXPECT_EQ(since(from), lines({"Printing 5 bytes to " + kMac, "Send failed with error: 10060"}));
    EXPECT_EQ(state->received[kPrinter], "ABCDE123");
    EXPECT_FALSE(manager.IsConnected(kMac));
    EXPECT_EQ(channel->failed.back(), Report("job-2", "Send failed: 10060"));

    from = mark();
    EXPECT_TRUE(manager.Print(kMac, bytes("Z"), "p", "job-3"));
    // Index 2 follows the "Printing" and "CreateRfcommSocket" lines; finding the socket line there
    // shows that the job opened a new link instead of reusing the failed one.
    EXPECT_EQ(since(from)[2], line("Socket created successfully"));
    EXPECT_EQ(state->socketsOpened, 2);
}

// An empty job skips the send loop altogether but still opens the link, and it counts as a success
// with 0 bytes.
TEST_F(ManagerTest, APrintOfNoBytesStillConnects) {
    const std::size_t from = mark();
    EXPECT_TRUE(manager.Print(kMac, {}, "p", "job"));
    EXPECT_EQ(since(from).back(), line("Print successful, sent 0 bytes"));
    EXPECT_TRUE(manager.IsConnected(kMac));
    EXPECT_TRUE(state->sendSizes.empty());
}

TEST_F(ManagerTest, DisposeClosesEverythingAndSocketsFailUntilTheNextInitialize) {
    ASSERT_TRUE(manager.Connect(kMac));
    std::size_t from = mark();
    manager.Dispose();
    EXPECT_EQ(since(from), lines({"Disposing...", "Disposed"}));
    EXPECT_EQ(state->closed.size(), 1u);
    EXPECT_EQ(state->cleanups, 1);
    EXPECT_FALSE(manager.IsConnected(kMac));

    // Dispose ended the socket library, so the next job gets as far as socket() and fails there
    // with 10093, Winsock's code for a missing WSAStartup. The manager stays callable and reports
    // an ordinary failure.
    from = mark();
    EXPECT_FALSE(manager.Print(kMac, bytes("x"), "p", "job"));
    EXPECT_EQ(since(from), lines({"Printing 1 bytes to " + kMac, "CreateRfcommSocket for " + kMac,
                                  "socket() failed with error 10093", "Failed to connect for print"}));

    from = mark();
    manager.Initialize();
    EXPECT_EQ(since(from), lines({"Initializing...", "WSAStartup successful", "Initialized successfully"}));
    EXPECT_TRUE(manager.Print(kMac, bytes("x"), "p", "job"));
    // A second start does not start again.
    manager.Initialize();
    // One startup came from the fixture and one from the Initialize after Dispose; the last call
    // found the library running and added none.
    EXPECT_EQ(state->startups, 2);
}

// Builds its own manager because the startup error must be scripted before Initialize, which the
// fixture already calls in its constructor. It also passes an empty channel, so the manager has to
// work without an application to report to.
TEST(BluetoothManager, AFailedStartLeavesEverySocketFailing) {
    auto state = std::make_shared<ScriptedBtApi::State>();
    state->startupError = 10091;
    // Declared before the manager, whose callback writes to it. No lock is needed, as all calls
    // come from this one thread.
    Lines output;
    BluetoothManager manager(std::make_unique<ScriptedBtApi>(state), {},
                             [&](const std::string& text) { output.push_back(text); });
    manager.Initialize();
    EXPECT_EQ(output, lines({"Initializing...", "WSAStartup failed with error: 10091"}));
    EXPECT_FALSE(manager.Connect(kMac));
    EXPECT_EQ(output[output.size() - 2], line("socket() failed with error 10093"));
}

TEST_F(ManagerTest, PairedDevices) {
    struct Row {
        const char* name;
        bool radio;
        std::vector<BtDevice> devices;
        Lines logged;
        std::vector<DeviceEntry> entries;
    };
    // Without a radio the search stops early and logs no count; with a radio and no devices it
    // logs both the empty result and "Found 0". An entry adds the major class, bits 8 to 12 of the
    // class of device: 0x040680 gives 6 and 0x5A020C gives 2. A device without a name is still
    // listed, with the name left empty.
    const std::vector<Row> rows = {
        {"no radio", false, {}, lines({"Getting paired devices...", "No Bluetooth radio found"}), {}},
        {"none paired",
         true,
         {},
         lines({"Getting paired devices...", "No paired devices found", "Found 0 paired devices"}),
         {}},
        {"a printer and one without a name",
         true,
         {{"Принтер 58", kPrinter, 0x040680, true, false}, {"", 0x001122334455, 0x5A020C, true, true}},
         lines({"Getting paired devices...", "Found device: Принтер 58 (AA:BB:CC:DD:EE:FF)",
                "Found device:  (00:11:22:33:44:55)", "Found 2 paired devices"}),
         {{"Принтер 58", kMac, 0x040680, 6, true, false}, {"", "00:11:22:33:44:55", 0x5A020C, 2, true, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state->radio = row.radio;
        state->devices = row.devices;
        const std::size_t from = mark();
        EXPECT_EQ(manager.GetPairedDevices(), row.entries);
        EXPECT_EQ(since(from), row.logged);
        // Asked after the log comparison, so a line written by this call could not disturb the
        // expected lines.
        EXPECT_EQ(manager.IsBluetoothEnabled(), row.radio);
    }
}

TEST_F(ManagerTest, DisconnectClosesOnlyAKnownLink) {
    ASSERT_TRUE(manager.Connect(kMac));
    std::size_t from = mark();
    // An address without a link gets the opening line but no "Disconnected" line, and the existing
    // link must survive.
    manager.Disconnect("11:22:33:44:55:66");
    EXPECT_EQ(since(from), lines({"Disconnecting from 11:22:33:44:55:66"}));
    EXPECT_TRUE(state->closed.empty());
    from = mark();
    manager.Disconnect("aa-bb-cc-dd-ee-ff");
    EXPECT_EQ(since(from), lines({"Disconnecting from " + kMac, "Disconnected from " + kMac}));
    EXPECT_EQ(state->closed.size(), 1u);
    EXPECT_FALSE(manager.IsConnected(kMac));
}

// Two printers print side by side; two jobs for one printer take turns.
TEST_F(ManagerTest, DeviceLocksSerialiseOneAddressOnly) {
    constexpr std::uint64_t kOther = 0x112233445566;
    // Each connect waits until the other address is connecting too: only a parallel run ends.
    std::mutex gate;
    std::condition_variable changed;
    std::set<std::uint64_t> connecting;
    int metTheOther = 0;
    // The layer calls this on the connecting thread. Waiting releases the gate, so the second
    // thread can enter and wake the first. If connects were serialised, the first would time out
    // alone and only the second would see both addresses, leaving metTheOther at 1 instead of 2.
    state->during = [&](std::uint64_t address) {
        std::unique_lock lock(gate);
        connecting.insert(address);
        changed.notify_all();
        // The time limit turns a serialised run into a failed expectation instead of a hang.
        // Addresses are not removed from the set, so the condition stays true once met.
        if (changed.wait_for(lock, std::chrono::seconds(5), [&] { return connecting.size() == 2; })) ++metTheOther;
    };
    // Each flag is written by one thread and read after both joins, so they need no lock.
    bool first = false;
    bool second = false;
    std::thread a([&] { first = manager.Connect(kMac); });
    std::thread b([&] { second = manager.Connect("11:22:33:44:55:66"); });
    a.join();
    b.join();
    EXPECT_TRUE(first && second);
    EXPECT_EQ(connecting, (std::set<std::uint64_t>{kPrinter, kOther}));
    EXPECT_EQ(metTheOther, 2);

    // One address: never two of its sends at once, and each job's bytes stay together.
    std::atomic<int> inside = 0;
    std::atomic<int> most = 0;
    // Replaced after both threads have ended, so no call can be using the old hook. The link to
    // kMac is already open, so from here on it runs during sends. The short sleep keeps a send
    // open long enough for an overlap to show up as a count of 2.
    state->during = [&](std::uint64_t) {
        most = std::max(most.load(), ++inside);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --inside;
    };
    state->sends.clear();
    std::vector<std::thread> jobs;
    // The letter is captured by value, since the loop variable changes while the threads run. A
    // letter per thread makes the bytes of different threads distinguishable.
    for (char c : std::string("wxyz"))
        jobs.emplace_back([&, c] {
            for (int i = 0; i < 3; ++i) {
                // The script is shared with sends running for other threads, so it is changed
                // under the layer's own mutex. A one-byte entry splits a two-byte job over two
                // sends, which opens the gap where another job could slip in.
                state->mutex.lock();
                state->sends.push_back({1, 0});
                state->mutex.unlock();
                EXPECT_TRUE(manager.Print(kMac, bytes(std::string(2, c)), "p", "job"));
            }
        });
    for (std::thread& job : jobs) job.join();
    EXPECT_EQ(most.load(), 1);
    const std::string got = state->received[kPrinter];
    // 4 threads with 3 jobs of 2 bytes give 24. The check must stop the test on a mismatch,
    // because the loop below reads got[i + 1].
    ASSERT_EQ(got.size(), 24u);
    // Whole jobs start at even offsets, as in "wwxxww"; an interleaved pair such as "wx" there
    // would show that two jobs mixed.
    for (std::size_t i = 0; i < got.size(); i += 2) EXPECT_EQ(got[i], got[i + 1]) << got;
}

TEST(WindowGeometry, TheWindowScalesWithTheMonitor) {
    // At 96 dpi pixels equal the window's own units. 120 dpi is a factor of 1.25: 10 becomes 12.5
    // and is expected as 12, while 1280 becomes 1600. 144 dpi is a factor of 1.5.
    const std::vector<std::pair<int, WindowRect>> rows = {
        {96, {10, 10, 1280, 720}},
        {120, {12, 12, 1600, 900}},
        {144, {15, 15, 1920, 1080}},
    };
    for (const auto& [dpi, pixels] : rows) {
        SCOPED_TRACE(dpi);
        EXPECT_EQ(scaledWindowRect(kMainWindow, dpi), pixels);
    }
}

// The window opens whole on the screen's available area: where it fits as it is, else moved in,
// else shrunk to the area.
TEST(WindowGeometry, TheWindowFitsTheScreensAvailableArea) {
    // Each axis is settled by itself. The tight area just holds the window, since 10 + 1280 = 1290
    // and 10 + 720 = 730. With the bar on top, y moves from 10 to 40 and ends at 760, within the
    // area's end at 768, so the height stays. On the second screen x moves to the edge at 1920,
    // not to 1930: the offset of 10 is not added again.
    const struct Row {
        const char* name;
        WindowRect area;
        WindowRect placed;
    } rows[] = {
        {"a full HD screen", {0, 0, 1920, 1080}, {10, 10, 1280, 720}},
        {"just room for it at its place", {0, 0, 1290, 730}, {10, 10, 1280, 720}},
        {"a screen of its own size", {0, 0, 1280, 720}, {0, 0, 1280, 720}},
        {"a task bar on top", {0, 40, 1366, 728}, {10, 40, 1280, 720}},
        {"a task bar at the bottom", {0, 0, 1280, 690}, {0, 0, 1280, 690}},
        {"a smaller screen", {0, 0, 1024, 600}, {0, 0, 1024, 600}},
        {"a second screen to the right", {1920, 0, 1280, 1024}, {1920, 10, 1280, 720}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fittedWindowRect(kMainWindow, row.area), row.placed);
    }
}

}  // namespace
}  // namespace quenla::host
