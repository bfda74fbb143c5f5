/*
 * Plays PCM WAV files held in memory on the default output device and writes the headers and
 * samples of such files. A call to audioOut() hands out the installed output or, without one, a
 * device output shared by the process. Its play() splits the WAV bytes into format and samples and
 * gives them to a fresh sink, which runs on after the call and is freed through its state signal.
 * The writers at the end produce the same layout that the reader here accepts.
 */
#include "services/audio/audio_out.h"

#include "core/utils/logger.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QObject>
#include <QPointer>
#include <QtEndian>

#include <memory>

namespace quenla {

namespace {

struct qrWavPcm {
    QAudioFormat format;
    QByteArray samples;
};

// Neither reader checks bounds: the caller must know that the four or two bytes from `at` on
// exist.
quint32 qrU32(const QByteArray& bytes, qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }
quint16 qrU16(const QByteArray& bytes, qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); }

// The format and the samples of a RIFF/WAVE file of PCM samples (8 or 16 bits).
qrWavPcm qrReadWav(const QByteArray& wav) {
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        throw AudioException(QStringLiteral("not a WAV file"));
    qrWavPcm pcm;
    bool haveFormat = false;
    qsizetype at = 12;
    // Walks the chunks behind the 12-byte RIFF header: a 4-byte id, a 4-byte size, then the body.
    // The first data chunk ends the walk; unknown chunks are stepped over.
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = qsizetype(qrU32(wav, at + 4));
        const qsizetype body = at + 8;
        if (size > wav.size() - body) throw AudioException(QStringLiteral("truncated WAV chunk"));
        if (id == "fmt " && size >= 16) {
            const quint16 encoding = qrU16(wav, body);
            const quint16 channels = qrU16(wav, body + 2);
            const quint32 rate = qrU32(wav, body + 4);
            const quint16 bits = qrU16(wav, body + 14);
            if (encoding != 1 || (bits != 8 && bits != 16) || channels == 0 || rate == 0)
                throw AudioException(QStringLiteral("unsupported WAV format"));
            pcm.format.setSampleRate(int(rate));
            pcm.format.setChannelCount(channels);
            pcm.format.setSampleFormat(bits == 16 ? QAudioFormat::Int16 : QAudioFormat::UInt8);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) throw AudioException(QStringLiteral("WAV data before its format"));
            pcm.samples = wav.mid(body, size);
            return pcm;
        }
        // A body of odd length is followed by a pad byte that its size leaves out: a 5-byte body
        // at 20 puts the next chunk at 26.
        at = body + size + (size % 2);
    }
    throw AudioException(QStringLiteral("WAV file without samples"));
}

// The default output device; each sound gets a sink of its own, freed when it has played.
class qrDeviceAudioOut final : public AudioOut {
public:
    void play(const QByteArray& wav, double volume) override {
        qrWavPcm pcm = qrReadWav(wav);
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) throw AudioException(QStringLiteral("no audio output device"));
        if (!device.isFormatSupported(pcm.format))
            throw AudioException(QStringLiteral("the audio device does not take this format"));
        auto* sink = new QAudioSink(device, pcm.format);
        // The buffer is the sink's child and keeps the samples itself, so it lives as long as the
        // sink reads from it and the caller may drop `wav`.
        auto* buffer = new QBuffer(sink);
        buffer->setData(pcm.samples);
        buffer->open(QIODevice::ReadOnly);
        sink->setVolume(qBound(0.0, volume, 1.0));
        QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
            if (state == QAudio::IdleState || state == QAudio::StoppedState) {
                // Disconnected first, since stop() changes the state again and would re-enter this
                // handler. The sink is still emitting its signal, hence deleteLater() and not
                // delete.
                QObject::disconnect(sink, &QAudioSink::stateChanged, nullptr, nullptr);
                sink->stop();
                sink->deleteLater();
            }
        });
        // Sinks freed since the last sound have left null pointers in the list.
        _playing.removeAll(nullptr);
        _playing.append(sink);
        sink->start(buffer);
        if (sink->error() != QAudio::NoError) {
            const int code = int(sink->error());
            QObject::disconnect(sink, &QAudioSink::stateChanged, nullptr, nullptr);
            sink->deleteLater();
            throw AudioException(QStringLiteral("the audio device refused the sound (error %1)").arg(code));
        }
    }

    void stop() override {
        for (const QPointer<QAudioSink>& sink : std::as_const(_playing))
            if (sink) sink->stop();  // its state change frees it
        _playing.clear();
    }

private:
    QList<QPointer<QAudioSink>> _playing;
};

// Not owned: an installed output must stay alive until another one or nullptr replaces it.
AudioOut* qrInstalled = nullptr;

}  // namespace

AudioOut& audioOut() {
    if (qrInstalled) return *qrInstalled;
    static qrDeviceAudioOut device;
    return device;
}

void setAudioOut(AudioOut* out) { qrInstalled = out; }

namespace {

void appendLe32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian<quint32>(value, bytes);
    out.append(bytes, 4);
}

void appendLe16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian<quint16>(value, bytes);
    out.append(bytes, 2);
}

}  // namespace

QByteArray wavHeaderMono16(quint32 sampleRate, quint32 dataBytes) {
    QByteArray wav;
    wav.reserve(qsizetype(44 + dataBytes));
    wav.append("RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 4 for WAVE, 24 for the fmt chunk and
    // 8 for the data header make 36.
    appendLe32(wav, 36 + dataBytes);
    wav.append("WAVE");
    wav.append("fmt ");
    appendLe32(wav, 16);
    appendLe16(wav, 1);  // PCM
    appendLe16(wav, 1);  // mono
    appendLe32(wav, sampleRate);
    // Bytes per second at two bytes a sample: 22050 Hz gives 44100.
    appendLe32(wav, sampleRate * 2);
    appendLe16(wav, 2);
    appendLe16(wav, 16);
    wav.append("data");
    appendLe32(wav, dataBytes);
    return wav;
}

void appendSample16(QByteArray& wav, qint16 sample) { appendLe16(wav, quint16(sample)); }

}  // namespace quenla
