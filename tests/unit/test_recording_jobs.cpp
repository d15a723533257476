// Finished recordings become MP3 files off the GUI thread; the WAV goes only with success.
#include "app/recording_jobs.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/unit/core_application.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

using namespace Qt::StringLiterals;

namespace {

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

// Half a second of a 440 Hz tone, 8 kHz mono 16-bit, as the engine writes calls.
bool WriteTone(const QString &path)
{
    constexpr int kRate = 8000;
    constexpr int kSamples = kRate / 2;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + kSamples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(kRate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(kSamples * 2);
    for (int i = 0; i < kSamples; ++i)
        out << qint16(10000 * std::sin(2 * std::numbers::pi * 440 * i / kRate));
    return out.status() == QDataStream::Ok;
}

bool WaitIdle(const RecordingJobs &jobs)
{
    const QDeadlineTimer deadline(10000);
    while (!jobs.idle() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return jobs.idle();
}

TEST(RecordingJobs, EncodesOnceTheWavIsThereAndRemovesIt)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(u"call.wav"_s);
    const QString mp3 = dir.filePath(u"call.mp3"_s);
    RecordingJobs jobs;
    QSignalSpy finished(&jobs, &RecordingJobs::finished);
    // The engine moves the WAV into place only when it lets go of the call.
    jobs.encode(wav, mp3);
    EXPECT_FALSE(jobs.idle());
    QTimer::singleShot(300, [&] { ASSERT_TRUE(WriteTone(wav)); });
    ASSERT_TRUE(WaitIdle(jobs));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), mp3);
    EXPECT_TRUE(finished.at(0).at(1).toBool()) << finished.at(0).at(2).toString().toStdString();
    EXPECT_TRUE(QFile::exists(mp3));
    EXPECT_FALSE(QFile::exists(wav));
}

TEST(RecordingJobs, KeepsTheWavWhenEncodingFails)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(u"call.wav"_s);
    {
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a wave file at all");
    }
    RecordingJobs jobs;
    QSignalSpy finished(&jobs, &RecordingJobs::finished);
    jobs.encode(wav, dir.filePath(u"call.mp3"_s));
    ASSERT_TRUE(WaitIdle(jobs));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(1).toBool());
    EXPECT_FALSE(finished.at(0).at(2).toString().isEmpty());
    EXPECT_TRUE(QFile::exists(wav));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"call.mp3"_s)));
}

} // namespace
