#include "services/audio/zvuk_kuhni.h"

#include "core/errors/exceptions.h"

#include <QtEndian>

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

void zvukPut32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void zvukPut16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

}  // namespace

QByteArray ZvukKuhni::sobratZapis() {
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
            const double phase = std::fmod(double(j), period);
            const double sign = phase < period / 2 ? 1 : -1;
            samples[size_t(s0 + j)] = qint16(std::lround(sign * kZvukAmplitude * gain));
        }
    }
    QByteArray wav;
    wav.reserve(44 + 2 * n);
    wav.append("RIFF");
    zvukPut32(wav, quint32(2 * n + 36));
    wav.append("WAVE");
    wav.append("fmt ");
    zvukPut32(wav, 16);
    zvukPut16(wav, 1);
    zvukPut16(wav, 1);
    zvukPut32(wav, kZvukRate);
    zvukPut32(wav, kZvukRate * 2);
    zvukPut16(wav, 2);
    zvukPut16(wav, 16);
    wav.append("data");
    zvukPut32(wav, quint32(2 * n));
    for (qint16 sample : samples) zvukPut16(wav, quint16(sample));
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
    _player = nullptr;
}

int ZvukKuhni::razobratGromkost(const std::optional<QString>& text) {
    bool ok = false;
    const double value = text.value_or(QString()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return 100;
    return int(std::clamp<double>(std::round(value), 0, 100));
}

}  // namespace quenla
