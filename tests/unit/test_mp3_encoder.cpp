/*
 * Tests EncodeWavToMp3 by writing WAV files byte by byte, encoding them, and decoding the result
 * with LAME's own hip decoder. Helpers build RIFF chunks, format bodies and sine-wave PCM. The
 * decoder is fed in pieces and collects the samples, the stream header and the encoder delay and
 * padding. A round trip passes when the decoded length minus delay and padding equals the input
 * frame count. A Goertzel energy measure checks the frequency. Failure cases check the error text,
 * that no MP3 or stray file remains, and that the WAV is unchanged.
 */
#include "app/mp3_encoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

#include <lame/lame.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// ---- Building WAV files ---------------------------------------------------------------------

QByteArray Le16(int value)
{
    // The value is cut to 16 bits and stored least significant byte first.
    QByteArray bytes(2, '\0');
    qToLittleEndian<quint16>(static_cast<quint16>(value), bytes.data());
    return bytes;
}

QByteArray Le32(qint64 value)
{
    QByteArray bytes(4, '\0');
    // Only the low 32 bits are written, so 0xFFFFFFFF and other large sizes fit the field as
    // written.
    qToLittleEndian<quint32>(static_cast<quint32>(value), bytes.data());
    return bytes;
}

// A chunk with its pad byte; declared replaces the true size in the header.
QByteArray Chunk(const char *id, const QByteArray &body, std::optional<qint64> declared = std::nullopt)
{
    // The size field counts the body only. For example, "INFOabc" is 7 bytes: the header says 7, a
    // pad byte follows, and the chunk takes 16 bytes.
    QByteArray chunk = QByteArray(id, 4) + Le32(declared.value_or(body.size())) + body;
    if (body.size() % 2 != 0)
        chunk += '\0';
    return chunk;
}

QByteArray Riff(const QByteArray &chunks, std::optional<qint64> declared = std::nullopt)
{
    // By default the RIFF size covers the 4-byte "WAVE" tag plus all chunks. A declared value
    // replaces it, which lets tests write sizes that are wrong.
    return "RIFF" + Le32(declared.value_or(chunks.size() + 4)) + "WAVE" + chunks;
}

struct FormatFields
{
    // The defaults describe mono 16-bit PCM at 8000 Hz, which most layout and refusal cases use
    // unchanged.
    int tag = 1;
    int channels = 1;
    int sampleRate = 8000;
    int bits = 16;
    int blockAlign = -1; // -1: channels * bits / 8
};

QByteArray FormatBody(const FormatFields &f)
{
    // Worked example: mono 16-bit gives a block align of 2 and a byte rate of 8000 × 2 = 16000.
    // The result is the 16-byte PCM format body.
    const int blockAlign = f.blockAlign >= 0 ? f.blockAlign : f.channels * f.bits / 8;
    return Le16(f.tag) + Le16(f.channels) + Le32(f.sampleRate) + Le32(qint64{f.sampleRate} * blockAlign)
        + Le16(blockAlign) + Le16(f.bits);
}

// WAVE_FORMAT_EXTENSIBLE with the given sub-format tag.
QByteArray ExtensibleBody(int channels, int sampleRate, int subFormat)
{
    FormatFields f{0xFFFE, channels, sampleRate, 16, -1};
    static const char kGuidTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    // The extension adds cbSize 22, 16 valid bits, a channel mask chosen by the channel count, and
    // the sub-format tag followed by a fixed 14-byte tail. That makes the body 40 bytes in all.
    return FormatBody(f) + Le16(22) + Le16(16) + Le32(channels == 1 ? 4 : 3) + Le16(subFormat)
        + QByteArray(kGuidTail, 14);
}

// 16-bit samples at half full scale; the right channel of stereo has its own frequency.
QByteArray SinePcm(int channels, int sampleRate, int frames, double left, double right)
{
    QByteArray pcm;
    pcm.reserve(frames * channels * 2);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double frequency = c == 0 ? left : right;
            // 16000 is close to half of the 16-bit peak, so rounding cannot overflow. Frames are
            // interleaved, left sample first.
            const double value = 16000.0 * std::sin(2 * std::numbers::pi * frequency * i / sampleRate);
            pcm += Le16(static_cast<int>(std::lround(value)));
        }
    }
    return pcm;
}

QByteArray SineWav(int channels, int sampleRate, int frames, double left, double right = 0)
{
    // A plain PCM WAV: a 16-bit format chunk followed by a data chunk.
    return Riff(Chunk("fmt ", FormatBody({1, channels, sampleRate, 16, -1}))
                + Chunk("data", SinePcm(channels, sampleRate, frames, left, right)));
}

// ---- Decoding MP3 files ---------------------------------------------------------------------

struct Decoded
{
    bool ok = false;
    int channels = 0;
    int sampleRate = 0;
    int frameSize = 0;
    // Both stay -1 until the decoder reports the info frame, so a test can tell when none was
    // found.
    int encoderDelay = -1;
    int encoderPadding = -1;
    std::vector<short> left;
    std::vector<short> right;
};

struct HipCloser
{
    // Lets unique_ptr release the decoder on every return path.
    void operator()(hip_global_flags *hip) const { hip_decode_exit(hip); }
};

// Silences the decoder's error, message and debug output during tests.
void Quiet(const char *, va_list)
{ }

// Decodes every frame with LAME's own decoder, fed in small pieces as a player would (given
// the whole file at once, it decodes nothing).
Decoded DecodeMp3(QByteArray mp3)
{
    Decoded result;
    // If the decoder cannot start, the result is returned with ok still false.
    std::unique_ptr<hip_global_flags, HipCloser> hip(hip_decode_init());
    if (!hip)
        return result;
    hip_set_errorf(hip.get(), Quiet);
    hip_set_msgf(hip.get(), Quiet);
    hip_set_debugf(hip.get(), Quiet);
    // Each call decodes at most one frame, and a buffer of 1152 samples per channel holds one MPEG
    // layer III frame.
    std::vector<short> left(1152), right(1152);
    mp3data_struct header{};
    constexpr qsizetype kPiece = 417;
    // The file is fed in fixed small pieces. Only the last piece may be shorter.
    for (qsizetype offset = 0; offset < mp3.size(); offset += kPiece) {
        auto *bytes = reinterpret_cast<unsigned char *>(mp3.data() + offset);
        size_t length = static_cast<size_t>(std::min(kPiece, mp3.size() - offset));
        // The info frame yields no samples but leaves the next frame buffered: only a second
        // empty answer in a row means that the piece is used up.
        int emptyAnswers = 0;
        while (emptyAnswers < 2) {
            int delay = -1;
            int padding = -1;
            const int samples
                = hip_decode1_headersB(hip.get(), bytes, length, left.data(), right.data(), &header, &delay, &padding);
            // Later calls pass no new bytes, which only drains frames the decoder already has
            // buffered.
            length = 0;
            if (delay >= 0) {
                result.encoderDelay = delay;
                result.encoderPadding = padding;
            }
            // A decode error ends the decoding early with ok false, because the header has not
            // been checked yet.
            if (samples < 0)
                return result;
            emptyAnswers = samples == 0 ? emptyAnswers + 1 : 0;
            // Only the samples returned by this call are appended. A zero count appends nothing.
            result.left.insert(result.left.end(), left.begin(), left.begin() + samples);
            result.right.insert(result.right.end(), right.begin(), right.begin() + samples);
        }
    }
    // ok depends only on whether a stream header was ever parsed. Channels, sample rate and frame
    // size come from the last header seen.
    result.ok = header.header_parsed == 1;
    result.channels = header.stereo;
    result.sampleRate = header.samplerate;
    result.frameSize = header.framesize;
    return result;
}

// The share of a signal's energy at one frequency (Goertzel), about 1 for a pure sine of it.
double EnergyShareAt(const std::vector<short> &signal, size_t from, size_t to, double frequency, int sampleRate)
{
    // This is the Goertzel recurrence at the target frequency. power is its squared magnitude at
    // the end of the range.
    const double w = 2 * std::numbers::pi * frequency / sampleRate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    double energy = 0;
    for (size_t i = from; i < to; ++i) {
        const double s0 = signal[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += double(signal[i]) * signal[i];
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    const auto n = static_cast<double>(to - from);
    // For a pure sine of amplitude A over n samples, energy is about nA²/2 and power about n²A²/4,
    // so the share is about 1. Silence gives 0, which avoids dividing by zero.
    return energy > 0 ? 2 * power / (n * energy) : 0;
}

// ---- Fixture --------------------------------------------------------------------------------

class Mp3EncoderTest : public ::testing::Test
{
protected:
    // Both files live in the temporary directory, which is deleted with the fixture.
    QString wavPath() const { return dir.filePath(u"call.wav"_s); }
    QString mp3Path() const { return dir.filePath(u"call.mp3"_s); }

    void writeWav(const QByteArray &bytes)
    {
        QFile file(wavPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        // The exact bytes are kept, so each test can check that encoding left the WAV untouched.
        wavBytes = bytes;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList folderEntries(const QString &folder) const
    {
        // Hidden entries are listed too, so a leftover temporary file from the encoder would show
        // up in the comparisons.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    QByteArray wavBytes;
};

// ---- Round trips ----------------------------------------------------------------------------

struct SineCase
{
    const char *name;
    int channels;
    int sampleRate;
    double left;
    double right;
};

// The stereo case uses different frequencies per channel, so swapped or mixed channels show up.
constexpr SineCase kSineCases[] = {
    {"mono 8 kHz", 1, 8000, 440, 0},
    {"mono 16 kHz", 1, 16000, 1000, 0},
    {"stereo 44.1 kHz", 2, 44100, 440, 1000},
};

TEST_F(Mp3EncoderTest, SineDecodesBackAtItsFrequencyAndLength)
{
    for (const SineCase &c : kSineCases) {
        SCOPED_TRACE(c.name);
        // A second and a half: several read blocks.
        const int frames = c.sampleRate * 3 / 2;
        writeWav(SineWav(c.channels, c.sampleRate, frames, c.left, c.right));

        const Mp3Result result = EncodeWavToMp3(wavPath(), mp3Path());
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_TRUE(result.error.isEmpty());
        // Encoding must leave the source WAV byte-identical.
        EXPECT_EQ(readAll(wavPath()), wavBytes);

        const Decoded decoded = DecodeMp3(readAll(mp3Path()));
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.channels, c.channels);
        EXPECT_EQ(decoded.sampleRate, c.sampleRate);
        // The info frame, rewritten after the last frame, tells the decoder what to trim.
        ASSERT_GE(decoded.encoderDelay, 0);
        ASSERT_GE(decoded.encoderPadding, 0);
        // The decoder output includes the encoder delay at the start and padding at the end. With
        // those removed, the length must equal the input exactly.
        EXPECT_EQ(static_cast<qint64>(decoded.left.size()) - decoded.encoderDelay - decoded.encoderPadding, frames);

        // Only the middle half is measured, which keeps the start-up and end transients out of the
        // frequency check.
        const size_t from = decoded.left.size() / 4;
        const size_t to = decoded.left.size() * 3 / 4;
        EXPECT_GT(EnergyShareAt(decoded.left, from, to, c.left, c.sampleRate), 0.9);
        if (c.channels == 2) {
            EXPECT_GT(EnergyShareAt(decoded.right, from, to, c.right, c.sampleRate), 0.9);
            // The other channel's frequency must carry almost no energy, so the channels are kept
            // apart.
            EXPECT_LT(EnergyShareAt(decoded.left, from, to, c.right, c.sampleRate), 0.01);
            EXPECT_LT(EnergyShareAt(decoded.right, from, to, c.left, c.sampleRate), 0.01);
        }
        ASSERT_TRUE(QFile::remove(mp3Path()));
    }
}

// ---- Layouts that real writers produce ------------------------------------------------------

struct LayoutCase
{
    const char *name;
    QByteArray wav;
    qint64 frames; // sample frames that are really there
};

std::vector<LayoutCase> LayoutCases()
{
    // These are one second of mono 440 Hz PCM and the default format chunk, shared by every layout
    // case.
    const QByteArray fmt = Chunk("fmt ", FormatBody({}));
    const QByteArray pcm = SinePcm(1, 8000, 8000, 440, 0);
    // A format chunk with the cbSize field of WAVEFORMATEX.
    const QByteArray fmt18 = Chunk("fmt ", FormatBody({}) + Le16(0));
    // Each layout must still yield exactly the 8000 real frames. The encoder has to skip odd-sized
    // and padded chunks and accept a format body of 18 bytes or longer. It must also find the
    // format chunk after the data, ignore a zero RIFF size, and clamp an oversized or 0xFFFFFFFF
    // data size to the bytes present. When the data ends in half a sample, that byte is dropped.
    return {
        {"odd-sized chunks before and between",
         Riff(Chunk("LIST", "INFOabc") + fmt + Chunk("fact", "1234567") + Chunk("data", pcm)), 8000},
        {"format chunk of 18 bytes", Riff(fmt18 + Chunk("data", pcm)), 8000},
        {"format chunk with extra bytes",
         Riff(Chunk("fmt ", FormatBody({}) + QByteArray(45, '\x7f')) + Chunk("data", pcm)), 8000},
        {"extensible PCM", Riff(Chunk("fmt ", ExtensibleBody(1, 8000, 1)) + Chunk("data", pcm)), 8000},
        {"data before format", Riff(Chunk("data", pcm) + fmt), 8000},
        {"RIFF size left at zero", Riff(fmt + Chunk("data", pcm), 0), 8000},
        {"data size larger than the file", Riff(fmt + Chunk("data", pcm, 0x7FFFFFF0)), 8000},
        {"data size of an unfinished recording", Riff(fmt + Chunk("data", pcm, 0xFFFFFFFF)), 8000},
        {"half a sample at the end", Riff(fmt + "data" + Le32(pcm.size() + 100) + pcm + "\x01"), 8000},
        {"chunks after the data", Riff(fmt + Chunk("data", pcm) + Chunk("LIST", "INFO")), 8000},
    };
}

TEST_F(Mp3EncoderTest, EncodesTheSamplesThatAreThere)
{
    for (const LayoutCase &c : LayoutCases()) {
        SCOPED_TRACE(c.name);
        writeWav(c.wav);
        const Mp3Result result = EncodeWavToMp3(wavPath(), mp3Path());
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(readAll(wavPath()), wavBytes);
        const Decoded decoded = DecodeMp3(readAll(mp3Path()));
        ASSERT_TRUE(decoded.ok);
        // Only the decoded length is checked here. The frequency is covered by the round-trip
        // test.
        EXPECT_EQ(static_cast<qint64>(decoded.left.size()) - decoded.encoderDelay - decoded.encoderPadding, c.frames);
        ASSERT_TRUE(QFile::remove(mp3Path()));
    }
}

// ---- Refusals -------------------------------------------------------------------------------

struct RefusalCase
{
    const char *name;
    QByteArray wav;
    const char *errorPart; // a word the error names
};

std::vector<RefusalCase> RefusalCases()
{
    const QByteArray fmt = Chunk("fmt ", FormatBody({}));
    // The cases are short: 800 frames each. Stereo PCM is built for the block-align mismatch.
    const QByteArray pcm = SinePcm(1, 8000, 800, 440, 0);
    const QByteArray stereoPcm = SinePcm(2, 8000, 800, 440, 1000);
    // Each case names a word that the error must contain. In the block-align case the value 2
    // claims half of what stereo 16-bit needs. "No channels" sets the block align to 2 explicitly
    // because the computed value would be 0. In the last case the oversized data size swallows the
    // format chunk that follows, so no format chunk is found.
    return {
        {"empty file", QByteArray(), "RIFF"},
        {"not RIFF", "This is a text file, not a recording.", "RIFF"},
        {"RIFF but not WAVE", "RIFF" + Le32(4) + "AVI ", "RIFF"},
        {"8-bit PCM", Riff(Chunk("fmt ", FormatBody({1, 1, 8000, 8, -1})) + Chunk("data", QByteArray(800, '\x80'))),
         "8-bit"},
        {"float samples", Riff(Chunk("fmt ", FormatBody({3, 1, 8000, 32, -1})) + Chunk("data", QByteArray(3200, '\0'))),
         "floating-point"},
        {"extensible float", Riff(Chunk("fmt ", ExtensibleBody(1, 8000, 3)) + Chunk("data", pcm)), "floating-point"},
        {"A-law", Riff(Chunk("fmt ", FormatBody({6, 1, 8000, 8, -1})) + Chunk("data", QByteArray(800, '\0'))),
         "not PCM"},
        {"three channels", Riff(Chunk("fmt ", FormatBody({1, 3, 8000, 16, -1})) + Chunk("data", pcm)), "3 channels"},
        {"no channels", Riff(Chunk("fmt ", FormatBody({1, 0, 8000, 16, 2})) + Chunk("data", pcm)), "0 channels"},
        {"sample rate of a damaged header",
         Riff(Chunk("fmt ", FormatBody({1, 1, 4000000, 16, -1})) + Chunk("data", pcm)), "sample rate"},
        {"sample rate zero", Riff(Chunk("fmt ", FormatBody({1, 1, 0, 16, -1})) + Chunk("data", pcm)), "sample rate"},
        {"block size that lies", Riff(Chunk("fmt ", FormatBody({1, 2, 8000, 16, 2})) + Chunk("data", stereoPcm)),
         "inconsistent"},
        {"format chunk too short", Riff(Chunk("fmt ", FormatBody({}).left(14)) + Chunk("data", pcm)), "too short"},
        {"format chunk cut off", Riff(Chunk("data", pcm) + "fmt " + Le32(16) + FormatBody({}).left(10)), "cut off"},
        {"no format chunk", Riff(Chunk("data", pcm)), "no format chunk"},
        {"no data chunk", Riff(fmt + Chunk("LIST", "INFO")), "no data chunk"},
        {"data chunk header cut off", Riff(fmt + "data" + Le16(100)), "cut off"},
        {"data chunk cut before its first sample", Riff(fmt + "data" + Le32(32000)), "cut off"},
        {"data chunk holding one byte", Riff(fmt + "data" + Le32(32000) + "\x01"), "cut off"},
        {"empty data chunk", Riff(fmt + Chunk("data", QByteArray())), "no audio"},
        {"data size that runs past the format", Riff(Chunk("data", pcm, 0x7FFFFFF0) + fmt), "no format chunk"},
    };
}

TEST_F(Mp3EncoderTest, RefusesWithoutLeavingAFile)
{
    for (const RefusalCase &c : RefusalCases()) {
        SCOPED_TRACE(c.name);
        // Any MP3 left by the previous case is removed, so the check below reflects only this
        // case.
        QFile::remove(mp3Path());
        writeWav(c.wav);
        const Mp3Result result = EncodeWavToMp3(wavPath(), mp3Path());
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains(QLatin1StringView(c.errorPart), Qt::CaseInsensitive))
            << result.error.toStdString();
        EXPECT_FALSE(QFile::exists(mp3Path()));
        // The folder must hold only the WAV, so a refused encoding leaves neither the target nor
        // any temporary file.
        EXPECT_EQ(folderEntries(dir.path()), QStringList{u"call.wav"_s});
        EXPECT_EQ(readAll(wavPath()), wavBytes);
    }
}

TEST_F(Mp3EncoderTest, MissingWavIsAnError)
{
    const Mp3Result result = EncodeWavToMp3(wavPath(), mp3Path());
    EXPECT_FALSE(result.ok);
    // The error must name the missing input path. The empty folder shows that nothing was created.
    EXPECT_TRUE(result.error.contains(wavPath())) << result.error.toStdString();
    EXPECT_TRUE(folderEntries(dir.path()).isEmpty());
}

TEST_F(Mp3EncoderTest, UnwritableTargetFolderIsAnError)
{
    writeWav(SineWav(1, 8000, 8000, 440));
    QFile blocker(dir.filePath(u"file"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Paths that no process can write, root included.
    const QString targets[] = {dir.filePath(u"missing/call.mp3"_s), dir.filePath(u"file/call.mp3"_s)};
    for (const QString &target : targets) {
        SCOPED_TRACE(target.toStdString());
        const Mp3Result result = EncodeWavToMp3(wavPath(), target);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains(target)) << result.error.toStdString();
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_EQ(readAll(wavPath()), wavBytes);
    }
    // Both failed attempts left the folder exactly as it was before them.
    EXPECT_EQ(folderEntries(dir.path()), (QStringList{u"call.wav"_s, u"file"_s}));
}

TEST_F(Mp3EncoderTest, ReplacesAnOlderMp3WholeAndKeepsTheWav)
{
    {
        QFile old(mp3Path());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // At 19 bytes repeated 5000 times, the old file is larger than the new MP3, so leftover
        // bytes would remain if it were only partly overwritten.
        old.write(QByteArray("an older recording ").repeated(5000));
    }
    writeWav(SineWav(1, 8000, 8000, 440));
    const Mp3Result result = EncodeWavToMp3(wavPath(), mp3Path());
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QByteArray mp3 = readAll(mp3Path());
    // None of the old text may survive, which shows the new file replaced the old one whole.
    EXPECT_FALSE(mp3.contains("an older recording"));
    EXPECT_TRUE(DecodeMp3(mp3).ok);
    EXPECT_EQ(readAll(wavPath()), wavBytes);
    // Exactly the MP3 and the WAV remain, with no temporary file beside them.
    EXPECT_EQ(folderEntries(dir.path()), (QStringList{u"call.mp3"_s, u"call.wav"_s}));
}

// Worker threads encode side by side; each call keeps its own encoder.
TEST_F(Mp3EncoderTest, ConcurrentCallsEachProduceTheirOwnFile)
{
    constexpr int kThreads = 3;
    // Each thread gets two seconds of stereo at 16000 Hz in its own input file.
    const QByteArray wav = SineWav(2, 16000, 32000, 440, 1000);
    for (int i = 0; i < kThreads; ++i) {
        QFile file(dir.filePath(u"call%1.wav"_s.arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wav);
    }
    // The vector is sized before the threads start, so each thread writes only its own slot and no
    // reallocation can happen.
    std::vector<Mp3Result> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([this, i, &results] {
            results[static_cast<size_t>(i)]
                = EncodeWavToMp3(dir.filePath(u"call%1.wav"_s.arg(i)), dir.filePath(u"call%1.mp3"_s.arg(i)));
        });
    }
    // The results are read only after every thread has joined.
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[static_cast<size_t>(i)].ok) << results[static_cast<size_t>(i)].error.toStdString();
        const Decoded decoded = DecodeMp3(readAll(dir.filePath(u"call%1.mp3"_s.arg(i))));
        ASSERT_TRUE(decoded.ok);
        // Each output must hold all 32000 frames, which shows the concurrent encoders did not
        // disturb each other.
        EXPECT_EQ(static_cast<qint64>(decoded.left.size()) - decoded.encoderDelay - decoded.encoderPadding, 32000);
    }
}

} // namespace
