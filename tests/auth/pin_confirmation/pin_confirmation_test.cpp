/*
 * Tests the PIN confirmation for opening a shift in three separate layers: the pure size and
 * column rules of the PIN screen, the check that turns a PIN into a verdict, and the controller
 * that collects digits and acts on that verdict. The check runs against a real OfflinePin over an
 * in-memory store, preferring the admission list to the logins of the register. The controller
 * gets a scripted check instead, so its states can be tried without stored PINs. A fake clock
 * drives the pauses in both.
 */
#include "core/localization/localization.h"
#include "presentation/widgets/auth/pin_confirmation_dialog.h"
#include "presentation/widgets/auth/pin_layout.h"
#include "services/auth/pin_confirmation.h"

#include "securestore/secure_store.h"
#include "support/fake_clock.h"
#include "support/waits.h"

#include <QCoroSignal>
#include <functional>
#include <QCoroTask>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

const QString kToken = "inst-token-T";
const QByteArray kSalt("0123456789abcdef");
// Used both for the fixture's own records and for the admission lists built here. Each digest
// costs this many PBKDF2 rounds, so a low count keeps the tests quick.
constexpr int kIter = OfflinePin::kMinIterations;

// The expected values follow one chain. Width is held between 200 and 280; below a window height
// of 750 the layout is compact and the gap 10 instead of 12; a key is a third of the width left
// after two gaps, at most 64. Digits are 0.42 of the key, at most 26, and icons 0.34. For 180 x
// 700: width 200, key (200 - 20) / 3 = 60, digits 25.2, icons 20.4.
TEST(KeypadMeasures, FollowWidthAndWindowHeight) {
    struct Case {
        double width, windowHeight;
        KeypadMeasures expected;
    };
    const Case cases[] = {
        {400, 900, {false, 280, 12, 64, 26, 21.76}},
        {400, 700, {true, 280, 10, 64, 26, 21.76}},
        {180, 900, {false, 200, 12, 176.0 / 3, 0.42 * 176.0 / 3, 0.34 * 176.0 / 3}},
        {180, 700, {true, 200, 10, 60, 25.2, 20.4}},
        {240, 749.9, {true, 240, 10, 64, 26, 21.76}},
        {240, 750, {false, 240, 12, 64, 26, 21.76}},
        {0, 1000, {false, 200, 12, 176.0 / 3, 0.42 * 176.0 / 3, 0.34 * 176.0 / 3}},
    };
    for (const Case& c : cases) {
        const KeypadMeasures m = keypadMeasures(c.width, c.windowHeight);
        const std::string at = std::to_string(c.width) + " x " + std::to_string(c.windowHeight);
        EXPECT_EQ(m.compact, c.expected.compact) << at;
        EXPECT_DOUBLE_EQ(m.width, c.expected.width) << at;
        EXPECT_DOUBLE_EQ(m.gap, c.expected.gap) << at;
        // Key sizes come from a division by three and the font sizes from them, so they are
        // compared within a tolerance; width and gap are plain values.
        EXPECT_NEAR(m.key, c.expected.key, 1e-9) << at;
        EXPECT_NEAR(m.digitSize, c.expected.digitSize, 1e-9) << at;
        EXPECT_NEAR(m.iconSize, c.expected.iconSize, 1e-9) << at;
    }
    EXPECT_NEAR(keypadMeasures(180, 900).key, 58.67, 0.01);
    // Narrow keys bottom out at the clamps: 52 keys, 20 digits, 18 icons.
    const KeypadMeasures least = keypadMeasures(200, 900);
    EXPECT_GE(least.key, 52);
    EXPECT_GE(least.digitSize, 20);
    EXPECT_GE(least.iconSize, 18);
}

// Width must reach 720 in either case. Then a height below 860 is enough, or else a width of at
// least 1.5 times the height: 1500 x 1000 gives two columns, 1499.9 x 1000 does not. The pairs
// around each limit fix which side the limit itself belongs to.
TEST(LockLayout, TwoColumnsWhenLowerThan860OrLandscapeAndAtLeast720Wide) {
    struct Case {
        double w, h;
        bool two;
    };
    for (const Case c : {Case{1280, 660, true}, Case{1280, 900, false}, Case{700, 600, false}, Case{1280, 860, false},
                         Case{1280, 859.9, true}, Case{720, 600, true}, Case{719.9, 600, false}, Case{390, 780, false},
                         // Landscape desk screens less the header: full HD, 4K, 16:10; 5:4 and upright ones stack.
                         Case{1920, 1016, true}, Case{3840, 2000, true}, Case{1680, 986, true}, Case{1500, 1000, true},
                         Case{1499.9, 1000, false}, Case{1280, 960, false}, Case{1080, 1856, false}})
        EXPECT_EQ(useTwoColumns(c.w, c.h), c.two) << c.w << " x " << c.h;
}

// An undefined role leaves the field out altogether, which is a different case from a role that is
// present but null or of the wrong type.
QJsonObject staff(int id, const QJsonValue& role) {
    QJsonObject record{{"id", id}, {"name", QString("S%1").arg(id)}};
    if (!role.isUndefined()) record.insert("role", role);
    return record;
}

// Pairs each PIN with the staff record the list should return for it. Digests are made with the
// same function the lookup uses, under one shared salt.
QJsonObject admission(const QList<std::pair<QString, QJsonObject>>& entries) {
    QJsonArray list;
    for (const auto& [pin, record] : entries)
        list.append(QJsonObject{{"svyortka", QString::fromLatin1(OfflinePin::pinDigest(pin, kSalt, kIter).toBase64())},
                                {"staff", record}});
    return QJsonObject{{"iteracii", kIter}, {"sol", QString::fromLatin1(kSalt.toBase64())}, {"sotrudniki", list}};
}

// QCoro::waitFor does not come back from a task that throws: the pause is caught here.
struct Outcome {
    // Exactly one of the two fields is set: a verdict if the check finished, the remaining wait if
    // it was paused.
    std::optional<PinVerdict> verdict;
    std::optional<qint64> pauseMs;
};
// Turns only the pause into a value. Other exceptions still pass through, so a check that throws
// something else would meet the waitFor problem described above.
QCoro::Task<Outcome> capture(QCoro::Task<PinVerdict> task) {
    try {
        co_return Outcome{co_await std::move(task), std::nullopt};
    } catch (const OfflinePinPause& pause) {
        co_return Outcome{std::nullopt, pause.waitMs()};
    }
}

class PinCheckTest : public ::testing::Test {
protected:
    // Stands for an earlier online login on the given register, made at the current time of the
    // fake clock.
    void login(qint64 registerId, const QString& pin, int id, const QJsonValue& role) {
        pin_.remember(registerId, QJsonObject{{"accessToken", "a"}, {"staff", staff(id, role)}}, pin, id, kToken);
    }
    // Drops the pause, so a check stopped by one yields an empty optional and fails a comparison
    // with any verdict. Tests that expect a pause use outcome() instead.
    std::optional<PinVerdict> check(std::optional<qint64> registerId, const QString& pin) {
        return outcome(registerId, pin).verdict;
    }
    Outcome outcome(std::optional<qint64> registerId, const QString& pin) {
        return QCoro::waitFor(capture(checkPinOnTill(registerId, pin_, pin, kToken)));
    }

    test::FakeClock clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)};
    securestore::MemorySecureStore secure;
    // Declared after the store it is built on, so the store outlives it.
    OfflinePin pin_{PinSecureStore(secure), kIter};
};

// The right is granted for the JSON boolean true and nothing else. Text "true" and the number 1
// are not converted, and a missing or misshapen role or staff record means no right instead of an
// error.
TEST(MayOpenShift, OnlyTheBooleanTrueCounts) {
    struct Case {
        const char* name;
        QJsonValue staff;
        bool right;
    };
    const Case cases[] = {
        {"true", staff(1, QJsonObject{{"open_shift", true}}), true},
        {"false", staff(1, QJsonObject{{"open_shift", false}}), false},
        {"text true", staff(1, QJsonObject{{"open_shift", "true"}}), false},
        {"number 1", staff(1, QJsonObject{{"open_shift", 1}}), false},
        {"null", staff(1, QJsonObject{{"open_shift", QJsonValue::Null}}), false},
        {"missing right", staff(1, QJsonObject{{"close_shift", true}}), false},
        {"role not a map", staff(1, QJsonArray{"open_shift"}), false},
        {"no role", staff(1, QJsonValue::Undefined), false},
        {"staff not a map", QJsonValue("x"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(mayOpenShift(c.staff), c.right) << c.name;
}

// A usable list has the last word. PIN 4444 has a valid login with the right on register 5, but is
// judged wrong because the list does not contain it; falling back to logins would let removed
// staff in. The list is not tied to a register, so it also works when none is set.
TEST_F(PinCheckTest, AdmissionListDecidesAloneWhenUsable) {
    pin_.rememberAdmission(admission({{"1111", staff(1, QJsonObject{{"open_shift", true}})},
                                {"2222", staff(2, QJsonObject{{"open_shift", "true"}})},
                                {"3333", staff(3, QJsonObject{})}}),
                        kToken);
    login(5, "4444", 4, QJsonObject{{"open_shift", true}});  // only a login on this register
    struct Case {
        std::optional<qint64> registerId;
        QString pin;
        PinVerdict expected;
    };
    for (const Case& c : {Case{5, "1111", PinVerdict::allowed}, Case{std::nullopt, "1111", PinVerdict::allowed},
                          Case{5, "2222", PinVerdict::noRight}, Case{5, "3333", PinVerdict::noRight},
                          Case{5, "4444", PinVerdict::wrong}, Case{5, "9999", PinVerdict::wrong}})
        EXPECT_EQ(check(c.registerId, c.pin), c.expected) << c.pin.toStdString();
}

// Without a list, the logins made on this very register count. PIN 6666 is wrong on register 5 and
// allowed on 6, and with no register there is nothing to search, which gives unknown and not
// wrong.
TEST_F(PinCheckTest, WithoutAListTheRecordsOfThisRegisterDecide) {
    login(5, "1111", 1, QJsonObject{{"open_shift", true}});
    login(5, "2222", 2, QJsonObject{{"open_shift", false}});
    login(5, "3333", 3, QJsonValue::Undefined);
    login(6, "6666", 6, QJsonObject{{"open_shift", true}});
    struct Case {
        std::optional<qint64> registerId;
        QString pin;
        PinVerdict expected;
    };
    for (const Case& c : {Case{5, "1111", PinVerdict::allowed}, Case{5, "2222", PinVerdict::noRight},
                          Case{5, "3333", PinVerdict::noRight}, Case{5, "6666", PinVerdict::wrong},
                          Case{6, "6666", PinVerdict::allowed}, Case{std::nullopt, "1111", PinVerdict::unknown}})
        EXPECT_EQ(check(c.registerId, c.pin), c.expected) << c.pin.toStdString();
}

// Nobody has logged in online on this register: no PIN can be right, and none is counted.
TEST_F(PinCheckTest, ATillThatKnowsNoPinSaysSo) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<qint64> registerId;
        PinVerdict expected;
    };
    // The verdict is unknown where no valid PIN is stored for this register and wrong where at
    // least one exists. Expired logins count as none, while a single login or an admission list is
    // enough to make a guess wrong.
    const Case cases[] = {
        {"empty store", [] {}, 5, PinVerdict::unknown},
        {"no register stored", [] {}, std::nullopt, PinVerdict::unknown},
        {"only another register's logins", [this] { login(6, "1111", 1, QJsonObject{{"open_shift", true}}); }, 5,
         PinVerdict::unknown},
        {"only stale logins",
         [this] {
             login(5, "1111", 1, QJsonObject{{"open_shift", true}});
             clock.advance(OfflinePin::kLifetimeMs + 1000);
         },
         5, PinVerdict::unknown},
        {"a login of this register", [this] { login(5, "1111", 1, QJsonObject{{"open_shift", true}}); }, 5,
         PinVerdict::wrong},
        {"an admission list", [this] { pin_.rememberAdmission(admission({{"1111", staff(1, QJsonObject{})}}), kToken); }, 5,
         PinVerdict::wrong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing comes before arrange(), which fills the store for the case. Reporting a correct
        // PIN sets the count of wrong ones to zero, so no case inherits guesses from the one
        // before.
        secure.removeAll();
        pin_.recordVerdict(true);
        c.arrange();
        // One try short of the pause, so each of these still returns its verdict.
        for (int i = 0; i < OfflinePin::kWrongPinsBeforePause - 1; ++i) EXPECT_EQ(check(c.registerId, "9999"), c.expected);
        // Only guesses against a known PIN bring the pause: the fifth says it instead of its verdict.
        const Outcome fifth = outcome(c.registerId, "9999");
        const bool pauses = c.expected == PinVerdict::wrong;
        // When the fifth guess sets off the pause, the verdict is empty and the wait is set.
        // Unknown verdicts are never counted, so there the fifth try looks like the first.
        EXPECT_EQ(fifth.verdict, pauses ? std::nullopt : std::optional(c.expected));
        EXPECT_EQ(fifth.pauseMs, pauses ? std::optional(OfflinePin::kFirstPauseMs) : std::nullopt);
        EXPECT_EQ(pin_.waitMs().has_value(), pauses);
        // Longer than the pause just started, so the next case begins with checks allowed.
        clock.advance(OfflinePin::kMaxPauseMs);
    }
}

TEST_F(PinCheckTest, WrongPinsBringTheBackOffAndAnAllowedPinEndsIt) {
    login(5, "1111", 1, QJsonObject{{"open_shift", true}});
    login(5, "2222", 2, QJsonObject{{"open_shift", false}});
    // A known PIN without the right neither counts nor resets.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(check(5, "0000"), PinVerdict::wrong);
    // Placed between the fourth and fifth wrong PIN to prove both halves: had it counted, the
    // pause would start here, and had it reset the count, the next wrong PIN would not start one.
    EXPECT_EQ(check(5, "2222"), PinVerdict::noRight);
    EXPECT_FALSE(pin_.waitMs());
    EXPECT_EQ(outcome(5, "0000").pauseMs, OfflinePin::kFirstPauseMs);  // the fifth wrong one says the pause
    EXPECT_EQ(pin_.waitMs(), OfflinePin::kFirstPauseMs);
    // During the pause even the correct PIN is turned away with the remaining time, and is not
    // looked at.
    EXPECT_EQ(outcome(5, "1111").pauseMs, OfflinePin::kFirstPauseMs);

    clock.advance(OfflinePin::kFirstPauseMs);
    EXPECT_EQ(check(5, "1111"), PinVerdict::allowed);
    // Four wrong PINs pass without a pause only because the allowed PIN cleared the count;
    // otherwise the first of them would already bring the next, longer one.
    for (int i = 0; i < 4; ++i) check(5, "0000");
    EXPECT_FALSE(pin_.waitMs());
}

// The dialog's state with a scripted check.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reads the fixture's fields when it is called, not when it is installed, so a test can
        // change pause, fail or verdicts between PINs. It never suspends, so the verdict has been
        // handled by the time type() returns and no event loop is needed.
        controller.setCheck([this](QString pin) -> QCoro::Task<PinVerdict> {
            // Logged before the throws, so checks that fail or are paused are counted too.
            checked << pin;
            if (pause) throw OfflinePinPause(*pause);
            if (fail) throw std::runtime_error("store unreadable");
            co_return verdicts.value(pin, PinVerdict::wrong);
        });
    }
    // Sends one character per call, as the controller ignores longer strings. The fourth digit
    // starts the check by itself; there is no confirm step.
    void type(const QString& digits) {
        for (QChar d : digits) controller.digit(QString(d));
    }

    test::FakeClock clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)};
    PinConfirmationController controller;
    QSignalSpy closed{&controller, &PinConfirmationController::finished};
    QHash<QString, PinVerdict> verdicts{
        {"1111", PinVerdict::allowed}, {"2222", PinVerdict::noRight}, {"3333", PinVerdict::unknown}};
    QStringList checked;
    std::optional<qint64> pause;
    bool fail = false;
};

// Only an allowed PIN closes the dialog. The other verdicts clear the digits, show their own text
// and leave it open for another try. A check that throws an ordinary error is shown as a wrong
// PIN, even for 2222, so a failing store never opens the shift.
TEST_F(ControllerTest, VerdictsCloseOrRefuse) {
    struct Case {
        QString pin;
        bool fails;
        const char* errorKey;  // nullptr: closed with true
    };
    // The allowed PIN has to stay last: it finishes the controller, and later cases would get no
    // check at all.
    for (const Case& c : {Case{"2222", false, "pinPidtverdzhennya.bezPrava"}, Case{"9999", false, "pinPidtverdzhennya.nevirnyj"},
                          Case{"3333", false, "pinPidtverdzhennya.pinNevidomyj"},
                          Case{"2222", true, "pinPidtverdzhennya.nevirnyj"}, Case{"1111", false, nullptr}}) {
        fail = c.fails;
        type(c.pin);
        if (!c.errorKey) {
            ASSERT_EQ(closed.count(), 1);
            EXPECT_EQ(closed.at(0).at(0).toBool(), true);
            continue;
        }
        EXPECT_EQ(closed.count(), 0) << c.pin.toStdString();
        EXPECT_EQ(controller.digitCount(), 0);
        EXPECT_FALSE(controller.busy());
        EXPECT_EQ(controller.errorText(), translate(c.errorKey));
    }
    // Closed: keys and cancel change nothing more.
    type("1111");
    controller.cancel();
    EXPECT_EQ(closed.count(), 1);
    // One check for each of the five cases; the PIN typed after closing did not start a sixth.
    EXPECT_EQ(checked.size(), 5);
}

// Input is taken only as a single digit from 0 to 9. "12" is dropped whole rather than cut to its
// first digit, and erasing with nothing typed does nothing.
TEST_F(ControllerTest, KeysEraseAndErrorText) {
    controller.digit("1");
    controller.digit("x");
    controller.digit("12");
    controller.digit(QString(QChar(0x0661)));  // an Arabic-Indic one is not a key of the keypad
    EXPECT_EQ(controller.digitCount(), 1);
    controller.erase();
    controller.erase();  // nothing left to erase
    EXPECT_EQ(controller.digitCount(), 0);

    type("9999");
    ASSERT_FALSE(controller.errorText().isEmpty());
    controller.erase();  // no digits: the error stays
    EXPECT_FALSE(controller.errorText().isEmpty());
    controller.digit("5");  // a new digit clears it
    EXPECT_TRUE(controller.errorText().isEmpty());
    // Three digits are now entered and one is erased. Incomplete PINs never reach the check, so
    // the log below holds only the first full one.
    type("55");
    controller.erase();
    EXPECT_EQ(controller.digitCount(), 2);
    EXPECT_EQ(checked, QStringList{"9999"});
}

// While a check is running the digits are frozen: neither a further digit nor an erase may alter
// the PIN being judged.
TEST_F(ControllerTest, BusyCheckIgnoresKeysAndAFifthDigit) {
    // A check that waits until released.
    QObject gate;
    bool released = false;
    controller.setCheck([&](QString pin) -> QCoro::Task<PinVerdict> {
        checked << pin;
        while (!released) co_await qCoro(&gate, &QObject::objectNameChanged);
        co_return PinVerdict::wrong;
    });
    type("12345");
    EXPECT_TRUE(controller.busy());
    EXPECT_EQ(controller.digitCount(), 4);
    controller.erase();
    controller.digit("6");
    EXPECT_EQ(controller.digitCount(), 4);
    // The flag has to be set before the signal. The check looks at it again on waking, and would
    // go back to waiting for a signal that never comes.
    released = true;
    gate.setObjectName("go");
    (void)QTest::qWaitFor([&] { return !controller.busy(); }, test::kWaitBoundMs);
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(controller.digitCount(), 0);
    // One check with the first four digits; the fifth was neither kept for later nor used to start
    // another.
    EXPECT_EQ(checked, QStringList{"1234"});
}

// Cancelling closes at once with false, but the check is not stopped and later answers allowed.
// That late answer must not emit finished a second time or turn the refusal into a success.
TEST_F(ControllerTest, CancelWhileCheckingDropsTheVerdict) {
    QObject gate;
    bool answered = false;
    controller.setCheck([&](QString) -> QCoro::Task<PinVerdict> {
        co_await qCoro(&gate, &QObject::objectNameChanged);
        answered = true;
        co_return PinVerdict::allowed;
    });
    type("1111");
    controller.cancel();
    gate.setObjectName("go");
    // The verdict came back and was dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, test::kWaitBoundMs));
    // The flag is set just before the check returns, so it does not prove that the controller has
    // received the verdict. Running the pending events gives a late signal the chance to appear
    // before the count is taken.
    QCoreApplication::processEvents();
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toBool(), false);
}

// The wait is rounded up to whole seconds, 29500 ms showing as 30, so the text never promises an
// earlier end than the real one. Digits are cleared and keys ignored until it is over.
TEST_F(ControllerTest, PausedChecksShowTheWaitAndRestTheKeys) {
    pause = 29500;
    type("1111");
    EXPECT_TRUE(controller.waiting());
    EXPECT_EQ(controller.errorText(), translate("pinPidtverdzhennya.zachekajte", {{"seconds", "30"}}));
    EXPECT_EQ(controller.digitCount(), 0);
    controller.digit("1");
    EXPECT_EQ(controller.digitCount(), 0);

    // One millisecond before the end the keys still rest; the next one ends the wait and removes
    // its text, without a key being pressed.
    clock.advance(29499);
    EXPECT_TRUE(controller.waiting());
    clock.advance(1);
    EXPECT_FALSE(controller.waiting());
    EXPECT_TRUE(controller.errorText().isEmpty());
    // Lets the scripted check answer again, to show that the controller is fully usable after a
    // pause.
    pause.reset();
    type("1111");
    ASSERT_EQ(closed.count(), 1);
    EXPECT_TRUE(closed.at(0).at(0).toBool());
}

}  // namespace
}  // namespace quenla
