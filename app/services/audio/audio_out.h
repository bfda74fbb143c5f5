#pragma once

// Sound output of the till: the new-order alert and the kitchen chime play through it.

#include "core/errors/exceptions.h"

#include <QByteArray>

namespace quenla {

// Playback that could not start: no output device, a format the device refuses, an
// unreadable WAV file.
class AudioException : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("AudioException"); }
};

class AudioOut {
public:
    virtual ~AudioOut() = default;
    // Starts playing a WAV file (PCM) held in memory at a volume from 0.0 to 1.0 and returns once
    // the output took it; the sound goes on after the call. Throws AudioException.
    virtual void play(const QByteArray& wav, double volume) = 0;
    // Silences what is still playing. Never throws.
    virtual void stop() {}
};

// The 44-byte header of a mono 16-bit PCM WAV file whose samples take `dataBytes`.
QByteArray wavHeaderMono16(quint32 sampleRate, quint32 dataBytes);
// One 16-bit sample appended little-endian, as a WAV file holds it.
void appendSample16(QByteArray& wav, qint16 sample);

// The process's sound output: the device's unless one was installed.
AudioOut& audioOut();
// Installs an output for the process (tests); nullptr goes back to the device's.
void setAudioOut(AudioOut* out);

}  // namespace quenla
