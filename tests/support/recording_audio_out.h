#pragma once

#include "services/audio/audio_out.h"

#include <QList>
#include <QString>

#include <optional>

namespace quenla::test {

// Records what is played instead of sounding it; installed as the process's output while it
// lives. With `failure` set, play throws AudioException with that text.
class RecordingAudioOut final : public AudioOut {
public:
    struct Played {
        QByteArray wav;
        double volume = 0;
    };

    RecordingAudioOut() { setAudioOut(this); }
    ~RecordingAudioOut() override { setAudioOut(nullptr); }
    RecordingAudioOut(const RecordingAudioOut&) = delete;
    RecordingAudioOut& operator=(const RecordingAudioOut&) = delete;

    void play(const QByteArray& wav, double volume) override {
        if (failure) throw AudioException(*failure);
        played.append({wav, volume});
    }
    void stop() override { ++stops; }

    QList<Played> played;
    std::optional<QString> failure;
    int stops = 0;
};

}  // namespace quenla::test
