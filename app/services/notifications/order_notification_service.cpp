/*
 * Plays a short two-note chime for a new order and then holds further alerts back for a while.
 * initialize has to run first, as it fetches the player and builds the tone that notifyNewOrder
 * plays from memory. A guard flag, cleared by a single-shot timer, links one alert to the next.
 */
#include "services/notifications/order_notification_service.h"

#include "core/errors/exceptions.h"


#include <algorithm>
#include <cmath>
#include <numbers>

namespace quenla {

namespace {

constexpr int kQrRate = 22050;
constexpr int kQrNote = 2646;     // 120 ms
constexpr int kQrSilence = 1764;  // 80 ms
constexpr int kQrSamples = kQrNote + kQrSilence + kQrNote;
constexpr int kQrDataBytes = kQrSamples * 2;

void qrPutNote(QByteArray& out, double frequency) {
    // A tenth of the note, 264.6 samples or 12 ms, fades in and out. Sample 132 gets an envelope
    // of about 0.5; starting or stopping at full level would click.
    const double fade = kQrNote * 0.1;
    for (int i = 0; i < kQrNote; ++i) {
        double envelope = 1;
        if (i < fade)
            envelope = i / fade;
        else if (i > kQrNote - fade)
            envelope = (kQrNote - i) / fade;
        const double value = std::sin(2 * std::numbers::pi * frequency * i / kQrRate) * 16000 * envelope;
        const auto sample = static_cast<qint16>(std::clamp(static_cast<int>(value), -32768, 32767));
        appendSample16(out, sample);
    }
}

}  // namespace

OrderNotificationService& OrderNotificationService::instance() {
    static OrderNotificationService service;
    return service;
}

QByteArray OrderNotificationService::generateNotificationTone() {
    QByteArray wav = wavHeaderMono16(kQrRate, kQrDataBytes);
    qrPutNote(wav, 880);
    wav.append(QByteArray(kQrSilence * 2, '\0'));
    qrPutNote(wav, 1046.5);
    return wav;
}

void OrderNotificationService::initialize() {
    if (!_player) _player = &audioOut();
    if (!_tone) _tone = generateNotificationTone();
    _log.info(QStringLiteral("Initialized (tone of %1 bytes)").arg(_tone->size()));
}

void OrderNotificationService::notifyNewOrder() {
    if (_guard) return;
    // Set before playing and released by the timer alone, so a failed playback also holds back the
    // next alerts.
    _guard = true;
    // No haptic pulse: a desktop till has no motor to drive.
    try {
        if (_player && _tone) _player->play(*_tone, 1.0);
    } catch (...) {
        _log.warning(QStringLiteral("Failed to play notification sound: ") + describeError(std::current_exception()));
    }
    _guardTimer = appClock().createTimer();
    _guardTimer->setSingleShot(true);
    QObject::connect(_guardTimer.get(), &AppTimer::timeout, _guardTimer.get(), [this] { _guard = false; });
    _guardTimer->start(kGuardMs);
}

}  // namespace quenla
