/*
 * Runs the COM-port printing path with no real port: the mapping from Windows error text to user
 * message, the filters around the device search, and the transport with its retries. The fixture
 * hands one transport a factory of scripted links and a scripted finder. A test queues the outcome
 * of each open beforehand, drives the fake clock until the connect ends, then reads which ports
 * were opened and when. Waits between attempts therefore show up as offsets in the recorded
 * events. Each connect() makes a new entry, while the transport and the ports it holds live on
 * through the test.
 */
#include "services/printing/com_port_transport.h"
#include "com_port_rig.h"
#include "pool_rig.h"
#include "support/task_result.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::driveUntil;
using test::started;

// parseWindowsError looks for known texts inside the whole error string, so a longer code can be
// caught by the row of a shorter one: "error code is 21" contains "error code is 2" and gets that
// message. Text that matches no row comes back behind "Connection failed: ".
TEST(ComPortErrors, TheFirstRowWhoseTextOccursGivesTheMessage) {
    struct Row {
        const char* error;
        const char* message;
    };
    const QList<Row> rows{
        {"Open port failed, win32 error code is 0", "Printer not found. Turn on the printer and check Bluetooth pairing."},
        {"error code is 2", "Printer connection lost. Please re-pair the printer in Windows Settings."},
        // Plain substring tests: 21 begins with 2.
        {"error code is 21", "Printer connection lost. Please re-pair the printer in Windows Settings."},
        {"error code is 5", "Printer is busy. Try: 1) Turn printer off/on, 2) Restart Bluetooth in Windows Settings, 3) "
                            "Remove and re-pair the printer."},
        {"error code is 31", "Printer not responding. Turn it off and on again."},
        {"error code is 121", "Connection timed out. Move closer to the printer and try again."},
        {"error code is 433", "Bluetooth not ready. Turn off printer, wait 5 seconds, turn it back on and try again."},
        // 1167 and 1168 begin with 1, which no row tests, and with 11, which none does either.
        {"error code is 1167", "Printer not connected. Make sure Bluetooth is enabled and printer is on."},
        {"error code is 1168", "Printer not found. Re-pair the printer in Windows Bluetooth Settings."},
        {"error code is 995", "Connection aborted. Please try again."},
        {"error code is 87", "Wrong COM port detected. Try removing and re-pairing the printer."},
        {"the port is gone", "Connection failed: the port is gone"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        EXPECT_EQ(ComPortTransport::parseWindowsError(QString::fromUtf8(row.error)), QString::fromUtf8(row.message));
    }
}

TEST(ComPortSearch, OnlyAMacEntersTheScriptAndOnlyAPortNameComesOut) {
    // Separators are dropped and letters raised to upper case, so both spellings of an address
    // reach the search as the same twelve characters.
    EXPECT_EQ(macForSearch(QStringLiteral("00:1a:2B:3c:4D:5e")), QStringLiteral("001A2B3C4D5E"));
    EXPECT_EQ(macForSearch(QStringLiteral("00-1A-2B-3C-4D-5E")), QStringLiteral("001A2B3C4D5E"));
    // In order: empty, eleven digits, thirteen digits, a G that is no hex digit, a quote that
    // would end the string literal in the script, and a port name.
    for (const char* bad : {"", "001A2B3C4D5", "001A2B3C4D5E0", "00:1A:2B:3C:4D:5G", "001A2B3C4D5E'; rm", "COM5"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(macForSearch(QString::fromUtf8(bad)));
    }
    const QString script = comPortSearchScript(QStringLiteral("001A2B3C4D5E"));
    EXPECT_TRUE(script.contains(QLatin1String("BTHENUM")));
    EXPECT_TRUE(script.contains(QLatin1String("Contains('001A2B3C4D5E')")));

    // With two ports in the output the first one is taken, without the spaces and the carriage
    // return around it.
    EXPECT_EQ(portFromSearchOutput(QStringLiteral("  COM7\r\nCOM9\r\n")), QStringLiteral("COM7"));
    // The line must be a port name and nothing else: text in front, a missing number, four digits
    // or a trailing letter each give no port.
    for (const char* bad : {"", "\r\n", "Bluetooth COM7", "COM", "COM1234", "COM7x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(portFromSearchOutput(QString::fromUtf8(bad)));
    }
}

TEST(ComPortSearch, SavedPortsOfThisPlatform) {
#ifdef _WIN32
    const QStringList good{"COM1", "COM999"};
    // A saved name must be the bare form with at most three digits, so COM1000, a trailing space
    // and the device prefix are all refused.
    const QStringList bad{"COM1000", "/dev/rfcomm0", "COM1 ", "\\\\.\\COM1"};
#else
    const QStringList good{"/dev/rfcomm0", "/dev/ttyUSB12", "/dev/ttyACM1", "/dev/ttyS0"};
    // The whole path has to match. A good beginning is not enough ("/dev/rfcomm0/../sda"), nor is
    // a good file name in another directory ("/tmp/ttyS0").
    const QStringList bad{"COM5", "/dev/sda", "/dev/rfcomm0/../sda", "/dev/ttyUSB1000", "/tmp/ttyS0", "/dev/rfcomm"};
#endif
    for (const QString& name : good) EXPECT_TRUE(isPlatformPortName(name)) << name.toStdString();
    for (const QString& name : bad) EXPECT_FALSE(isPlatformPortName(name)) << name.toStdString();
}

// The COM-port transport over scripted links and search, on the fake clock.
class ComPortTest : public ::testing::Test {
protected:
    // The address is the saved port, or a MAC when no port is known; the id is what the second
    // search asks for after that port has failed.
    PosPrinterDevice device(const QString& id, const QString& address) const {
        PosPrinterDevice d;
        d.id = id;
        d.name = QStringLiteral("Bar printer");
        d.connectionType = PrinterConnectionType::bluetooth;
        d.address = address;
        return d;
    }

    // The new entry starts without the error and handle of an earlier connect, but the transport
    // still holds that connect's port. A connect that is unfinished after 120 s of fake time fails
    // the test and counts as false.
    bool connect(const PosPrinterDevice& d) {
        entry = std::make_shared<PrinterConnection>(d.id, d);
        auto answer = started(transport.connect(d, entry));
        EXPECT_TRUE(driveUntil(clock, [&] { return answer->has_value(); }, 120000, 100));
        return answer->value_or(false);
    }

    // Drops the five characters of "open " and skips other events, so "open COM5 @2000" is listed
    // as "COM5 @2000".
    QStringList opens() const {
        QStringList list;
        for (const QString& e : script->events)
            if (e.startsWith(QLatin1String("open "))) list << e.mid(5);
        return list;
    }

    test::FakeClock clock;
    // Links subtract this from the time of each open, so an open without a wait reads "@0". The
    // clock has to be declared above it, as members are initialized in declaration order.
    const qint64 startMs = clock.now().toMSecsSinceEpoch();
    std::shared_ptr<test::LinkScript> script = std::make_shared<test::LinkScript>();
    std::shared_ptr<test::ScriptedFinder> finder = std::make_shared<test::ScriptedFinder>();
    // The factory reads script and startMs each time it makes a link, but finder is passed on at
    // construction and so must be declared earlier.
    ComPortTransport transport{[this] { return std::make_unique<test::ScriptedLink>(script, startMs); }, finder,
                               test::windowsPortName};
    std::shared_ptr<PrinterConnection> entry;
};

TEST_F(ComPortTest, BluetoothNotReadyThreeTimesWaitsTwoSecondsThenTheSearchFindsAnotherPort) {
    script->outcomes[QStringLiteral("COM5")] = {"433", "433", "433"};
    // COM7 gets no queued outcomes, and a link with an empty queue opens.
    finder->ports[QStringLiteral("00:11:22:33:44:55")] = QStringLiteral("COM7");
    ASSERT_TRUE(connect(device(QStringLiteral("00:11:22:33:44:55"), QStringLiteral("COM5"))));
    // Three attempts use up COM5, with a wait after the first and the second but none after the
    // third: the search and the open of COM7 still happen at 4000.
    EXPECT_EQ(opens(), (QStringList{"COM5 @0", "COM5 @2000", "COM5 @4000", "COM7 @4000"}));
    EXPECT_EQ(finder->asked, QStringList{"00:11:22:33:44:55"});
    EXPECT_TRUE(entry->isConnected);
    EXPECT_EQ(entry->comPort, QStringLiteral("COM7"));
    EXPECT_FALSE(entry->lastError);
    ASSERT_TRUE(entry->connectionHandle);
    EXPECT_EQ(entry->connectionHandle->portName, QStringLiteral("COM7"));
    // Held ports are keyed by port name, and the COM5 that never opened leaves no key behind.
    EXPECT_EQ(transport.ports().keys(), QStringList{"COM7"});
}

TEST_F(ComPortTest, AttemptsAndWaitsFollowTheError) {
    struct Row {
        const char* name;
        QStringList outcomes;
        QStringList opens;
        std::optional<QString> error;
    };
    // The latest error sets the next wait: 1 s after a plain false, 5 s after code 5, 2 s after
    // 121 or 995. Codes 87 and 2 end the connect after one open.
    const QList<Row> rows{
        {"wrong port stops at once", {"87"}, {"COM5 @0"},
         "Wrong COM port detected. Try removing and re-pairing the printer."},
        {"no answer three times, a second apart", {"false", "false", "false"}, {"COM5 @0", "COM5 @1000", "COM5 @2000"},
         "Printer not responding. Make sure it is turned on."},
        {"busy waits five seconds", {"5", "ok"}, {"COM5 @0", "COM5 @5000"}, std::nullopt},
        {"time-out then aborted, two seconds each", {"121", "995", "121"}, {"COM5 @0", "COM5 @2000", "COM5 @4000"},
         "Connection timed out. Move closer to the printer and try again."},
        {"code 2 is not retried", {"2"}, {"COM5 @0"}, "Printer connection lost. Please re-pair the printer in Windows Settings."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script->events.clear();
        script->outcomes[QStringLiteral("COM5")] = row.outcomes;
        // The clock runs on from row to row, so opens are measured from the start of their own
        // row. If a row begins at 4000, "COM5 @6000" becomes "COM5 @2000".
        const qint64 began = clock.now().toMSecsSinceEpoch() - startMs;
        // An id that is no MAC: no second search.
        const bool connected = connect(device(QStringLiteral("bar"), QStringLiteral("COM5")));
        QStringList relative;
        for (const QString& open : opens())
            relative << QStringLiteral("COM5 @%1").arg(open.section(u'@', 1).toLongLong() - began);
        EXPECT_EQ(relative, row.opens);
        EXPECT_EQ(connected, !row.error);
        EXPECT_EQ(entry->lastError, row.error);
        EXPECT_TRUE(finder->asked.isEmpty());
        // Gives up the port of a row that connected, so that the next row does not begin with COM5
        // still held.
        EXPECT_FALSE(test::runVoid(transport.releasePorts()));
    }
}

TEST_F(ComPortTest, APortHeldByAnEarlierConnectIsClosedBeforeTheOpen) {
    ASSERT_TRUE(connect(device(QStringLiteral("bar"), QStringLiteral("COM5"))));
    script->events.clear();
    ASSERT_TRUE(connect(device(QStringLiteral("bar"), QStringLiteral("COM5"))));
    // The second connect has a new entry, so it can find the old port only through what the
    // transport holds under the name COM5.
    EXPECT_EQ(script->events, (QStringList{"close COM5", "open COM5 @" + QString::number(clock.now().toMSecsSinceEpoch() - startMs)}));
}

TEST_F(ComPortTest, AMacWithoutAPairedPortTriesNoOpen) {
    EXPECT_FALSE(connect(device(QStringLiteral("AA:BB:CC:DD:EE:FF"), QStringLiteral("AA:BB:CC:DD:EE:FF"))));
    EXPECT_TRUE(opens().isEmpty());
    // Asked once: the id is a MAC as well, yet no second search follows a first one that found
    // nothing.
    EXPECT_EQ(finder->asked, QStringList{"AA:BB:CC:DD:EE:FF"});
    EXPECT_EQ(entry->lastError,
              QStringLiteral("Printer not paired. Please pair \"Bar printer\" in Windows Bluetooth Settings first."));
    EXPECT_FALSE(entry->isConnected);

    // A MAC with a paired port opens that port.
    finder->ports[QStringLiteral("AA:BB:CC:DD:EE:FF")] = QStringLiteral("COM9");
    ASSERT_TRUE(connect(device(QStringLiteral("AA:BB:CC:DD:EE:FF"), QStringLiteral("AA:BB:CC:DD:EE:FF"))));
    EXPECT_EQ(entry->comPort, QStringLiteral("COM9"));
}

TEST_F(ComPortTest, AnIdOfTwelveCharactersCountsAsAMacForTheSecondSearchElevenDoesNot) {
    for (const QString& id : {QStringLiteral("001122334455"), QStringLiteral("00112233445")}) {
        SCOPED_TRACE(id.toStdString());
        finder->asked.clear();
        // Code 87 is not retried, so the connect goes straight to the decision whether to search.
        // The finder's table is empty, so both ids fail and differ only in what was asked.
        script->outcomes[QStringLiteral("COM5")] = {"87"};
        EXPECT_FALSE(connect(device(id, QStringLiteral("COM5"))));
        EXPECT_EQ(finder->asked, id.size() == 12 ? QStringList{id} : QStringList{});
    }
}

TEST_F(ComPortTest, TheSecondSearchRunsOnceAndNotForTheSamePort) {
    // The search names the port that failed: nothing more is tried.
    finder->ports[QStringLiteral("00:11:22:33:44:55")] = QStringLiteral("COM5");
    script->outcomes[QStringLiteral("COM5")] = {"87"};
    EXPECT_FALSE(connect(device(QStringLiteral("00:11:22:33:44:55"), QStringLiteral("COM5"))));
    // A second try of the port named by the search would add another open to this list.
    EXPECT_EQ(opens(), QStringList{"COM5 @0"});

    // Another port that fails too ends the connect with its error.
    script->events.clear();
    finder->asked.clear();
    finder->ports[QStringLiteral("00:11:22:33:44:55")] = QStringLiteral("COM7");
    script->outcomes[QStringLiteral("COM5")] = {"87"};
    script->outcomes[QStringLiteral("COM7")] = {"1168"};
    EXPECT_FALSE(connect(device(QStringLiteral("00:11:22:33:44:55"), QStringLiteral("COM5"))));
    // COM7 fails too, but the search is not repeated after it.
    EXPECT_EQ(finder->asked.size(), 1);
    EXPECT_EQ(opens().size(), 2);
    // This is the text for 1168 from COM7; the 87 of COM5 has been replaced.
    EXPECT_EQ(entry->lastError, QStringLiteral("Printer not found. Re-pair the printer in Windows Bluetooth Settings."));
}

TEST_F(ComPortTest, ASavedAddressThatIsNoPortOfThisSystemOpensNothing) {
    // The text starts with COM but has eleven characters, and windowsPortName accepts six at most,
    // so no link is asked to open it.
    EXPECT_FALSE(connect(device(QStringLiteral("bar"), QStringLiteral("COM5; del *"))));
    EXPECT_TRUE(opens().isEmpty());
    EXPECT_EQ(entry->lastError, QStringLiteral("Printer connection lost. Please re-pair the printer in Windows Settings."));
}

TEST_F(ComPortTest, PrintsAndProbesGoToTheOpenPortAndAFailedWriteMarksItClosed) {
    ASSERT_TRUE(connect(device(QStringLiteral("bar"), QStringLiteral("COM5"))));
    auto printed = started(transport.print(entry, QByteArray(1300, 'x')));
    ASSERT_TRUE(driveUntil(clock, [&] { return printed->has_value(); }, 1000));
    EXPECT_TRUE(printed->value());
    QList<qsizetype> sizes;
    for (const auto& [port, bytes] : script->writes) sizes << bytes.size();
    // Jobs are written in blocks of at most 512 bytes: 1300 = 512 + 512 + 276.
    EXPECT_EQ(sizes, (QList<qsizetype>{512, 512, 276}));

    auto probed = started(transport.probe(entry));
    ASSERT_TRUE(driveUntil(clock, [&] { return probed->has_value(); }, 1000));
    EXPECT_TRUE(probed->value());
    // A probe is a real write, of the ESC/POS reset ESC @, so it can notice a dead connection that
    // still looks open.
    EXPECT_EQ(script->writes.last().second, QByteArray("\x1b\x40", 2));

    script->writesFail = true;
    auto failed = started(transport.print(entry, "x"));
    ASSERT_TRUE(driveUntil(clock, [&] { return failed->has_value(); }, 1000));
    EXPECT_FALSE(failed->value());
    // The handle stays on the entry after the failed write, so its state can still be asked.
    EXPECT_FALSE(entry->connectionHandle->isOpen());
    auto probedAgain = started(transport.probe(entry));
    ASSERT_TRUE(driveUntil(clock, [&] { return probedAgain->has_value(); }, 1000));
    EXPECT_FALSE(probedAgain->value());

    // Disconnect closes the port kept under the entry's port.
    script->events.clear();
    // The failed write has already marked the port closed, and disconnect must still take it off
    // the transport's list.
    ASSERT_FALSE(test::runVoid(transport.disconnect(entry)));
    EXPECT_TRUE(transport.ports().isEmpty());
}

}  // namespace
}  // namespace quenla
