/*
 * Synthesises the beeps sample by sample and sounds them at a volume in percent. On first use
 * sygrat() takes the output and builds the recording, then it restarts the sound and turns an
 * exception into a log line. Stored text becomes a volume through razobratGromkost().
 */
#include "services/audio/zvuk_kuhni.h"

#include "core/errors/exceptions.h"


#include <algorithm>
#include <array>
#include <cmath>

namespace quenla {

namespace {

constexpr int kZvukRate = 22050;
constexpr int kZvukBeep = 3087;  // 0.14 s
constexpr int kZvukFade = 88;    // 4 ms
constexpr double kZvukAmplitude = 29000;

struct zvukBeep {
    double start;
    double frequency;
};
constexpr std::array<zvukBeep, 6> kZvukBeeps{{{0.00, 2093}, {0.17, 2794}, {0.47, 2093}, {0.64, 2794}, {0.94, 2093}, {1.11, 2794}}};

}  // namespace

QByteArray ZvukKuhni::sobratZapis() {
    // 1.25 s at 22050 Hz are 27562.5 samples, rounded up to 27563.
    const int n = int(std::ceil((1.11 + 0.14) * kZvukRate));
    std::vector<qint16> samples(size_t(n), 0);
    for (const zvukBeep& beep : kZvukBeeps) {
        const int s0 = int(std::lround(beep.start * kZvukRate));
        const double period = kZvukRate / beep.frequency;
        for (int j = 0; j < kZvukBeep && s0 + j < n; ++j) {
            double gain = 1;
            if (j < kZvukFade)
                gain = double(j) / kZvukFade;
            else if (kZvukBeep - j < kZvukFade)
                gain = double(kZvukBeep - j) / kZvukFade;
            // A period is no whole number of samples: 2093 Hz takes about 10.54, so j from 0 to 5
            // is positive, 6 to 10 negative, and 11 starts the next wave.
            const double phase = std::fmod(double(j), period);
            const double sign = phase < period / 2 ? 1 : -1;
            samples[size_t(s0 + j)] = qint16(std::lround(sign * kZvukAmplitude * gain));
        }
    }
    QByteArray wav = wavHeaderMono16(kZvukRate, quint32(2 * n));
    for (qint16 sample : samples) appendSample16(wav, sample);
    return wav;
}

void ZvukKuhni::sygrat(int gromkost) {
    if (gromkost <= 0) return;
    try {
        if (!_player) _player = &audioOut();
        if (!_zapis) _zapis = sobratZapis();
        _player->stop();
        _player->play(*_zapis, std::clamp(gromkost, 0, 100) / 100.0);
    } catch (...) {
        _log.warning(QStringLiteral("Kitchen sound failed: ") + describeError(std::current_exception()));
    }
}

void ZvukKuhni::dispose() {
    if (_player) _player->stop();
    // The output is not owned here, so it is let go without a delete.
    _player = nullptr;
}

int ZvukKuhni::razobratGromkost(const std::optional<QString>& text) {
    bool ok = false;
    const double value = text.value_or(QString()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return 100;
    // Clamped before the cast, since 1e300 would not fit an int; 72.6 gives 73.
    return int(std::clamp<double>(std::round(value), 0, 100));
}

}  // namespace quenla
