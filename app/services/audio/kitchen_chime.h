#pragma once

#include "core/utils/logger.h"
#include "services/audio/audio_out.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quenla {

// The kitchen board's chime: six square-wave beeps built once in memory as a WAV file and
// played through the process's sound output at the board's volume.
class KitchenChime {
public:
    KitchenChime() = default;
    KitchenChime(const KitchenChime&) = delete;
    KitchenChime& operator=(const KitchenChime&) = delete;

    // Plays the chime at a volume from 0 (silence: nothing is played) to 100; a chime still
    // sounding starts again. Never throws: a failure is one warning.
    void play(int volume);
    // Lets go of the sound output; the chime stays built and a later play takes it again.
    void dispose();
    bool hasPlayer() const { return _player != nullptr; }

    // The stored volume: a number rounded and held to 0..100; none or no number gives 100.
    static int parseVolume(const std::optional<QString>& text);
    // The chime: 16-bit mono PCM at 22050 Hz, 27563 samples, 55170 bytes with the header.
    static QByteArray buildRecording();

private:
    Logger _log{QStringLiteral("ZvukKuhni")};
    AudioOut* _player = nullptr;
    std::optional<QByteArray> _recording;
};

}  // namespace quenla
