#include "app/mp3_encoder.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Sample frames per block read from the WAV: a quarter of a second at 16 kHz.
constexpr qint64 kBlockFrames = 4096;
// LAME's own worst case for the MP3 bytes of n samples is 1.25 n + 7200.
constexpr int kMp3BufferSize = static_cast<int>(kBlockFrames * 5 / 4 + 7200);

constexpr quint16 kFormatPcm = 0x0001;
constexpr quint16 kFormatFloat = 0x0003;
constexpr quint16 kFormatExtensible = 0xFFFE;
constexpr qint64 kRiffHeaderSize = 12;
constexpr qint64 kChunkHeaderSize = 8;
constexpr qint64 kFmtMinimumSize = 16;
// WAVE_FORMAT_EXTENSIBLE: the sub-format GUID starts with the format tag at byte 24 of 40.
constexpr qint64 kFmtExtensibleSize = 40;
constexpr qint64 kSubFormatOffset = 24;
constexpr quint32 kHighestSampleRate = 192000;

// Where the samples are and how they are laid out.
struct WavLayout
{
    int channels = 0;
    int sampleRate = 0;
    qint64 dataOffset = 0;
    qint64 frames = 0;
};

quint16 Le16(const char *bytes)
{
    return qFromLittleEndian<quint16>(bytes);
}

quint32 Le32(const char *bytes)
{
    return qFromLittleEndian<quint32>(bytes);
}

Mp3Result Failure(const QString &error)
{
    return {false, error};
}

// LAME prints its complaints on stderr by default; the result's text says what went wrong.
void Quiet(const char *, va_list)
{ }

// The format chunk's body, checked against what the encoder takes. Empty when accepted.
QString ReadFormat(const QByteArray &body, WavLayout &layout)
{
    if (body.size() < kFmtMinimumSize)
        return u"The WAV format chunk is too short."_s;
    const char *fmt = body.constData();
    quint16 tag = Le16(fmt);
    if (tag == kFormatExtensible) {
        if (body.size() < kFmtExtensibleSize)
            return u"The WAV format chunk is too short for its extensible format."_s;
        tag = Le16(fmt + kSubFormatOffset);
    }
    if (tag == kFormatFloat)
        return u"The WAV file holds floating-point samples; only 16-bit PCM can be encoded."_s;
    if (tag != kFormatPcm)
        return u"The WAV file is not PCM (format %1); only 16-bit PCM can be encoded."_s.arg(tag);
    const int channels = Le16(fmt + 2);
    const quint32 sampleRate = Le32(fmt + 4);
    const int blockAlign = Le16(fmt + 12);
    const int bits = Le16(fmt + 14);
    if (bits != 16)
        return u"The WAV file holds %1-bit samples; only 16-bit PCM can be encoded."_s.arg(bits);
    if (channels != 1 && channels != 2)
        return u"The WAV file has %1 channels; only mono and stereo can be encoded."_s.arg(channels);
    // LAME resamples any rate; one beyond studio rates is a damaged header, not a recording.
    if (sampleRate == 0 || sampleRate > kHighestSampleRate)
        return u"The WAV file's sample rate of %1 Hz cannot be encoded."_s.arg(sampleRate);
    // The samples are read by this size, so a header that misstates it is not trusted.
    if (blockAlign != channels * 2)
        return u"The WAV header is inconsistent: %1 bytes per sample frame for %2 channels of 16 bits."_s
            .arg(blockAlign)
            .arg(channels);
    layout.channels = channels;
    layout.sampleRate = static_cast<int>(sampleRate);
    return {};
}

// Walks the chunks after the RIFF header until both the format and the data are known. The
// RIFF size is not trusted: an interrupted recording leaves it wrong, the file's size decides.
QString ReadLayout(QFile &wav, WavLayout &layout)
{
    const qint64 fileSize = wav.size();
    const QByteArray riff = wav.read(kRiffHeaderSize);
    if (riff.size() < kRiffHeaderSize || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return u"The file is not a RIFF/WAVE file."_s;
    bool haveFormat = false;
    bool haveData = false;
    bool dataCut = false;
    qint64 dataBytes = 0;
    qint64 position = kRiffHeaderSize;
    while (!haveFormat || !haveData) {
        if (position >= fileSize)
            return haveFormat ? u"The WAV file has no data chunk."_s : u"The WAV file has no format chunk."_s;
        if (position + kChunkHeaderSize > fileSize || !wav.seek(position))
            return u"The WAV file is cut off inside a chunk header."_s;
        const QByteArray header = wav.read(kChunkHeaderSize);
        if (header.size() < kChunkHeaderSize)
            return u"The WAV file could not be read: %1"_s.arg(wav.errorString());
        const QByteArray id = header.left(4);
        const qint64 size = Le32(header.constData() + 4);
        const qint64 body = position + kChunkHeaderSize;
        const qint64 available = fileSize - body;
        if (id == "fmt " && !haveFormat) {
            if (size > available)
                return u"The WAV format chunk is cut off."_s;
            // Nothing past the extensible fields is used; a huge chunk is not read whole.
            const QString error = ReadFormat(wav.read(std::min(size, kFmtExtensibleSize)), layout);
            if (!error.isEmpty())
                return error;
            haveFormat = true;
        } else if (id == "data" && !haveData) {
            haveData = true;
            layout.dataOffset = body;
            dataBytes = std::min(size, available);
            dataCut = size > available;
            // Whatever would follow a cut-off data chunk is not there.
            if (dataCut)
                break;
        }
        // Chunks are padded to an even size.
        position = body + size + (size & 1);
    }
    if (!haveFormat)
        return u"The WAV file has no format chunk."_s;
    layout.frames = dataBytes / (layout.channels * 2);
    if (layout.frames == 0)
        return dataCut ? u"The WAV data chunk is cut off before its first sample."_s
                       : u"The WAV file holds no audio samples."_s;
    return {};
}

struct LameCloser
{
    void operator()(lame_global_flags *lame) const { lame_close(lame); }
};
using LamePointer = std::unique_ptr<lame_global_flags, LameCloser>;

QString StartEncoder(const WavLayout &layout, LamePointer &lame)
{
    lame.reset(lame_init());
    if (!lame)
        return u"The MP3 encoder could not be started."_s;
    lame_set_errorf(lame.get(), Quiet);
    lame_set_debugf(lame.get(), Quiet);
    lame_set_msgf(lame.get(), Quiet);
    lame_set_num_channels(lame.get(), layout.channels);
    lame_set_in_samplerate(lame.get(), layout.sampleRate);
    lame_set_num_samples(lame.get(), static_cast<unsigned long>(layout.frames));
    lame_set_mode(lame.get(), layout.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(lame.get(), vbr_default);
    // The info frame at the start lets players show the duration and seek.
    lame_set_bWriteVbrTag(lame.get(), 1);
    if (lame_init_params(lame.get()) < 0)
        return u"The MP3 encoder does not take %1 Hz audio with %2 channels."_s.arg(layout.sampleRate)
            .arg(layout.channels);
    return {};
}

QString WriteAll(QSaveFile &mp3, const std::vector<unsigned char> &buffer, int size)
{
    if (size < 0)
        return u"The MP3 encoder failed (error %1)."_s.arg(size);
    if (size > 0 && mp3.write(reinterpret_cast<const char *>(buffer.data()), size) != size)
        return u"Writing %1 failed: %2"_s.arg(mp3.fileName(), mp3.errorString());
    return {};
}

// Reads the samples block by block and writes each block's MP3 frames as they come.
QString EncodeSamples(QFile &wav, const WavLayout &layout, lame_global_flags *lame, QSaveFile &mp3)
{
    if (!wav.seek(layout.dataOffset))
        return u"The WAV file could not be read: %1"_s.arg(wav.errorString());
    const qint64 frameBytes = layout.channels * 2;
    std::vector<short> samples(static_cast<size_t>(kBlockFrames * layout.channels));
    std::vector<unsigned char> buffer(kMp3BufferSize);
    qint64 left = layout.frames;
    while (left > 0) {
        const qint64 frames = std::min(left, kBlockFrames);
        const QByteArray bytes = wav.read(frames * frameBytes);
        if (bytes.size() != frames * frameBytes)
            return u"The WAV file could not be read: %1"_s.arg(wav.errorString());
        const qsizetype count = bytes.size() / 2;
        for (qsizetype i = 0; i < count; ++i)
            samples[static_cast<size_t>(i)] = qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
        const int encoded = layout.channels == 1
            ? lame_encode_buffer(lame, samples.data(), samples.data(), static_cast<int>(frames), buffer.data(),
                                 kMp3BufferSize)
            : lame_encode_buffer_interleaved(lame, samples.data(), static_cast<int>(frames), buffer.data(),
                                             kMp3BufferSize);
        if (const QString error = WriteAll(mp3, buffer, encoded); !error.isEmpty())
            return error;
        left -= frames;
    }
    const int flushed = lame_encode_flush(lame, buffer.data(), kMp3BufferSize);
    if (const QString error = WriteAll(mp3, buffer, flushed); !error.isEmpty())
        return error;
    // The info frame was written empty as the first frame; now its counts are known.
    const size_t tagSize = lame_get_lametag_frame(lame, buffer.data(), buffer.size());
    if (tagSize > 0 && tagSize <= buffer.size()) {
        if (!mp3.seek(0))
            return u"Writing %1 failed: %2"_s.arg(mp3.fileName(), mp3.errorString());
        if (const QString error = WriteAll(mp3, buffer, static_cast<int>(tagSize)); !error.isEmpty())
            return error;
    }
    return {};
}

} // namespace

Mp3Result EncodeWavToMp3(const QString &wavPath, const QString &mp3Path)
{
    QFile wav(wavPath);
    if (!wav.open(QIODevice::ReadOnly))
        return Failure(u"Cannot open %1: %2"_s.arg(wavPath, wav.errorString()));
    WavLayout layout;
    if (const QString error = ReadLayout(wav, layout); !error.isEmpty())
        return Failure(error);
    LamePointer lame;
    if (const QString error = StartEncoder(layout, lame); !error.isEmpty())
        return Failure(error);

    // Only commit() puts the file under its name; a failure or a crash before it leaves none.
    QSaveFile mp3(mp3Path);
    if (!mp3.open(QIODevice::WriteOnly))
        return Failure(u"Cannot create %1: %2"_s.arg(mp3Path, mp3.errorString()));
    if (const QString error = EncodeSamples(wav, layout, lame.get(), mp3); !error.isEmpty()) {
        mp3.cancelWriting();
        return Failure(error);
    }
    if (!mp3.commit())
        return Failure(u"Cannot save %1: %2"_s.arg(mp3Path, mp3.errorString()));
    return {true, {}};
}
