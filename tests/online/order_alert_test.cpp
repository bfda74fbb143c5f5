/*
 * Checks the sound played for a new order: first the generated WAV, in its header and at chosen
 * samples, then when the service plays it. The fixture's fake clock moves the guard time, and a
 * recording output takes the place of the sound device. An alert starts the guard whether or not
 * it was heard, and a further one within 1500 ms is dropped.
 */
#include "services/notifications/order_notification_service.h"

#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/recording_audio_out.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Samples follow the 44-byte header at two bytes each, so index 1 lies at byte 46. Nothing here
// checks bounds, so the size has to be asserted first.
qint16 sampleAt(const QByteArray& wav, int index) { return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * index); }
quint32 u32At(const QByteArray& wav, int offset) { return qFromLittleEndian<quint32>(wav.constData() + offset); }
quint16 u16At(const QByteArray& wav, int offset) { return qFromLittleEndian<quint16>(wav.constData() + offset); }

TEST(OrderAlert, TheChimeIsTwoNotesWithSilenceBetween) {
    const QByteArray wav = OrderNotificationService::generateNotificationTone();
    // 44 header bytes and 14112 bytes of samples; the RIFF size leaves out the first 8 bytes,
    // hence 14148. 14112 bytes are 7056 samples, or 0.32 s at 22050 Hz: two notes of 2646 samples
    // with 1764 silent ones between.
    ASSERT_EQ(wav.size(), 14156);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(u32At(wav, 4), 14148u);
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32At(wav, 16), 16u);
    EXPECT_EQ(u16At(wav, 20), 1);
    EXPECT_EQ(u16At(wav, 22), 1);
    EXPECT_EQ(u32At(wav, 24), 22050u);
    EXPECT_EQ(u32At(wav, 28), 44100u);
    EXPECT_EQ(u16At(wav, 32), 2);
    EXPECT_EQ(u16At(wav, 34), 16);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(u32At(wav, 40), 14112u);

    // Values worked out by hand from the note's sine and its 10 % fades.
    const struct {
        int index;
        int value;
    } samples[] = {{0, 0}, {1, 15}, {100, -344}, {1323, -15216}, {2645, -22}, {4410, 0}};
    for (const auto& row : samples) EXPECT_EQ(sampleAt(wav, row.index), row.value) << row.index;
    for (int i = 2646; i <= 4409; ++i) ASSERT_EQ(sampleAt(wav, i), 0) << i;
    // Sample 4410 is 0 because the second note starts there, so only the next one shows that it
    // sounds.
    EXPECT_NE(sampleAt(wav, 4411), 0);
}

class OrderAlertTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    test::RecordingAudioOut out;
    test::LogCapture logs;
    OrderNotificationService service;
};

TEST_F(OrderAlertTest, AlertsWithinTheGuardAreDropped) {
    service.initialize();
    service.notifyNewOrder();
    ASSERT_EQ(out.played.size(), 1);
    EXPECT_EQ(out.played.at(0).wav, OrderNotificationService::generateNotificationTone());
    EXPECT_EQ(out.played.at(0).volume, 1.0);
    // 1499 ms is still inside the guard; one more millisecond reaches 1500 and opens it.
    clock.advance(1499);
    service.notifyNewOrder();
    EXPECT_EQ(out.played.size(), 1);
    clock.advance(1);
    EXPECT_FALSE(service.isGuarded());
    service.notifyNewOrder();
    EXPECT_EQ(out.played.size(), 2);
}

TEST_F(OrderAlertTest, AFailingSinkIsLoggedAndTheGuardStillClears) {
    service.initialize();
    out.failure = QStringLiteral("device gone");
    service.notifyNewOrder();
    EXPECT_TRUE(logs.contains("OrderNotificationService: Failed to play notification sound: AudioException: device gone"));
    EXPECT_TRUE(service.isGuarded());
    clock.advance(1500);
    EXPECT_FALSE(service.isGuarded());
    out.failure.reset();
    service.notifyNewOrder();
    // The failed attempt isn't recorded, so this is the first sound to get through.
    EXPECT_EQ(out.played.size(), 1);
}

TEST_F(OrderAlertTest, BeforeInitializeNothingPlaysButTheGuardWorks) {
    service.notifyNewOrder();
    EXPECT_TRUE(out.played.isEmpty());
    EXPECT_TRUE(service.isGuarded());
    clock.advance(1500);
    EXPECT_FALSE(service.isGuarded());
}

TEST_F(OrderAlertTest, InitializeTwiceKeepsTheFirstPlayerAndTone) {
    service.initialize();
    {
        test::RecordingAudioOut later;
        service.initialize();
        service.notifyNewOrder();
        EXPECT_TRUE(later.played.isEmpty());
    }
    // The inner recorder is gone by now, so the fixture's own is put back as the current output.
    setAudioOut(&out);
    EXPECT_EQ(out.played.size(), 1);
    EXPECT_TRUE(service.isInitialized());
}

TEST_F(OrderAlertTest, TheDeviceOutputRefusesWhatItCannotPlay) {
    setAudioOut(nullptr);
    EXPECT_THROW(audioOut().play(QByteArray("RIFF....WAVEjunk"), 1.0), AudioException);
    // With no sound device here the alert only warns; with one it plays.
    service.initialize();
    service.notifyNewOrder();
    // Either outcome passes; the wording is checked only if a failure was logged.
    for (const QString& line : logs.lines()) {
        if (line.contains("Failed to play")) {
            EXPECT_TRUE(line.startsWith("OrderNotificationService: Failed to play notification sound: AudioException: "))
                << line.toStdString();
        }
    }
    EXPECT_TRUE(service.isGuarded());
    clock.advance(1500);
    EXPECT_FALSE(service.isGuarded());
    setAudioOut(&out);
}

}  // namespace
}  // namespace quenla
