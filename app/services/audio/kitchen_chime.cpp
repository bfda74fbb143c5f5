/*
 * Builds an alert of three low-high beep pairs as WAV bytes and plays it on the process's sound
 * output. The first audible play() fetches the output and builds the recording; later calls reuse
 * both until dispose() lets the output go. Failures end in the log.
 */
#include "services/audio/kitchen_chime.h"

#include "core/errors/exceptions.h"


#include <algorithm>
#include <array>
#include <cmath>

namespace quenla {

namespace {

constexpr int kChimeRate = 22050;
constexpr int kChimeBeep = 3087;  // 0.14 s
constexpr int kChimeFade = 88;    // 4 ms
constexpr double kChimeAmplitude = 29000;

struct chimeBeep {
    double start;
    double frequency;
};
constexpr std::array<chimeBeep, 6> kChimeBeeps{{{0.00, 2093}, {0.17, 2794}, {0.47, 2093}, {0.64, 2794}, {0.94, 2093}, {1.11, 2794}}};

}  // namespace

QByteArray KitchenChime::buildRecording() {
    const int n = int(std::ceil((1.11 + 0.14) * kChimeRate));
    std::vector<qint16> samples(size_t(n), 0);
    for (const chimeBeep& beep : kChimeBeeps) {
        const int s0 = int(std::lround(beep.start * kChimeRate));
        const double period = kChimeRate / beep.frequency;
        // The beeps do not overlap, so samples are assigned, not added. The second condition keeps
        // a start rounded up from writing past the end.
        for (int j = 0; j < kChimeBeep && s0 + j < n; ++j) {
            double gain = 1;
            // The ramps keep the jump between silence and full amplitude from clicking: j = 44
            // gives a gain of 0.5.
            if (j < kChimeFade)
                gain = double(j) / kChimeFade;
            else if (kChimeBeep - j < kChimeFade)
                gain = double(kChimeBeep - j) / kChimeFade;
            const double phase = std::fmod(double(j), period);
            const double sign = phase < period / 2 ? 1 : -1;
            samples[size_t(s0 + j)] = qint16(std::lround(sign * kChimeAmplitude * gain));
        }
    }
    QByteArray wav = wavHeaderMono16(kChimeRate, quint32(2 * n));
    for (qint16 sample : samples) appendSample16(wav, sample);
    return wav;
}

void KitchenChime::play(int volume) {
    if (volume <= 0) return;
    try {
        if (!_player) _player = &audioOut();
        if (!_recording) _recording = buildRecording();
        // On the device output this silences what other callers still have playing there too.
        _player->stop();
        _player->play(*_recording, std::clamp(volume, 0, 100) / 100.0);
    } catch (...) {
        _log.warning(QStringLiteral("Kitchen sound failed: ") + describeError(std::current_exception()));
    }
}

void KitchenChime::dispose() {
    if (_player) _player->stop();
    _player = nullptr;
}

int KitchenChime::parseVolume(const std::optional<QString>& text) {
    bool ok = false;
    const double value = text.value_or(QString()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return 100;
    return int(std::clamp<double>(std::round(value), 0, 100));
}

}  // namespace quenla
