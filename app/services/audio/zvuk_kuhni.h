#pragma once

#include "core/utils/logger.h"
#include "services/audio/audio_out.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quenla {

// The kitchen board's chime: six square-wave beeps built once in memory as a WAV file and
// played through the process's sound output at the board's volume.
class ZvukKuhni {
public:
    ZvukKuhni() = default;
    ZvukKuhni(const ZvukKuhni&) = delete;
    ZvukKuhni& operator=(const ZvukKuhni&) = delete;

    // Plays the chime at a volume from 0 (silence: nothing is played) to 100; a chime still
    // sounding starts again. Never throws: a failure is one warning.
    void sygrat(int gromkost);
    // Lets go of the sound output; the chime stays built and a later sygrat takes it again.
    void dispose();
    bool hasPlayer() const { return _player != nullptr; }

    // The stored volume: a number rounded and held to 0..100; none or no number gives 100.
    static int razobratGromkost(const std::optional<QString>& text);
    // The chime: 16-bit mono PCM at 22050 Hz, 27563 samples, 55170 bytes with the header.
    static QByteArray sobratZapis();

private:
    Logger _log{QStringLiteral("ZvukKuhni")};
    AudioOut* _player = nullptr;
    std::optional<QByteArray> _zapis;
};

}  // namespace quenla
